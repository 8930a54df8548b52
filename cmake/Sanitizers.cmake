if(KR_ASAN AND KR_TSAN)
  message(FATAL_ERROR "KR_ASAN and KR_TSAN cannot be combined")
endif()
if(KR_ASAN)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(KR_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()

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
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${label}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    DISCOVERY_TIMEOUT 60)
endfunction()
