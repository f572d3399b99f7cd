# tovaline_module(<target> SHARED|STATIC|MODULE|EXECUTABLE
#                 [OUTPUT_NAME name] [LINKS targets...] [PRIVATE_LINKS targets...])
#
# Builds one deliverable from the folder that calls it:
#   include/  public headers (other modules include <module/header.h>)
#   src/      sources, found recursively
#   tests/    one GoogleTest program, <target>_tests, registered with CTest
#   bench/    one benchmark program, <target>_bench
#   fuzz/     libFuzzer targets, one per fuzz_*.cpp (with TOVALINE_FUZZ)
# Test programs are compiled without optimisation: they only drive the
# libraries, which keep theirs, and a test file builds in about 60% of the time.
function(tovaline_test_program_options program)
  if(TOVALINE_UNOPTIMISED_TESTS)
    target_compile_options(${program} PRIVATE -O0)
  endif()
endfunction()

function(tovaline_module target kind)
  cmake_parse_arguments(M "" "OUTPUT_NAME" "LINKS;PRIVATE_LINKS;TEST_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
    ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(kind STREQUAL "EXECUTABLE")
    add_executable(${target} ${sources})
  else()
    add_library(${target} ${kind} ${sources})
  endif()
  if(M_OUTPUT_NAME)
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${M_OUTPUT_NAME})
  endif()
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${M_LINKS} PRIVATE tovaline_settings ${M_PRIVATE_LINKS})

  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(test_sources)
    add_executable(${target}_tests ${test_sources})
    # Test files keep their own file-local fixtures; they are never merged.
    set_target_properties(${target}_tests PROPERTIES UNITY_BUILD OFF)
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                       ${PROJECT_SOURCE_DIR}/cmake/testing)
    if(kind STREQUAL "EXECUTABLE")
      target_link_libraries(${target}_tests PRIVATE tovaline_settings ${M_LINKS} ${M_TEST_LINKS}
                            GTest::gtest GTest::gmock GTest::gtest_main)
    else()
      target_link_libraries(${target}_tests PRIVATE tovaline_settings ${target} ${M_PRIVATE_LINKS}
                            ${M_TEST_LINKS} GTest::gtest GTest::gmock GTest::gtest_main)
    endif()
    target_compile_definitions(${target}_tests PRIVATE
      TOVALINE_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
      TOVALINE_BIN_DIR="${CMAKE_BINARY_DIR}/bin")
    tovaline_test_program_options(${target}_tests)
    gtest_discover_tests(${target}_tests DISCOVERY_MODE PRE_TEST
      PROPERTIES ENVIRONMENT "TOVALINE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()

  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources AND TOVALINE_BENCH)
    add_executable(${target}_bench ${bench_sources})
    target_link_libraries(${target}_bench PRIVATE tovaline_settings ${target} benchmark::benchmark)
    # Each benchmark file keeps its own file-local names, as test files do.
    set_target_properties(${target}_bench PROPERTIES UNITY_BUILD OFF)
  endif()

  # Each fuzz target's corpus is fuzz/corpus/<name without "fuzz_">/ when that
  # folder exists, else fuzz/corpus/ (its files only). Without TOVALINE_FUZZ
  # every target is still built against a replay driver and run over its corpus
  # as an ordinary test, so an input that once found a fault keeps being tried.
  file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/fuzz_*.cpp)
  foreach(fz IN LISTS fuzz_sources)
    get_filename_component(fzname ${fz} NAME_WE)
    string(REGEX REPLACE "^fuzz_" "" corpusname ${fzname})
    set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${corpusname})
    if(NOT IS_DIRECTORY ${corpus})
      set(corpus ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus)
    endif()
    if(TOVALINE_FUZZ)
      add_executable(${target}_${fzname} ${fz})
      target_compile_options(${target}_${fzname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${target}_${fzname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_include_directories(${target}_${fzname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${target}_${fzname} PRIVATE tovaline_settings ${target} ${M_PRIVATE_LINKS})
    else()
      add_executable(${target}_${fzname}_replay ${fz} ${PROJECT_SOURCE_DIR}/cmake/testing/fuzz_replay/fuzz_replay_main.cpp)
      set_target_properties(${target}_${fzname}_replay PROPERTIES UNITY_BUILD OFF)
      target_include_directories(${target}_${fzname}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${target}_${fzname}_replay PRIVATE tovaline_settings ${target} ${M_PRIVATE_LINKS})
      tovaline_test_program_options(${target}_${fzname}_replay)
      add_test(NAME ${target}.${fzname}.CorpusReplay COMMAND ${target}_${fzname}_replay ${corpus})
    endif()
  endforeach()
endfunction()
