# install() rules and an exported CMake package, so that another project can
# find_package(creditsim) and link creditsim::creditsim.
include(CMakePackageConfigHelpers)

install(TARGETS creditsim EXPORT creditsimTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES include/creditsim/creditsim.h include/creditsim/creditsim.hpp include/creditsim/shards.hpp
  include/creditsim/simulation_arrays.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/creditsim)
# The analysis library's interface (portfolio directories, risk figures and
# reports), for the front ends built on it.
install(FILES include/creditsim/portfolio.hpp include/creditsim/risk.hpp include/creditsim/run_request.hpp
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/creditsim)
install(EXPORT creditsimTargets NAMESPACE creditsim::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/creditsim)
configure_package_config_file(cmake/creditsimConfig.cmake.in
  ${PROJECT_BINARY_DIR}/creditsimConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/creditsim)
# Before 1.0 a minor release may change the interface, so find_package
# accepts only the same MAJOR.MINOR; from 1.0 on, the same major version.
if(PROJECT_VERSION_MAJOR EQUAL 0)
  set(_creditsim_compatibility SameMinorVersion)
else()
  set(_creditsim_compatibility SameMajorVersion)
endif()
write_basic_package_version_file(${PROJECT_BINARY_DIR}/creditsimConfigVersion.cmake
  COMPATIBILITY ${_creditsim_compatibility})
install(FILES ${PROJECT_BINARY_DIR}/creditsimConfig.cmake ${PROJECT_BINARY_DIR}/creditsimConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/creditsim)
