# Helpers shared by every module's CMakeLists.
#
# Three build trees use them:
#   win64   the programs and their tests, run under Wine (CORVAN_WINDOWS)
#   win32   compile check of every deliverable (CORVAN_WINDOWS, no tests)
#   native  the portable core and its tests under the sanitizers
# Portable libraries are built in all trees; everything else only for Windows.

set(CORVAN_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)

# Precompiled headers: with mingw, <windows.h> is most of a Windows module's
# compile time, and GoogleTest (with <windows.h>) most of a test's. Each
# kind of target reuses one header built once. Portable code gets none, so
# nothing of <windows.h> can leak into it unseen.
set(CORVAN_PCH_DIR ${CMAKE_BINARY_DIR}/pch)
# Written only when missing or different: written anew at each configure
# step, it was compiled again at every build.
file(CONFIGURE OUTPUT ${CORVAN_PCH_DIR}/empty.cpp CONTENT "")
if(CORVAN_WINDOWS)
  add_library(corvan_pch_windows OBJECT ${CORVAN_PCH_DIR}/empty.cpp)
  target_precompile_headers(corvan_pch_windows PRIVATE <windows.h>)
endif()

# Test programs compile unoptimised (the code under test comes optimised
# from its libraries): their tables of cases take long to optimise. Tests
# of portable code get GoogleTest alone, Windows tests <windows.h> too.
function(corvan_test_pch name)
  if(TARGET ${name})
    return()
  endif()
  add_library(${name} OBJECT ${CORVAN_PCH_DIR}/empty.cpp)
  target_link_libraries(${name} PRIVATE gtest)
  target_compile_options(${name} PRIVATE -O0)
  target_precompile_headers(${name} PRIVATE ${ARGN} <gtest/gtest.h>)
endfunction()

# Compiles a target's sources as test code: unoptimised, with the test
# header of its kind.
function(corvan_test_compile name windows)
  if(windows)
    corvan_test_pch(corvan_pch_wintest <windows.h>)
    target_precompile_headers(${name} REUSE_FROM corvan_pch_wintest)
  else()
    corvan_test_pch(corvan_pch_test)
    target_precompile_headers(${name} REUSE_FROM corvan_pch_test)
  endif()
  target_compile_options(${name} PRIVATE -O0)
endfunction()

# corvan_test_library(NAME [WINDOWS] SOURCES ... [LIBS ...])
# Support code that several test programs share (a program runner, a
# fixture), compiled once rather than once per program that lists it.
function(corvan_test_library name)
  cmake_parse_arguments(A "WINDOWS" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVAN_TESTS OR (A_WINDOWS AND NOT CORVAN_WINDOWS))
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${A_LIBS} gtest)
  corvan_test_compile(${name} "${A_WINDOWS}")
endfunction()

