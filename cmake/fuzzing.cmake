# -DCREDITSIM_FUZZ=ON builds the libFuzzer targets of fuzz/. libFuzzer comes
# with clang only, so the build directory must be configured with clang from
# the start (CC=clang-16 CXX=clang++-16, Debian packages clang-16,
# libfuzzer-16-dev and libclang-rt-16-dev). Everything the targets link, the
# library and the program's library alike, gets the coverage instrumentation
# libFuzzer steers by plus ASan and UBSan; the fuzz targets themselves add
# libFuzzer's main (fuzz/CMakeLists.txt).
option(CREDITSIM_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(CREDITSIM_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang" OR NOT CMAKE_C_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR
      "CREDITSIM_FUZZ needs clang, which brings libFuzzer; this build directory uses "
      "${CMAKE_C_COMPILER_ID} and ${CMAKE_CXX_COMPILER_ID}. Configure a fresh directory with clang: "
      "CC=clang-16 CXX=clang++-16 cmake -S . -B build-fuzz -DCREDITSIM_FUZZ=ON "
      "(Debian: clang-16 libfuzzer-16-dev libclang-rt-16-dev).")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
