# Writes the GoogleTest fixtures (test suites) of PROGRAM to OUTPUT, one a line.
execute_process(COMMAND "${PROGRAM}" --gtest_list_tests OUTPUT_VARIABLE listing RESULT_VARIABLE status
                TIMEOUT 60)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(fixtures "")
foreach(line IN LISTS lines)
    # A fixture's line is not indented and ends in a dot, perhaps followed by a comment.
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
        string(APPEND fixtures "${CMAKE_MATCH_1}\n")
    endif()
endforeach()
file(WRITE "${OUTPUT}" "${fixtures}")