# corvan_kernel_driver(NAME [OUTPUT_NAME file] SOURCES ...): a kernel driver
# written in C (mingw's kernel headers do not compile as C++), NAME.sys in
# the bin folder unless OUTPUT_NAME names it otherwise. Windows trees only.
function(corvan_kernel_driver name)
  cmake_parse_arguments(A "" "OUTPUT_NAME" "SOURCES" ${ARGN})
  if(NOT CORVAN_WINDOWS)
    return()
  endif()
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${name})
  endif()
  add_executable(${name} ${A_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_include_directories(${name} SYSTEM PRIVATE /usr/${CORVAN_MINGW_PREFIX}/include/ddk)
  set_target_properties(${name} PROPERTIES OUTPUT_NAME ${A_OUTPUT_NAME} SUFFIX ".sys"
    RUNTIME_OUTPUT_DIRECTORY ${CORVAN_OUTPUT_DIR})
  target_compile_options(${name} PRIVATE -ffreestanding -fno-stack-protector -fno-asynchronous-unwind-tables)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(entry _DriverEntry@8)
  else()
    set(entry DriverEntry)
  endif()
  target_link_options(${name} PRIVATE -shared -nostdlib -Wl,--subsystem,native -Wl,--entry,${entry})
  target_link_libraries(${name} PRIVATE ntoskrnl hal)
endfunction()

# corvan_library(NAME [PORTABLE] SOURCES ... [LIBS ...])
function(corvan_library name)
  cmake_parse_arguments(A "PORTABLE" "" "SOURCES;LIBS" ${ARGN})
  if(NOT A_PORTABLE AND NOT CORVAN_WINDOWS)
    return()
  endif()
  add_library(${name} STATIC ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(NOT A_PORTABLE)
    target_precompile_headers(${name} REUSE_FROM corvan_pch_windows)
  endif()
  if(A_LIBS)
    target_link_libraries(${name} PUBLIC ${A_LIBS})
  endif()
  # Every module uses the shared helpers; saying so here keeps them after it
  # on every link line.
  if(NOT name STREQUAL "corvan_util")
    target_link_libraries(${name} PUBLIC corvan_util)
  endif()
endfunction()

# corvan_program(NAME [CONSOLE] SOURCES ... [LIBS ...])
# A Windows deliverable; GUI subsystem unless CONSOLE.
function(corvan_program name)
  cmake_parse_arguments(A "CONSOLE" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVAN_WINDOWS)
    return()
  endif()
  if(A_CONSOLE)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} WIN32 ${A_SOURCES})
  endif()
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_precompile_headers(${name} REUSE_FROM corvan_pch_windows)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CORVAN_OUTPUT_DIR})
endfunction()

# corvan_test(NAME [WINDOWS] [TIMEOUT s] [PROCESSORS n] [COST s] SOURCES ...
#             [LIBS ...] [WRAPPER command ...])
# A GoogleTest program. Portable tests (the default) run natively and under
# Wine; WINDOWS tests only under Wine. One ctest entry per program, so that
# ctest -j runs the programs in parallel. PROCESSORS: the processors the
# program keeps busy (the simulated x86 and the host's bring-up both poll
# without sleeping, against deadlines of 100 ms), so that ctest -j does not
# start more of them than the machine can run. WRAPPER: a command that runs
# the test program (given last), for tests that need a host set-up around
# them; it runs the program itself (under Wine through wine-run). COST: about
# the seconds a long program takes alone, so that ctest starts it among the
# first (it orders by cost only once it has timed a run, never on a fresh
# checkout) rather than leaving it to the end of the run.
function(corvan_test name)
  cmake_parse_arguments(A "WINDOWS" "TIMEOUT;PROCESSORS;COST" "SOURCES;LIBS;DEPENDS;WRAPPER" ${ARGN})
  if(NOT CORVAN_TESTS)
    return()
  endif()
  if(A_WINDOWS AND NOT CORVAN_WINDOWS)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} corvan_testmain)
  corvan_test_compile(${name} "${A_WINDOWS}")
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests UNITY_BUILD ON)
  # In one unit each source is an included file to GCC, so every fixture
  # kept in a source's anonymous namespace would warn as if in a header.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${name} PRIVATE -Wno-subobject-linkage)
  endif()
  if(CORVAN_WINDOWS)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  if(A_DEPENDS)
    add_dependencies(${name} ${A_DEPENDS})
  endif()
  if(A_WRAPPER)
    add_test(NAME ${name} COMMAND ${A_WRAPPER} $<TARGET_FILE:${name}>)
  else()
    add_test(NAME ${name} COMMAND ${name})
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 300)
  endif()
  corvan_test_properties(${name} "${A_TIMEOUT}" "${A_PROCESSORS}" "${A_COST}" "")
endfunction()

