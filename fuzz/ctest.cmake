# The fuzz targets as test entries: built natively once, each then run for a
# short fixed time. Longer runs: see fuzz/run.sh.
set(MARSOLIN_FUZZ_BUILD ${CMAKE_BINARY_DIR}/fuzz)
add_test(NAME fuzz_build COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${MARSOLIN_FUZZ_BUILD} build)
set_tests_properties(fuzz_build PROPERTIES FIXTURES_SETUP fuzz TIMEOUT 600)
foreach(target record update_sequence data_runs volume xml_pull reg_file)
  add_test(NAME fuzz_${target} COMMAND bash ${CMAKE_SOURCE_DIR}/fuzz/run.sh ${MARSOLIN_FUZZ_BUILD} ${target} 20)
  set_tests_properties(fuzz_${target} PROPERTIES FIXTURES_REQUIRED fuzz TIMEOUT 300)
endforeach()
