# Every sanitizer and strictness switch of the project lives here, except
# the libFuzzer build's, which needs clang and has its own file
# (fuzzing.cmake).
#   -DCREDITSIM_SANITIZE=ON   AddressSanitizer + UndefinedBehaviorSanitizer
#   -DCREDITSIM_TSAN=ON       ThreadSanitizer (not together with the above)
#   -DCREDITSIM_WERROR=ON     warnings are errors (CI builds with it)
option(CREDITSIM_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(CREDITSIM_TSAN "Build with ThreadSanitizer" OFF)
option(CREDITSIM_WERROR "Treat compiler warnings as errors" OFF)
if(CREDITSIM_SANITIZE AND CREDITSIM_TSAN)
  message(FATAL_ERROR "CREDITSIM_SANITIZE and CREDITSIM_TSAN cannot be combined: build them in separate trees")
endif()
if(CREDITSIM_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
if(CREDITSIM_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(CREDITSIM_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:C,CXX>:-Werror>)
endif()
