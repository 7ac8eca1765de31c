# The plug-in DLLs under Wine: their entry points on the fixtures and on files they
# save, and round trips through the real DAVORA32.dll with the plug-ins beside it.
add_executable(vyk_plugin_dll_tests plugin_dll_test.cpp ${CMAKE_CURRENT_SOURCE_DIR}/../integration/layout.cpp)
target_compile_definitions(vyk_plugin_dll_tests PRIVATE
  DAVORA_BINARY_DIR="$<TARGET_FILE_DIR:DAVORA32>" DAVORA_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/../..")
target_include_directories(vyk_plugin_dll_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/../integration)
target_link_libraries(vyk_plugin_dll_tests PRIVATE vyk_test_harness vyk_win32_io GTest::gtest_main)
add_dependencies(vyk_plugin_dll_tests DAVORA32 vykbmp32 vykpcx32 vyktga32)
davora_warnings(vyk_plugin_dll_tests)
add_test(NAME plugins_dlls COMMAND vyk_plugin_dll_tests)
set_tests_properties(plugins_dlls PROPERTIES FIXTURES_REQUIRED plugin_fixtures)
