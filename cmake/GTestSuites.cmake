# Registers a GoogleTest executable with ctest one suite per test, so that the cases of a suite share
# one process (and one QApplication) instead of starting one each. The cases are listed when ctest
# starts, as gtest_discover_tests(DISCOVERY_MODE PRE_TEST) does, from the executable just built.
#
#   vortelan_add_gtest_suites(<target> LABEL <label> [FIRST] [ISOLATE <suite>...])
#
# - FIRST starts the executable's tests before all others (for long ones, which would otherwise end a
#   parallel run alone).
# - A suite named in ISOLATE keeps one test per case: its cases do not pass when they share a process.
# - A suite named *RunSerial* runs alone (RUN_SERIAL): it times wake-ups to a few milliseconds.
# - Cases named DISABLED_* are never registered: they are the children that a parent case starts in
#   a process of its own with --gtest_filter.
# The script runs again whenever the executable or these settings are newer than the tests it wrote.
set(VORTELAN_GTEST_SUITES_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/GTestSuitesAddTests.cmake")

function(vortelan_add_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "FIRST" "LABEL" "ISOLATE")
  set(tests_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(VORTELAN_SUITES_EXECUTABLE \"$<TARGET_FILE:${target}>\")
set(VORTELAN_SUITES_TARGET \"${target}\")
set(VORTELAN_SUITES_FILE \"${tests_file}\")
set(VORTELAN_SUITES_LABEL \"${arg_LABEL}\")
set(VORTELAN_SUITES_ISOLATE \"${arg_ISOLATE}\")
set(VORTELAN_SUITES_FIRST \"${arg_FIRST}\")
set(VORTELAN_SUITES_SETTINGS \"${include_file}\")
include(\"${VORTELAN_GTEST_SUITES_SCRIPT}\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
