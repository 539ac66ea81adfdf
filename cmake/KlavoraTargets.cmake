# Helpers that give every module the same shape:
#   klavora_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [NO_PCH])
#   klavora_program(NAME SOURCES ... DEPS ...)            -> <build>/bin/NAME
#   klavora_tests(SUITE NAME SOURCES ... DEPS ... [PROGRAMS ...])
#                                                         -> adds sources to one test executable per suite,
#                                                            compiled at -Og;
#                                                            PROGRAMS are built before it (the tests start them)
#   klavora_bench(NAME SOURCES ... DEPS ...)              -> <build>/bin/bench_NAME, not run by tests
#   klavora_resources(DEST subdir FILES ...)              -> copied under <build>/share/klavora/subdir

# Heavy, stable headers compiled once per target.
set(KLAVORA_PCH_HEADERS
  <string> <string_view> <vector> <map> <unordered_map> <memory> <optional>
  <functional> <mutex> <chrono> <filesystem> <sstream> <variant> <thread>
  <nlohmann/json.hpp> <fmt/format.h>)

# One precompiled header shared by every library: a per-target copy costs over 100 MB each.
# Libraries all build with the same flags, so they can reuse it.
add_library(klavora_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/pch.cpp)
target_link_libraries(klavora_pch PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
if(NOT KLAVORA_NO_PCH)
  target_precompile_headers(klavora_pch PRIVATE ${KLAVORA_PCH_HEADERS})
endif()

function(klavora_library name)
  if(name STREQUAL "NAME")  # klavora_x(NAME foo ...) reads the same as klavora_x(foo ...)
    list(POP_FRONT ARGN name)
  endif()
  cmake_parse_arguments(ARG "NO_PCH" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  if(NOT ARG_NO_PCH)
    target_link_libraries(${name} PRIVATE nlohmann_json::nlohmann_json fmt::fmt)
    if(NOT KLAVORA_NO_PCH)
      target_precompile_headers(${name} REUSE_FROM klavora_pch)
    endif()
  endif()
endfunction()

function(klavora_program name)
  if(name STREQUAL "NAME")  # klavora_x(NAME foo ...) reads the same as klavora_x(foo ...)
    list(POP_FRONT ARGN name)
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLAVORA_BIN_DIR})
endfunction()

# Test sources are gathered per suite and linked into one executable per suite at the end,
# so modules add their tests without touching a shared list.
function(klavora_tests)
  cmake_parse_arguments(ARG "" "SUITE" "SOURCES;DEPS;PROGRAMS" ${ARGN})
  set(abs_sources)
  foreach(src IN LISTS ARG_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    list(APPEND abs_sources ${abs})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY KLAVORA_TEST_SUITES ${ARG_SUITE})
  set_property(GLOBAL APPEND PROPERTY KLAVORA_SUITE_${ARG_SUITE}_SOURCES ${abs_sources})
  set_property(GLOBAL APPEND PROPERTY KLAVORA_SUITE_${ARG_SUITE}_DEPS ${ARG_DEPS})
  set_property(GLOBAL APPEND PROPERTY KLAVORA_SUITE_${ARG_SUITE}_PROGRAMS ${ARG_PROGRAMS})
endfunction()

function(klavora_finalize_test_suites)
  include(GoogleTest)
  get_property(suites GLOBAL PROPERTY KLAVORA_TEST_SUITES)
  list(REMOVE_DUPLICATES suites)
  foreach(suite IN LISTS suites)
    get_property(sources GLOBAL PROPERTY KLAVORA_SUITE_${suite}_SOURCES)
    get_property(deps GLOBAL PROPERTY KLAVORA_SUITE_${suite}_DEPS)
    list(REMOVE_DUPLICATES deps)
    add_executable(${suite} ${sources})
    target_link_libraries(${suite} PRIVATE ${deps} GTest::gmock GTest::gtest_main Threads::Threads
                                           nlohmann_json::nlohmann_json fmt::fmt)
    target_include_directories(${suite} PRIVATE ${PROJECT_SOURCE_DIR})
    # Test sources build at -Og (after the build type's -O2, so it wins): quicker to compile and
    # readable in a debugger. The code under test is in the libraries and keeps its -O2.
    target_compile_options(${suite} PRIVATE -Og)
    target_compile_definitions(${suite} PRIVATE
      KLAVORA_BUILD_BIN_DIR="${KLAVORA_BIN_DIR}"
      KLAVORA_BUILD_SHARE_DIR="${KLAVORA_SHARE_DIR}"
      KLAVORA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(NOT KLAVORA_NO_PCH)
      target_precompile_headers(${suite} PRIVATE ${KLAVORA_PCH_HEADERS} <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    set_target_properties(${suite} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLAVORA_TEST_BIN_DIR})
    get_property(programs GLOBAL PROPERTY KLAVORA_SUITE_${suite}_PROGRAMS)
    if(programs)
      list(REMOVE_DUPLICATES programs)
      add_dependencies(${suite} ${programs})
    endif()
    # Discovered when CTest runs, so every test case is its own CTest test and runs in parallel.
    gtest_discover_tests(${suite} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT 300
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/cmake/lsan.supp")
  endforeach()
endfunction()

function(klavora_bench name)
  if(name STREQUAL "NAME")  # klavora_x(NAME foo ...) reads the same as klavora_x(foo ...)
    list(POP_FRONT ARGN name)
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark benchmark::benchmark_main)
  target_include_directories(bench_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_target_properties(bench_${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KLAVORA_BIN_DIR})
endfunction()

function(klavora_resources)
  cmake_parse_arguments(ARG "" "DEST" "FILES" ${ARGN})
  foreach(file IN LISTS ARG_FILES)
    get_filename_component(abs ${file} ABSOLUTE)
    get_filename_component(fname ${file} NAME)
    configure_file(${abs} ${KLAVORA_SHARE_DIR}/${ARG_DEST}/${fname} COPYONLY)
  endforeach()
endfunction()

# Adds every child folder that has a CMakeLists.txt, so a new module needs no edit of its parent.
function(klavora_add_module_folders)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
