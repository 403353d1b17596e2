# Portable SIMD with runtime dispatch comes from Highway (libhwy-dev). It is
# optional: without it (or with -DCREDITSIM_USE_HIGHWAY=OFF) the engine uses
# its scalar kernels, which give the same bits. CI builds both ways.
option(CREDITSIM_USE_HIGHWAY "Use Highway's vector kernels when libhwy is found" ON)
set(HWY_FOUND FALSE)
if(CREDITSIM_USE_HIGHWAY)
  find_package(PkgConfig QUIET)
  if(PkgConfig_FOUND)
    pkg_check_modules(HWY QUIET IMPORTED_TARGET libhwy)
  endif()
endif()

# For the library's object files: Highway and the switch that selects the
# vector kernels.
function(creditsim_add_simd target)
  if(HWY_FOUND)
    target_link_libraries(${target} PUBLIC PkgConfig::HWY)
    target_compile_definitions(${target} PUBLIC CREDITSIM_HAVE_HIGHWAY=1)
  endif()
endfunction()

function(creditsim_link_simd target)
  if(HWY_FOUND)
    target_link_libraries(${target} PRIVATE PkgConfig::HWY)
  endif()
endfunction()
