# One CTest test per GoogleTest fixture (test suite) rather than per test: the tests of a fixture run
# in one process, one after another, as the program runs them itself, and share what the fixture sets
# up once for all of them. Under the sanitizers, starting a program costs more than most of its tests.
# Every test still runs; CTest names the fixture, and the output names the test that failed.
#
#   velmara_tests_by_fixture(TARGET PROPERTIES <test properties>...)
function(velmara_tests_by_fixture target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "PROPERTIES")
    set(fixtures_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_fixtures.txt")
    set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_fixtures.cmake")
    add_custom_command(TARGET ${target} POST_BUILD
        COMMAND ${CMAKE_COMMAND} -D "PROGRAM=$<TARGET_FILE:${target}>" -D "OUTPUT=${fixtures_file}"
                -P "${CMAKE_SOURCE_DIR}/cmake/ListFixtures.cmake"
        BYPRODUCTS "${fixtures_file}" VERBATIM)
    # Written as CMake text here, read by CTest when it runs: each property and value quoted once.
    set(properties "")
    foreach(item IN LISTS arg_PROPERTIES)
        string(APPEND properties " [==[${item}]==]")
    endforeach()
    file(GENERATE OUTPUT "${include_file}" CONTENT
"if(EXISTS [==[${fixtures_file}]==])
    file(STRINGS [==[${fixtures_file}]==] fixtures)
    foreach(fixture IN LISTS fixtures)
        add_test(\"\${fixture}\" [==[$<TARGET_FILE:${target}>]==] \"--gtest_filter=\${fixture}.*\")
        set_tests_properties(\"\${fixture}\" PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]${properties})
    endforeach()
else()
    add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
