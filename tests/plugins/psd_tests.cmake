# The Photoshop plug-in: make_psd_fixtures.py writes files of ImageMagick and psd-tools
# and files built byte by byte into fixtures/psd; the codec tests (both builds) read
# them and save into fixtures/psd/written, which check_psd_written.py has ImageMagick,
# Pillow and psd-tools read back.  The tests every codec of the table takes (and, under
# Wine, the DLL tests and the replay) read these fixtures too.
set(VYK_PSD_FIXTURES ${VYK_FIXTURES}/psd)
add_test(NAME plugins_psd_fixtures
         COMMAND ${VYK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/make_psd_fixtures.py ${VYK_PSD_FIXTURES})
set_tests_properties(plugins_psd_fixtures PROPERTIES FIXTURES_SETUP psd_fixtures)

add_executable(vyk_psd_codec_tests psd_codec_test.cpp)
target_link_libraries(vyk_psd_codec_tests PRIVATE vyk_test_harness GTest::gtest_main)
davora_warnings(vyk_psd_codec_tests)
add_test(NAME plugins_psd_codec COMMAND vyk_psd_codec_tests)
set_tests_properties(plugins_psd_codec PROPERTIES FIXTURES_REQUIRED psd_fixtures FIXTURES_SETUP psd_written)

add_test(NAME plugins_psd_written_open_in_tools
         COMMAND ${VYK_PYTHON} ${CMAKE_CURRENT_SOURCE_DIR}/check_psd_written.py ${VYK_PSD_FIXTURES}/written)
set_tests_properties(plugins_psd_written_open_in_tools PROPERTIES FIXTURES_REQUIRED psd_written)

# The table's row of the codec (codec_table.cpp) links it into every test of the table.
target_link_libraries(vyk_test_harness PUBLIC vyk_psd_codec)
set(tests_reading_every_fixture plugins_codec_table plugins_reduced)
if(WIN32)
  list(APPEND tests_reading_every_fixture plugins_dlls)
  add_dependencies(vyk_plugin_dll_tests vykpsd32)
  # replay_dlls.cmake lists the folders; every format's replay plays the files of its own.
  foreach(format ${VYK_FORMATS})
    list(APPEND tests_reading_every_fixture plugins_replay_dlls_${format})
  endforeach()
else()
  list(APPEND tests_reading_every_fixture plugins_fuzz_seeds_psd)
endif()
foreach(test ${tests_reading_every_fixture})
  set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED "psd_fixtures;psd_written")
endforeach()
