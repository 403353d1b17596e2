# Installs the build into a scratch prefix and runs the installed program
# without a portfolio, from a directory that holds no checkout: it must find
# the sample installed beside it (share/creditsim/sample-portfolio), not the
# source tree it was built from.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/elsewhere)
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${WORK}/prefix
                RESULT_VARIABLE failed OUTPUT_QUIET)
if(failed)
  message(FATAL_ERROR "install failed")
endif()
# The Python package, when built, is installed under the prefix too, never
# into the system's site directory.
if(EXISTS ${BUILD}/python/creditsim)
  file(GLOB_RECURSE packages ${WORK}/prefix/lib/*/__init__.py)
  list(FILTER packages INCLUDE REGEX "/creditsim/__init__\\.py$")
  if(NOT packages)
    message(FATAL_ERROR "the Python package was not installed under the prefix")
  endif()
endif()
execute_process(COMMAND ${WORK}/prefix/bin/creditsim run --scenarios 200 -q --out ${WORK}/out
                WORKING_DIRECTORY ${WORK}/elsewhere RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the installed creditsim run exited with ${status}: ${errors}")
endif()
file(READ ${WORK}/out/summary.json summary)
string(JSON portfolio GET "${summary}" portfolio)
if(NOT portfolio MATCHES "/prefix/bin/\\.\\./share/creditsim/sample-portfolio$|/prefix/share/creditsim/sample-portfolio$")
  message(FATAL_ERROR "the installed program ran ${portfolio}, not its installed sample")
endif()
