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
# Under the address sanitizer, a test program checks each of its memory
# accesses through a call into the sanitizer's runtime instead of a check
# written out in place: the same checks, with less code to compile (GCC writes
# them out in place up to 7,000 accesses a function). The libraries keep the
# checks in place, where the tests' time goes.
function(tovaline_test_program_options program)
  if(TOVALINE_UNOPTIMISED_TESTS)
    target_compile_options(${program} PRIVATE -O0)
  endif()
  if(TOVALINE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${program} PRIVATE --param=asan-instrumentation-with-call-threshold=0)
  endif()
endfunction()

# A clang build given the families of precompiled headers (the unit check's,
# which compiles each unit alone) makes each copy with the instances of the
# templates its headers' inline functions use, which GCC and clang otherwise
# make again in every unit that includes the copy: about half of a test file's
# check.
function(tovaline_pch_instances target)
  if(TOVALINE_CLANG_PCH AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    target_compile_options(${target} PRIVATE -fpch-instantiate-templates)
  endif()
endfunction()

# GoogleTest's headers are most of what a test file compiles: every test
# program reuses one precompiled copy of them, made with the test programs'
# own flags.
set(TOVALINE_GTEST_PCH_HEADERS <gtest/gtest.h> <gmock/gmock.h>
    <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional> <map>
    <memory> <mutex> <set> <string> <thread> <vector>)
function(tovaline_gtest_precompiled_headers program)
  if(NOT TOVALINE_PCH)
    return()
  endif()
  if(NOT TARGET tovaline_gtest_pch)
    add_executable(tovaline_gtest_pch EXCLUDE_FROM_ALL ${PROJECT_SOURCE_DIR}/testing/gtest_pch/gtest_pch.cpp)
    target_link_libraries(tovaline_gtest_pch PRIVATE tovaline_settings GTest::gtest GTest::gmock GTest::gtest_main)
    tovaline_test_program_options(tovaline_gtest_pch)
    # Qt asks its users for -fPIC, which then stands after CMake's -fPIE; every
    # test program and the header are compiled so, whether it links Qt or not.
    target_compile_options(tovaline_gtest_pch PRIVATE -fPIC)
    target_precompile_headers(tovaline_gtest_pch PRIVATE ${TOVALINE_GTEST_PCH_HEADERS})
    tovaline_pch_instances(tovaline_gtest_pch)
  endif()
  # CMake adds -Winvalid-pch: a precompiled header that does not fit is said.
  # The header fits only programs compiled as the test programs are.
  tovaline_test_program_options(${program})
  target_compile_options(${program} PRIVATE -fPIC)
  target_precompile_headers(${program} REUSE_FROM tovaline_gtest_pch)
endfunction()

# Test files are compiled a few at a time in one unit, as the libraries are: the
# instances of GoogleTest's templates that they share are made once. Names local
# to a test file must therefore differ from those of the other test files of
# the same program.
# Test files whose file-local names are also another test file's of the same
# program compile on their own (none at present).
set(TOVALINE_TEST_UNITY_ALONE)
# A test program may be compiled in batches of a size of its own (program=size):
# none needs one at present.
set(TOVALINE_TEST_UNITY_BATCHES "" CACHE STRING
    "Test programs compiled in batches of their own size, as program=size")
function(tovaline_gtest_unity_build program)
  set(size ${TOVALINE_TEST_UNITY_BATCH_SIZE})
  set(own FALSE)
  foreach(entry IN LISTS TOVALINE_TEST_UNITY_BATCHES)
    if(entry MATCHES "^${program}=([0-9]+)$")
      set(size ${CMAKE_MATCH_1})
      set(own TRUE)
    endif()
  endforeach()
  set_target_properties(${program} PROPERTIES UNITY_BUILD ${TOVALINE_UNITY} UNITY_BUILD_BATCH_SIZE ${size})
  if(own)
    return()
  endif()
  get_target_property(sources ${program} SOURCES)
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH path ${PROJECT_SOURCE_DIR} ${path})
    if(path IN_LIST TOVALINE_TEST_UNITY_ALONE)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# tovaline_testing_libraries(<target>): links the shared test helper libraries
