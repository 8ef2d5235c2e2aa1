# Test discovery for a GoogleTest program, run after each link of it:
# one ctest test per suite (`prog --gtest_filter='Suite.*'`), so that
# the cases of a suite share one process.  Under the sanitizers a
# process costs a good part of a second just to start and end, and a
# suite holds six cases on average.
#
# kes_discover_suites(target PROPERTIES... [CASE_TIMEOUT seconds]
#   [PER_CASE suites...])
#   CASE_TIMEOUT: one case's time limit; a suite gets it times its
#   number of cases, at most three times (KES_SUITE_TIMEOUT_FACTOR).
#   PER_CASE: suites whose cases keep one process each (named as
#   Suite.Case, like a program under gtest_discover_tests); "*" for
#   all of the program's.
# The ctest tests of a suite are named after it ("Suite", or
# "Prefix/Suite" for a parameterised one), so that `ctest -R Suite`
# runs it.  A disabled case (DISABLED_ before the case or the suite)
# is skipped by its suite's run and listed on its own, disabled, with
# --gtest_also_run_disabled_tests, as gtest_discover_tests does.
#
# Run as a script (cmake -P) it lists the program's tests and writes
# the ctest file; included from CMake it defines the function.

set(KES_SUITE_TIMEOUT_FACTOR 3)

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(_kes_suite_script ${CMAKE_CURRENT_LIST_FILE})

  function(kes_discover_suites target)
    cmake_parse_arguments(D "" "CASE_TIMEOUT" "PROPERTIES;PER_CASE" ${ARGN})
    set(base ${CMAKE_CURRENT_BINARY_DIR}/${target})
    set(tests_file ${base}_suites.cmake)
    set(include_file ${base}_suites_include.cmake)
    add_custom_command(TARGET ${target} POST_BUILD
      BYPRODUCTS ${tests_file}
      COMMAND ${CMAKE_COMMAND}
        -D "PROGRAM=$<TARGET_FILE:${target}>"
        -D "WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR}"
        -D "CTEST_FILE=${tests_file}"
        -D "CASE_TIMEOUT=${D_CASE_TIMEOUT}"
        -D "PER_CASE=${D_PER_CASE}"
        -D "PROPERTIES=${D_PROPERTIES}"
        -D "LIST_TIMEOUT=60"
        -P ${_kes_suite_script}
      VERBATIM)
    file(WRITE ${include_file}
      "if(EXISTS \"${tests_file}\")\n"
      "  include(\"${tests_file}\")\n"
      "else()\n"
      "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
      "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.20)

# An argument of add_test or set_tests_properties, quoted when it holds
# anything but plain characters.
function(kes_arg out value)
  if(value MATCHES "[^-./:a-zA-Z0-9_=]")
    set(${out} "[==[${value}]==]" PARENT_SCOPE)
  else()
    set(${out} "${value}" PARENT_SCOPE)
  endif()
endfunction()

# Appends one test to `script`: its name, its filter, extra arguments
# (ARGS) and properties (PROPS).
function(kes_test name filter)
  cmake_parse_arguments(T "" "" "ARGS;PROPS" ${ARGN})
  set(line "add_test([==[${name}]==] [==[${PROGRAM}]==] [==[--gtest_filter=${filter}]==]")
  foreach(a IN LISTS T_ARGS)
    kes_arg(q "${a}")
    string(APPEND line " ${q}")
  endforeach()
  string(APPEND line ")\nset_tests_properties([==[${name}]==] PROPERTIES")
  foreach(p IN LISTS T_PROPS)
    kes_arg(q "${p}")
    string(APPEND line " ${q}")
  endforeach()
  string(APPEND script "${line})\n")
  set(script "${script}" PARENT_SCOPE)
endfunction()

execute_process(COMMAND "${PROGRAM}" --gtest_list_tests
  WORKING_DIRECTORY "${WORKING_DIR}"
  TIMEOUT ${LIST_TIMEOUT}
  OUTPUT_VARIABLE listing
  ERROR_VARIABLE listing_err
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --gtest_list_tests failed (${rc}):\n${listing}${listing_err}")
endif()

# The listing: "Suite.  # TypeParam = ..." lines, each followed by its
# cases ("  Case  # GetParam() = ...").  A list of CMake cannot hold a
# bracket or a semicolon safely: they travel as placeholders.
string(REPLACE "[" "<kes_osb>" listing "${listing}")
string(REPLACE "]" "<kes_csb>" listing "${listing}")
string(REPLACE ";" "<kes_semi>" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^  +([^ ]+)")
    if(NOT suite STREQUAL "")
      list(APPEND "cases_${suite}" "${CMAKE_MATCH_1}")
    endif()
  elseif(line MATCHES "^([^ #]+)\\.( *#.*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite IN_LIST suites)
      list(APPEND suites "${suite}")
    endif()
  endif()
endforeach()

function(kes_unescape out value)
  string(REPLACE "<kes_osb>" "[" value "${value}")
  string(REPLACE "<kes_csb>" "]" value "${value}")
  string(REPLACE "<kes_semi>" ";" value "${value}")
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

# A case that skips itself shows as skipped when it runs alone; a
# suite's run that skipped some cases passes on its exit code (ctest
# would take a skip line for the whole suite, failures included).
set(common_props WORKING_DIRECTORY "${WORKING_DIR}" ${PROPERTIES})
set(skip SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
set(script "")
foreach(suite IN LISTS suites)
  kes_unescape(s "${suite}")
  if("*" IN_LIST PER_CASE)
    list(APPEND PER_CASE "${s}")
  endif()
  set(enabled 0)
  foreach(c IN LISTS "cases_${suite}")
    kes_unescape(c "${c}")
    if(s MATCHES "^DISABLED_|/DISABLED_" OR c MATCHES "^DISABLED_")
      kes_test("${s}.${c}" "${s}.${c}" ARGS --gtest_also_run_disabled_tests
        PROPS DISABLED TRUE ${common_props} ${skip})
    elseif(s IN_LIST PER_CASE)
      set(props ${common_props} ${skip})
      if(CASE_TIMEOUT)
        list(APPEND props TIMEOUT ${CASE_TIMEOUT})
      endif()
      kes_test("${s}.${c}" "${s}.${c}" PROPS ${props})
    else()
      math(EXPR enabled "${enabled} + 1")
    endif()
  endforeach()
  if(enabled GREATER 0 AND NOT s IN_LIST PER_CASE)
    set(props ${common_props})
    if(CASE_TIMEOUT)
      set(factor ${enabled})
      if(factor GREATER KES_SUITE_TIMEOUT_FACTOR)
        set(factor ${KES_SUITE_TIMEOUT_FACTOR})
      endif()
      math(EXPR t "${CASE_TIMEOUT} * ${factor}")
      list(APPEND props TIMEOUT ${t})
    endif()
    kes_test("${s}" "${s}.*" PROPS ${props})
  endif()
endforeach()
file(WRITE "${CTEST_FILE}" "${script}")