# What every test entry has, a program's or a benchmark's: its time limit,
# the checkout's and the programs' folders (plus any further environment),
# the processors it keeps busy and its cost when given, and under Wine the
# session it runs in.
function(corvan_test_properties name timeout processors cost environment)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${timeout}
    ENVIRONMENT "CORVAN_SOURCE_DIR=${PROJECT_SOURCE_DIR};CORVAN_BIN_DIR=${CORVAN_OUTPUT_DIR}${environment}")
  if(processors)
    set_tests_properties(${name} PROPERTIES PROCESSORS ${processors})
  endif()
  if(cost)
    set_tests_properties(${name} PROPERTIES COST ${cost})
  endif()
  if(CORVAN_WINDOWS)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_session)
  endif()
endfunction()

# corvan_resources(TARGET file.rc): compile a resource script into a program.
function(corvan_resources target rc)
  if(CORVAN_WINDOWS)
    target_sources(${target} PRIVATE ${rc})
  endif()
endfunction()

# corvan_bench(NAME [WINDOWS] [SCALE s] [PROCESSORS n] [COST s]
#              [RESOURCE_LOCK name ...] SOURCES ... [LIBS ...])
# A benchmark program that prints figures (never asserts on time), and
# fails when it could not do its work. Defined in every tree that can build
# its libraries; scripts/bench.sh builds the "benches" target. In a tree
# with tests it is built with them and run once as a test at the small
# CORVAN_BENCH_SCALE s (default 0.01), so that a benchmark that no longer
# runs through fails the test command; elsewhere it is built only with
# "benches". RESOURCE_LOCK: what it shares with tests (a kernel service it
# installs); PROCESSORS and COST as for corvan_test.
add_custom_target(benches)
function(corvan_bench name)
  cmake_parse_arguments(A "WINDOWS" "SCALE;PROCESSORS;COST" "SOURCES;LIBS;RESOURCE_LOCK" ${ARGN})
  if(A_WINDOWS AND NOT CORVAN_WINDOWS)
    return()
  endif()
  if(CORVAN_FUZZ)
    return()
  endif()
  if(CORVAN_TESTS)
    add_executable(${name} ${A_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${A_SOURCES})
  endif()
  add_dependencies(benches ${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  if(CORVAN_WINDOWS)
    target_link_options(${name} PRIVATE -mconsole)
  endif()
  if(NOT CORVAN_TESTS)
    return()
  endif()
  if(NOT A_SCALE)
    set(A_SCALE 0.01)
  endif()
  add_test(NAME ${name} COMMAND ${name})
  corvan_test_properties(${name} 300 "${A_PROCESSORS}" "${A_COST}" ";CORVAN_BENCH_SCALE=${A_SCALE}")
  if(A_RESOURCE_LOCK)
    set_tests_properties(${name} PROPERTIES RESOURCE_LOCK "${A_RESOURCE_LOCK}")
  endif()
endfunction()

# corvan_fuzz(NAME SOURCES ... [LIBS ...]): a libFuzzer target of the native
# clang "fuzz" tree; the tests run it for a bounded time.
# The "fuzzers" target builds them all and only what they use; the tree's
# other libraries and programs are built and tested in the other trees.
set(CORVAN_FUZZ_SECONDS 20 CACHE STRING "Seconds each fuzz target runs in the tests")
add_custom_target(fuzzers)
function(corvan_fuzz name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT CORVAN_FUZZ)
    return()
  endif()
  add_executable(${name} ${A_SOURCES})
  add_dependencies(fuzzers ${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} corvan_fuzzhooks)
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  set(corpus ${CMAKE_BINARY_DIR}/fuzz/${name}-corpus)
  file(MAKE_DIRECTORY ${corpus})
  set(seeds ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/${name})
  if(NOT EXISTS ${seeds})
    set(seeds "")
  endif()
  add_test(NAME ${name} COMMAND ${name} -max_total_time=${CORVAN_FUZZ_SECONDS} -rss_limit_mb=2048
    -print_final_stats=1 ${corpus} ${seeds})
  math(EXPR limit "${CORVAN_FUZZ_SECONDS} * 3 + 60")
  set_tests_properties(${name} PROPERTIES TIMEOUT ${limit})
endfunction()
