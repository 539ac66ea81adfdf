# Compiler, warnings, sanitizers, ccache and the installed-tree shape of the build folder.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

if(NOT CMAKE_BUILD_TYPE AND NOT CMAKE_CONFIGURATION_TYPES)
  set(CMAKE_BUILD_TYPE RelWithDebInfo CACHE STRING "Build type" FORCE)
endif()
# Light debug info keeps objects and links small while backtraces stay readable.
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-O2 -g1" CACHE STRING "" FORCE)
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-O2 -g1" CACHE STRING "" FORCE)

option(KLAVORA_WERROR "Treat warnings as errors" OFF)
option(KLAVORA_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
# Without the precompiled header every file must include what it uses; a build with this on shows
# the files that compile only because the header brings something in.
option(KLAVORA_NO_PCH "Build without the precompiled header" OFF)

add_compile_options(-Wall -Wextra -Wpedantic)
# Every target is threaded; one flag set lets all libraries share one precompiled header.
add_compile_options(-pthread)
if(KLAVORA_WERROR)
  add_compile_options(-Werror)
endif()

if(KLAVORA_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  # GCC 12 reports false maybe-uninitialized warnings in instrumented standard headers.
  add_compile_options(-Wno-maybe-uninitialized)
  add_link_options(-fsanitize=address,undefined)
endif()

# ccache keyed on paths relative to the checkout, so a clone in another folder hits the same cache.
find_program(KLAVORA_CCACHE ccache)
if(KLAVORA_CCACHE)
  set(_ccache_launcher
    ${CMAKE_COMMAND} -E env
    CCACHE_BASEDIR=${CMAKE_SOURCE_DIR}
    CCACHE_NOHASHDIR=true
    CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
    ${KLAVORA_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_ccache_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_ccache_launcher})
  add_compile_options(-fpch-preprocess)
endif()

# The build folder has the shape of an installed tree.
set(KLAVORA_BIN_DIR ${CMAKE_BINARY_DIR}/bin)
set(KLAVORA_SHARE_DIR ${CMAKE_BINARY_DIR}/share/klavora)
set(KLAVORA_TEST_BIN_DIR ${CMAKE_BINARY_DIR}/tests)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${KLAVORA_BIN_DIR})
set(CMAKE_ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
set(CMAKE_LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
