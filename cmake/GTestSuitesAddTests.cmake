# Run by ctest (see GTestSuites.cmake): lists the cases of one test executable and adds its tests.
# ctest reads its files with every policy unset; IN_LIST needs the new behaviour.
cmake_policy(PUSH)
cmake_policy(VERSION 3.25)
set(exe "${VORTELAN_SUITES_EXECUTABLE}")
set(tests_file "${VORTELAN_SUITES_FILE}")

if(NOT EXISTS "${exe}")
  file(WRITE "${tests_file}" "add_test([==[${VORTELAN_SUITES_TARGET}_NOT_BUILT]==] [==[${VORTELAN_SUITES_TARGET}_NOT_BUILT]==])\n")
elseif(NOT EXISTS "${tests_file}" OR "${exe}" IS_NEWER_THAN "${tests_file}"
       OR "${VORTELAN_SUITES_SETTINGS}" IS_NEWER_THAN "${tests_file}"
       OR "${CMAKE_CURRENT_LIST_FILE}" IS_NEWER_THAN "${tests_file}")
  execute_process(COMMAND "${exe}" --gtest_list_tests
                  RESULT_VARIABLE result OUTPUT_VARIABLE listing ERROR_VARIABLE errors TIMEOUT 60)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "Listing the tests of ${exe} failed (${result}):\n${listing}\n${errors}")
  endif()

  # "Suite.\n  Case\n  Case  # GetParam() = ...\n"; parameterised suites are named "Prefix/Suite".
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  set(suite "")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " *#.*" "" line "${line}")
    if(line MATCHES "^([^ ].*)\\.$")
      set(suite "${CMAKE_MATCH_1}")
    elseif(line MATCHES "^  ([^ ]+)$" AND NOT suite STREQUAL "")
      set(case "${CMAKE_MATCH_1}")
      if(case MATCHES "^DISABLED_" OR suite MATCHES "^DISABLED_")
        continue()
      endif()
      if(NOT suite IN_LIST suites)
        list(APPEND suites "${suite}")
        set("cases_${suite}" "")
      endif()
      list(APPEND "cases_${suite}" "${case}")
    endif()
  endforeach()

  set(out "")
  foreach(suite IN LISTS suites)
    set(properties LABELS "${VORTELAN_SUITES_LABEL}")
    if(suite MATCHES "RunSerial")
      list(APPEND properties RUN_SERIAL TRUE)
    endif()
    # ctest starts the tests of higher cost first.
    if(VORTELAN_SUITES_FIRST)
      list(APPEND properties COST 1000)
    endif()
    list(JOIN properties " " properties)
    if(suite IN_LIST VORTELAN_SUITES_ISOLATE)
      foreach(case IN LISTS "cases_${suite}")
        string(APPEND out "add_test([==[${suite}.${case}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.${case}]==])\n"
                          "set_tests_properties([==[${suite}.${case}]==] PROPERTIES ${properties} TIMEOUT 300 "
                          "SKIP_REGULAR_EXPRESSION [==[\\[  SKIPPED \\]]==])\n")
      endforeach()
    else()
      # A whole suite may take as long as a few of its cases could each.
      string(APPEND out "add_test([==[${suite}]==] [==[${exe}]==] [==[--gtest_filter=${suite}.*]==])\n"
                        "set_tests_properties([==[${suite}]==] PROPERTIES ${properties} TIMEOUT 900)\n")
    endif()
  endforeach()
  file(WRITE "${tests_file}" "${out}")
endif()

include("${tests_file}")
cmake_policy(POP)
