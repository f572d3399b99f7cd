# Compile settings shared by every target of the tree.
option(TOVALINE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TOVALINE_TSAN "Build with ThreadSanitizer" OFF)
option(TOVALINE_UNITY "Unity builds (shorter full builds)" OFF)
option(TOVALINE_BENCH "Build the benchmark programs" ON)
option(TOVALINE_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
option(TOVALINE_UB_REPLAYS "Every undefined-behaviour check of clang's (needs clang), for the corpus replays" OFF)
option(TOVALINE_PCH "Precompiled headers for the heavy headers (standard library, GoogleTest, Qt)" ON)
option(TOVALINE_CLANG_PCH "The precompiled header families of a GCC build in a clang build too (the unit check's, the fuzz targets' and the corpus replays'), each made with its templates' instances" OFF)
option(TOVALINE_WERROR "Treat warnings as errors" OFF)
option(TOVALINE_TEST_PER_CASE "One CTest test per GoogleTest case (slower: every case starts its own process)" OFF)
# Test programs split into shards that run side by side (program=count): the
# programs whose single run would otherwise decide the test run's length.
set(TOVALINE_TEST_SHARDS "TovalineApp_tests=2;harlen_tests=2;Tovaline_tests=2" CACHE STRING "Test programs run as GoogleTest shards, as program=count")
# Groups of cases that run apart from the rest of their program, as shards of their own
# (program=label=GoogleTest filter=count): long tables of independent rows in programs
# whose other cases must run in one process.
set(TOVALINE_TEST_SPLITS "Quaymark_tests=SourceKinds=Rows/SourceKindTable.*:TimecodeRoad/*:Fields/*:OneFrame/*=4" CACHE STRING
    "Case groups run as shards of their own, as program=label=filter=count")
# The order in which a run without CTest's record of earlier times (a fresh clone's) starts
# the slow tests: the longest first, so that none starts late and runs alone at the end of
# the run. Seconds a test took on a cold two-core run (test=seconds, which also names the
# shards and parts whose names go on from it after a dot); only their order counts.
set(TOVALINE_TEST_COSTS
    "Tovaline_tests=900;Quaymark_tests=240;Quaymark_tests.SourceKinds=50;TovalineApp.SameJob=130;harlen_tests=60;TovalineApp_tests=15"
    CACHE STRING "Seconds the slow tests take, as test=seconds, which order their start")
set(TOVALINE_TEST_PROGRAM_TIMEOUT 1800 CACHE STRING "Seconds one test program (or shard) may run")
# A build without the sanitizers (scripts/test.sh makes it) whose cases under a limit on
# the address space, which a sanitizer build skips (their shadow memory takes terabytes
# of it), run as tests of this build; their results join this build's.
set(TOVALINE_PLAIN_BUILD "" CACHE PATH "A build without the sanitizers whose address-space cases run as a test")
option(TOVALINE_UNOPTIMISED_TESTS "Compile test programs without optimisation (the libraries keep theirs)" ON)

# LLVM's linker links the sanitizer builds' programs in a fraction of the time
# of the GNU linker; the build takes it where it is installed.
option(TOVALINE_LLD "Link with LLVM's linker (lld) where it is installed" ON)
if(TOVALINE_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX "-fuse-ld=lld" TOVALINE_HAVE_LLD)
  if(TOVALINE_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# A library's calls and references to its own functions bind inside it when it is
# linked, not at every program start: most of the symbols the loader looked up at a
# start (a vtable's entries, a function's address) were a library's own, each looked
# up through some two hundred loaded libraries, and its own calls skip the lazy stubs.
# Nothing here replaces a library's function from outside it.
add_link_options("$<$<IN_LIST:$<TARGET_PROPERTY:TYPE>,SHARED_LIBRARY;MODULE_LIBRARY>:LINKER:-Bsymbolic-functions>")

# A library's vtables, type information and their names bind inside it as well
# (bind_own_tables.sh): the other data it defines stays with the loader.
option(TOVALINE_BIND_OWN_TABLES "Bind each shared library's own vtables and type information inside it" ON)

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  # The compiler cache keeps what uses a precompiled header only when it is told
  # to trust the header's macros and time stamps.
  set(CMAKE_C_COMPILER_LAUNCHER env CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
      ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CMAKE_C_COMPILER_LAUNCHER})
endif()

add_library(tovaline_settings INTERFACE)
target_compile_options(tovaline_settings INTERFACE
  -Wall -Wextra -Wpedantic -Wno-unused-parameter -Wno-missing-field-initializers)
if(TOVALINE_WERROR)
  target_compile_options(tovaline_settings INTERFACE -Werror)
endif()
# Qt's keyword macros (signals, slots, emit) would rewrite names in glib's
# headers and in our own code when sources are compiled together; Qt code says
# Q_SIGNALS, Q_SLOTS and Q_EMIT.
target_compile_definitions(tovaline_settings INTERFACE _FILE_OFFSET_BITS=64 QT_NO_KEYWORDS)

if(TOVALINE_SANITIZE)
  # Qt defines QT_NO_DEBUG outside Debug builds, which compiles Q_ASSERT out; the
  # sanitizer build is the one CI runs, so it keeps Qt's assertions (and assert,
  # as its flags give no NDEBUG).
  # Four of the undefined-behaviour checks are left out: together they doubled
  # the compile time and the size of the sanitizer build and tripled its data
  # (a record for every checked pointer use, relocated at every program start
  # and scanned for leaks at every exit). A null dereference still ends in the
  # address sanitizer's report; x86 reads misaligned words as any others, and
  # every byte format is read and written field by field; a dynamic-type check
  # on every call through an interface is what the other checks cannot pay for.
  target_compile_options(tovaline_settings INTERFACE
    -fsanitize=address,undefined -fno-sanitize=null,alignment,pointer-overflow,vptr
    -fno-omit-frame-pointer -fno-sanitize-recover=undefined -UQT_NO_DEBUG)
  target_link_options(tovaline_settings INTERFACE -fsanitize=address,undefined)
endif()
if(TOVALINE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOVALINE_FUZZ needs clang (CC=clang CXX=clang++)")
  endif()
  # Every library is instrumented for coverage, so the fuzzers see the code they
  # drive and not only their own harness; the fuzzer runtime joins at the link of
  # each fuzz target alone.
  target_compile_options(tovaline_settings INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tovaline_settings INTERFACE -fsanitize=address,undefined)
endif()
# The corpus replays with every undefined-behaviour check of the fuzz build, which
# halts at the first it finds: GCC's pointer-overflow check, which the sanitizer
# build leaves out, does not flag an offset added to a null pointer; clang's does.
# The address checks stay with the sanitizer build, which replays the same corpora.
if(TOVALINE_UB_REPLAYS)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TOVALINE_UB_REPLAYS needs clang (CC=clang CXX=clang++)")
  endif()
  target_compile_options(tovaline_settings INTERFACE
    -fsanitize=undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(tovaline_settings INTERFACE -fsanitize=undefined)
endif()
if(TOVALINE_TSAN)
  target_compile_options(tovaline_settings INTERFACE -fsanitize=thread -fno-omit-frame-pointer)
  target_link_options(tovaline_settings INTERFACE -fsanitize=thread)
endif()

set(TOVALINE_UNITY_BATCH_SIZE 32 CACHE STRING "Library files compiled together in one unit (with TOVALINE_UNITY)")
if(TOVALINE_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE ${TOVALINE_UNITY_BATCH_SIZE})
endif()
set(TOVALINE_TEST_UNITY_BATCH_SIZE 32 CACHE STRING "Test files compiled together in one unit (with TOVALINE_UNITY)")

find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)
if(TOVALINE_BENCH)
  find_package(benchmark QUIET)
  if(NOT benchmark_FOUND)
    set(TOVALINE_BENCH OFF)
  endif()
endif()