# (testing/CMakeLists.txt) that the target's files use: a family whose headers
# one of its files, or a test header beside or above them, includes.
function(tovaline_testing_libraries target)
  get_property(families GLOBAL PROPERTY TOVALINE_TESTING_FAMILIES)
  get_target_property(sources ${target} SOURCES)
  get_target_property(folder ${target} SOURCE_DIR)
  set(files "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${folder})
    # The test headers beside it and in the folder above (a tests/ folder's
    # subfolders include the tests/ folder's own).
    get_filename_component(directory ${path} DIRECTORY)
    file(GLOB headers ${directory}/*.h ${directory}/../*.h)
    list(APPEND files ${path} ${headers})
  endforeach()
  list(REMOVE_DUPLICATES files)
  foreach(family IN LISTS families)
    get_target_property(names ${family} TOVALINE_TESTING_HEADERS)
    list(JOIN names "|" names)
    foreach(file IN LISTS files)
      if(EXISTS ${file})
        file(STRINGS ${file} uses REGEX "tovaline_testing/(${names})\\.h")
        if(uses)
          target_link_libraries(${target} PRIVATE ${family})
          break()
        endif()
      endif()
    endforeach()
  endforeach()
endfunction()

# The cost CTest starts the test `name` by: the seconds TOVALINE_TEST_COSTS gives its
# name, or the longest name there that it goes on from after a dot; else `default`.
function(tovaline_test_cost name default out)
  set(cost ${default})
  set(longest 0)
  foreach(entry IN LISTS TOVALINE_TEST_COSTS)
    if(entry MATCHES "^([^=]+)=([0-9]+)$")
      set(key ${CMAKE_MATCH_1})
      set(seconds ${CMAKE_MATCH_2})
      string(FIND "${name}." "${key}." at)
      string(LENGTH "${key}" length)
      if(at EQUAL 0 AND length GREATER longest)
        set(cost ${seconds})
        set(longest ${length})
      endif()
    endif()
  endforeach()
  set(${out} ${cost} PARENT_SCOPE)
endfunction()

# tovaline_add_gtest(<program> [ENVIRONMENT var=value...] [ENVIRONMENT_MODIFICATION var=op:value...])
#
# Registers a GoogleTest program with CTest. By default the program runs as one
# test (or as the shards TOVALINE_TEST_SHARDS gives it), so its cases share one
# start-up; each case's result goes to test-results/<test>.xml, from which
# scripts/gtest-results.sh lists every case. With TOVALINE_TEST_PER_CASE every
# case is a CTest test of its own, as a developer may like for picking cases.
# ENVIRONMENT_MODIFICATION changes a variable of the run's environment in place
# (CTest's property of that name), as a sanitizer's options are added to.
function(tovaline_add_gtest program)
  cmake_parse_arguments(T "" "" "ENVIRONMENT;ENVIRONMENT_MODIFICATION" ${ARGN})
  set(modification "")
  if(T_ENVIRONMENT_MODIFICATION)
    set(modification ENVIRONMENT_MODIFICATION "${T_ENVIRONMENT_MODIFICATION}")
  endif()
  tovaline_testing_libraries(${program})
  target_link_libraries(${program} PRIVATE tovaline_testing)
  tovaline_gtest_precompiled_headers(${program})
  tovaline_gtest_unity_build(${program})
  if(TOVALINE_TEST_PER_CASE)
    gtest_discover_tests(${program} DISCOVERY_MODE PRE_TEST PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}" ${modification})
    return()
  endif()
  set(shards 1)
  set(cost 1)
  foreach(entry IN LISTS TOVALINE_TEST_SHARDS)
    if(entry MATCHES "^${program}=([0-9]+)$")
      set(shards ${CMAKE_MATCH_1})
      # The split programs are the slow ones: they start first.
      set(cost 1000)
    endif()
  endforeach()
  set(results ${CMAKE_BINARY_DIR}/test-results)
  set(apart "")
  foreach(entry IN LISTS TOVALINE_TEST_SPLITS)
    if(entry MATCHES "^${program}=([A-Za-z0-9_]+)=([^=]+)=([0-9]+)$")
      set(label ${CMAKE_MATCH_1})
      set(filter ${CMAKE_MATCH_2})
      set(count ${CMAKE_MATCH_3})
      list(APPEND apart ${filter})
      math(EXPR lastApart "${count} - 1")
      foreach(shard RANGE 0 ${lastApart})
        set(name ${program}.${label}.shard${shard})
        add_test(NAME ${name} COMMAND ${program})
        tovaline_test_cost(${name} 1000 shardCost)
        set_tests_properties(${name} PROPERTIES ENVIRONMENT
          "${T_ENVIRONMENT};GTEST_FILTER=${filter};GTEST_SHARD_INDEX=${shard};GTEST_TOTAL_SHARDS=${count};GTEST_OUTPUT=xml:${results}/${name}.xml"
          COST ${shardCost} TIMEOUT ${TOVALINE_TEST_PROGRAM_TIMEOUT} ${modification})
      endforeach()
    endif()
  endforeach()
  math(EXPR last "${shards} - 1")
  foreach(shard RANGE 0 ${last})
    set(environment ${T_ENVIRONMENT})
    if(apart)
      list(JOIN apart ":" without)
      list(APPEND environment "GTEST_FILTER=-${without}")
      # What is left of a program with groups apart is still one of the slow ones:
      # started last, it would run alone at the end of the run.
      set(cost 1000)
    endif()
    if(shards EQUAL 1)
      set(name ${program})
    else()
      set(name ${program}.shard${shard})
      list(APPEND environment GTEST_SHARD_INDEX=${shard} GTEST_TOTAL_SHARDS=${shards})
    endif()
    list(APPEND environment GTEST_OUTPUT=xml:${results}/${name}.xml)
    add_test(NAME ${name} COMMAND ${program})
    tovaline_test_cost(${name} ${cost} testCost)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${environment}"
      COST ${testCost} TIMEOUT ${TOVALINE_TEST_PROGRAM_TIMEOUT} ${modification})
  endforeach()
endfunction()

# The fuzz targets of the current folder's fuzz/fuzz_*.cpp, named <prefix>_fuzz_<name>
# and linked to LINKS: a module's own, and those of a program whose reader is a
# library of its own.
# The cases of `program` that `filter` names, run from the build TOVALINE_PLAIN_BUILD
# names as the test <program>.AddressSpaceLimits of this build.
function(tovaline_add_plain_build_test program filter)
  if(TOVALINE_PLAIN_BUILD)
    add_test(NAME ${program}.AddressSpaceLimits COMMAND ${TOVALINE_PLAIN_BUILD}/bin/${program})
    tovaline_test_cost(${program}.AddressSpaceLimits 1000 cost)
    set_tests_properties(${program}.AddressSpaceLimits PROPERTIES ENVIRONMENT
      "GTEST_FILTER=${filter};GTEST_OUTPUT=xml:${CMAKE_BINARY_DIR}/test-results/${program}.AddressSpaceLimits.xml"
      COST ${cost} TIMEOUT ${TOVALINE_TEST_PROGRAM_TIMEOUT})
  endif()
endfunction()

function(tovaline_fuzz_targets prefix)
  cmake_parse_arguments(F "" "" "LINKS" ${ARGN})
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
      add_executable(${prefix}_${fzname} ${fz})
      target_compile_options(${prefix}_${fzname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_link_options(${prefix}_${fzname} PRIVATE -fsanitize=fuzzer,address,undefined)
      target_include_directories(${prefix}_${fzname} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${prefix}_${fzname} PRIVATE tovaline_settings ${F_LINKS})
      # scripts/fuzz.sh finds each target's corpus here.
      file(WRITE ${CMAKE_BINARY_DIR}/fuzz-corpora/${prefix}_${fzname} "${corpus}\n")
    else()
      # The replay driver is one object, compiled once for every replay program.
      if(NOT TARGET tovaline_fuzz_replay_main)
        add_library(tovaline_fuzz_replay_main OBJECT ${PROJECT_SOURCE_DIR}/testing/fuzz_replay/fuzz_replay_main.cpp)
        target_link_libraries(tovaline_fuzz_replay_main PRIVATE tovaline_settings)
        tovaline_test_program_options(tovaline_fuzz_replay_main)
      endif()
      # Replays run with a home of their own too, as the test programs do.
      add_executable(${prefix}_${fzname}_replay ${fz} $<TARGET_OBJECTS:tovaline_fuzz_replay_main>
                     $<TARGET_OBJECTS:tovaline_testing_home>)
      set_target_properties(${prefix}_${fzname}_replay PROPERTIES UNITY_BUILD OFF)
      target_include_directories(${prefix}_${fzname}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${prefix}_${fzname}_replay PRIVATE tovaline_settings ${F_LINKS})
      tovaline_test_program_options(${prefix}_${fzname}_replay)
      add_test(NAME ${prefix}.${fzname}.CorpusReplay COMMAND ${prefix}_${fzname}_replay ${corpus})
    endif()
  endforeach()
endfunction()

# tovaline_bind_own_tables(<target>): a shared library or plug-in of the tree is
# linked through bind_own_tables.sh, which binds its own vtables and
# type information inside it.
function(tovaline_bind_own_tables target)
  if(TOVALINE_BIND_OWN_TABLES)
    set_property(TARGET ${target} PROPERTY RULE_LAUNCH_LINK ${PROJECT_SOURCE_DIR}/cmake/bind_own_tables.sh)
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
  if(kind STREQUAL "SHARED" OR kind STREQUAL "MODULE")
    tovaline_bind_own_tables(${target})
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
    target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src
                                                       ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                       ${PROJECT_SOURCE_DIR}/testing)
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
    tovaline_add_gtest(${target}_tests ENVIRONMENT "TOVALINE_BIN_DIR=${CMAKE_BINARY_DIR}/bin")
  endif()

  file(GLOB bench_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/bench/*.cpp)
  if(bench_sources AND TOVALINE_BENCH)
    add_executable(${target}_bench ${bench_sources})
    target_link_libraries(${target}_bench PRIVATE tovaline_settings ${target} benchmark::benchmark)
    tovaline_testing_libraries(${target}_bench)
    # Each benchmark file keeps its own file-local names, as test files do.
    set_target_properties(${target}_bench PROPERTIES UNITY_BUILD OFF)
  endif()

  tovaline_fuzz_targets(${target} LINKS ${target} ${M_PRIVATE_LINKS})
endfunction()
