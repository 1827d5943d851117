# Writes a CTest file with one test per GoogleTest suite of TEST_EXECUTABLE.
# Each suite runs in a process of its own: starting a test program that links
# every toolkit costs about half a second of symbol binding, which one process
# per case would pay for every case.
#   cmake -DTEST_EXECUTABLE=... -DCTEST_FILE=... -DTEST_TIMEOUT=... -P DiscoverSuites.cmake
execute_process(COMMAND "${TEST_EXECUTABLE}" --gtest_list_tests
  OUTPUT_VARIABLE listing RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Could not list the tests of ${TEST_EXECUTABLE}: ${result}\n${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(content "")
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end with a dot; a typed or
  # parameterised suite carries a comment after it.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    string(APPEND content
      "add_test([=[${suite}]=] [==[${TEST_EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([=[${suite}]=] PROPERTIES TIMEOUT ${TEST_TIMEOUT})\n")
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${content}")
