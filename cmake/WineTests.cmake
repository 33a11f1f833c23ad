# The Windows build (preset "windows", build-windows/) tested under Wine by
# this build's CTest: the end-to-end tests of this build's test binary run
# against zolk.exe, the differential check against the reference model, and
# the cross-built unit tests. Each step is skipped, with its reason, where
# Wine or the Windows build is missing.
set(ZOLK_WINDOWS_BUILD_DIR ${CMAKE_SOURCE_DIR}/build-windows CACHE PATH "The Windows build to test under Wine")

set(_zolk_wine_tests ${CMAKE_SOURCE_DIR}/tests/windows/wine_tests.sh)
set(_zolk_wine_environment ZOLK_WINDOWS_BUILD=${ZOLK_WINDOWS_BUILD_DIR}
                           WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix)

add_test(NAME Windows.StartWine COMMAND bash ${_zolk_wine_tests} start)
add_test(NAME Windows.EndToEnd COMMAND bash ${_zolk_wine_tests} e2e $<TARGET_FILE:zolk_tests>)
add_test(NAME Windows.ReferenceModel COMMAND bash ${_zolk_wine_tests} model)
add_test(NAME Windows.UnitTests COMMAND bash ${_zolk_wine_tests} unit)
add_test(NAME Windows.StopWine COMMAND bash ${_zolk_wine_tests} stop)

set_tests_properties(Windows.StartWine Windows.EndToEnd Windows.ReferenceModel Windows.UnitTests
                     Windows.StopWine
                     PROPERTIES ENVIRONMENT "${_zolk_wine_environment}" SKIP_RETURN_CODE 77
                                LABELS "windows;slow")
set_tests_properties(Windows.ReferenceModel PROPERTIES LABELS "windows;model;slow")
set_tests_properties(Windows.StartWine PROPERTIES FIXTURES_SETUP Wine)
set_tests_properties(Windows.StopWine PROPERTIES FIXTURES_CLEANUP Wine)
set_tests_properties(Windows.EndToEnd Windows.ReferenceModel Windows.UnitTests
                     PROPERTIES FIXTURES_REQUIRED Wine)
