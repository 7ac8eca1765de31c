# The PICT plug-in: make_pct_fixtures.py writes ImageMagick's pictures and pictures built
# byte by byte into fixtures/pct (the refused ones in fixtures/pct/refused); the codec
# tests (both builds) read them and save into fixtures/pct/written, which
# check_written.py has ImageMagick read back.  Natively the fuzz target replays these
# files too; under Wine the DLL tests and the replay take the plug-in from the codec
# table and VYK_FORMATS.
set(VYK_PCT_FIXTURES ${VYK_FIXTURES}/pct)
add_test(NAME plugins_pct_fixtures
         COMMAND ${VYK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/make_pct_fixtures.py ${VYK_PCT_FIXTURES})
set_tests_properties(plugins_pct_fixtures PROPERTIES FIXTURES_SETUP pct_fixtures)

add_executable(vyk_pct_tests pct_test.cpp)
target_link_libraries(vyk_pct_tests PRIVATE vyk_test_harness GTest::gtest_main)
davora_warnings(vyk_pct_tests)
add_test(NAME plugins_pct COMMAND vyk_pct_tests)
set_tests_properties(plugins_pct PROPERTIES FIXTURES_REQUIRED pct_fixtures FIXTURES_SETUP pct_written)

add_test(NAME plugins_pct_written_open_in_tools
         COMMAND ${VYK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check_written.py ${VYK_PCT_FIXTURES}/written)
set_tests_properties(plugins_pct_written_open_in_tools PROPERTIES FIXTURES_REQUIRED pct_written)

if(NOT WIN32)
  add_test(NAME plugins_fuzz_seeds_pct_own COMMAND fuzz_pct ${VYK_PCT_FIXTURES} ${VYK_PCT_FIXTURES}/refused
           ${VYK_PCT_FIXTURES}/written)
  set_tests_properties(plugins_fuzz_seeds_pct_own PROPERTIES FIXTURES_REQUIRED "pct_fixtures;pct_written")
endif()
