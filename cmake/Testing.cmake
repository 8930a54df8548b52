# Test registration shared by every suite.
#
# Labels: unit, scenario, gui, e2e, thread.
# - Suites labelled "thread" run real threads; the ThreadSanitizer pass builds
#   the custom target thread_tests (kr_finish_test_suites) and runs them.
# - gui and e2e tests time real processes and the display: they hold the
#   ctest resource lock "real_time", so that no two of them run side by side
#   (unit and scenario tests still run beside them).

set(KR_REAL_TIME_LOCK real_time)

# kr_thread_suite(TARGET): builds TARGET with thread_tests.
function(kr_thread_suite target)
  set_property(GLOBAL APPEND PROPERTY KR_THREAD_SUITES ${target})
endfunction()

# kr_test_labels(TEST LABEL...): the labels of a test added with add_test,
# and the real-time lock for gui and e2e.
function(kr_test_labels test)
  set_tests_properties(${test} PROPERTIES LABELS "${ARGN}")
  if("gui" IN_LIST ARGN OR "e2e" IN_LIST ARGN)
    set_tests_properties(${test} PROPERTIES RESOURCE_LOCK ${KR_REAL_TIME_LOCK})
  endif()
endfunction()

# kr_add_test_suite(NAME LABEL [QT_MAIN] SOURCES... LIBS ...): one GoogleTest
# executable, its cases registered with ctest under LABEL. QT_MAIN suites get a
# main that creates the QApplication their widgets need.
function(kr_add_test_suite name label)
  cmake_parse_arguments(ARG "QT_MAIN" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_QT_MAIN)
    set(_main kr_qt_test_main)
  else()
    set(_main GTest::gtest_main)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest ${_main} GTest::gmock kr_warnings)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  set(_props LABELS ${label})
  if(label STREQUAL "gui" OR label STREQUAL "e2e")
    list(APPEND _props RESOURCE_LOCK ${KR_REAL_TIME_LOCK})
  endif()
  if(label STREQUAL "thread")
    kr_thread_suite(${name})
  endif()
  gtest_discover_tests(${name}
    PROPERTIES ${_props}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()

# After every suite is known: the target that builds all thread suites.
function(kr_finish_test_suites)
  get_property(_suites GLOBAL PROPERTY KR_THREAD_SUITES)
  add_custom_target(thread_tests)
  if(_suites)
    add_dependencies(thread_tests ${_suites})
  endif()
endfunction()
