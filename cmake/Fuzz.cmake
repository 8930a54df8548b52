# Fuzz targets. Every target's entry (LLVMFuzzerTestOneInput) is built in two
# ways:
# - always, as a replay program that runs the target once on each file of its
#   corpus and of its found faults; ctest runs it (label "unit"), so every
#   input that once broke the code stays a test in every build;
# - with KR_FUZZ=ON (clang only), as a libFuzzer program fuzz_<name>; the
#   whole build is then instrumented for coverage. Combine with KR_ASAN=ON.
option(KR_FUZZ "Build the libFuzzer targets (clang)" OFF)
if(KR_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "KR_FUZZ needs clang (libFuzzer): -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# kr_add_fuzz_target(NAME SOURCES ... LIBS ...): the corpus is
# tests/fuzz/corpus/NAME, the inputs that found faults tests/fuzz/found/NAME.
function(kr_add_fuzz_target name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  set(_corpus ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus/${name})
  set(_found ${PROJECT_SOURCE_DIR}/tests/fuzz/found/${name})

  add_executable(fuzz_${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/tests/fuzz/ReplayMain.cpp)
  target_link_libraries(fuzz_${name}_replay PRIVATE ${ARG_LIBS} kr_warnings)
  target_include_directories(fuzz_${name}_replay PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/fuzz)
  add_test(NAME fuzz.${name}.replay COMMAND fuzz_${name}_replay ${_corpus} ${_found})
  set_tests_properties(fuzz.${name}.replay PROPERTIES LABELS unit TIMEOUT 120)

  if(KR_FUZZ)
    add_executable(fuzz_${name} ${ARG_SOURCES})
    target_link_libraries(fuzz_${name} PRIVATE ${ARG_LIBS} kr_warnings)
    target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/tests/fuzz)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY KR_FUZZ_TARGETS fuzz_${name})
  endif()
endfunction()
