# velbrook_module(<name> [DEPS <targets>...])
# A folder's library: sources in <name>/src (globbed), public headers in
# <name>/include/<name>/, included as <name>/header.h.
# Sources are compiled in batches (see TINTORA_BATCHES below); ALONE names
# files compiled on their own.
function(velbrook_module name)
  cmake_parse_arguments(M "SHARED" "" "DEPS;PRIVATE_DEPS;ALONE" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT _src)
    # Headers only (so far).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  velbrook_batch_sources(_src ${name} ${_src} ALONE ${M_ALONE})
  if(M_SHARED)
    add_library(${name} SHARED ${_src})
  else()
    add_library(${name} STATIC ${_src})
  endif()
  velbrook_batch_options(${name})
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# Libraries and test programs compile their files in batches: a generated
# file includes TINTORA_BATCH_SIZE source files, so the toolkits' headers
# (Boost.Serialization, wxWidgets, GraphicsMagick, GoogleTest...) are parsed
# and their templates compiled once a batch instead of once a file. The
# files of one batch are one translation unit: a file's helpers in an
# anonymous namespace must not share a name with another file's of the same
# folder (a test file keeps its own in a namespace named after the file), and
# a file leaves no macro defined behind it. -DTINTORA_BATCHES=OFF compiles
# every file on its own (a tighter loop while editing one file).
option(TINTORA_BATCHES "Compile libraries and test programs in batches of files" ON)
# Sanitizer builds take about twice the memory a compile: a batch of twelve
# test files took over 2 GB there, so they batch six.
if(SANITIZE)
  set(_velbrook_batch_size 6)
else()
  set(_velbrook_batch_size 12)
endif()
set(TINTORA_BATCH_SIZE ${_velbrook_batch_size} CACHE STRING "Source files per batch (TINTORA_BATCHES)")

# Debug information of the libraries and programs in RelWithDebInfo builds:
# level 1 (function names and line tables: backtraces, crash reports,
# profiles and breakpoints by file and line, not local variables and types).
# Full debug information was a quarter of the compile time.
# -DTINTORA_DEBUG_LEVEL=2 gives everything; Debug builds always have it, and
# so do sanitizer builds (their suppressions match inlined frames by name).
set(TINTORA_DEBUG_LEVEL 1 CACHE STRING "-g level of libraries and programs in RelWithDebInfo builds (1 or 2)")
if(NOT SANITIZE)
  add_compile_options("$<$<CONFIG:RelWithDebInfo>:-g${TINTORA_DEBUG_LEVEL}>")
endif()

# The test programs' own code (and the fuzz replays') in RelWithDebInfo
# builds: optimised at level 1 and with debug information level 1. Full
# optimisation and debug information were most of a test file's compile
# time (a batch of six: 51 s at -O2 -g, 34 s at -O1 -g1) while the code
# under test, in the libraries, keeps -O2 -g. Debug level 1 keeps line
# tables (backtraces, sanitizer reports and breakpoints by file and line),
# not local variables and types: -DTINTORA_TEST_DEBUG_LEVEL=2 gives those
# (Debug builds always have them); -DTINTORA_TEST_OPTIMIZE_LEVEL=2 the
# optimisation of the libraries.
set(TINTORA_TEST_OPTIMIZE_LEVEL 1 CACHE STRING "-O level of the test programs in RelWithDebInfo builds (1 or 2)")
set(TINTORA_TEST_DEBUG_LEVEL 1 CACHE STRING "-g level of the test programs in RelWithDebInfo builds (1 or 2)")
function(velbrook_test_code_options target)
  # Sanitizer builds keep full debug information: their reports name the
  # inlined frames too, and the suppression files match on those names
  # (at -g1 an inlined library call is reported as its caller).
  set(_debug ${TINTORA_TEST_DEBUG_LEVEL})
  if(SANITIZE)
    set(_debug 2)
  endif()
  target_compile_options(${target} PRIVATE
    "$<$<CONFIG:RelWithDebInfo>:-O${TINTORA_TEST_OPTIMIZE_LEVEL};-g${_debug}>")
endfunction()

# velbrook_batch_sources(<out_var> <name> <sources>... [ALONE <files>...] [TESTS])
# Sets <out_var> in the caller: the batch files made for <name> from the
# sorted sources, followed by every source (the batched ones are marked
# header-only, so that they stay in IDE projects without being compiled on
# their own), or the sources themselves when batches are off. A batch is a
# generated file including TINTORA_BATCH_SIZE of the sources by paths
# relative to itself, so that two clones with the build folder at the same
# place inside them produce the same files and share compiler cache hits.
# Compiled alone: C files, files that include X11's headers (their macros
# None, Bool, Status... would reach the next file) and the ALONE files
# (list every file given compile options, definitions or dependencies of
# its own). With TESTS every test file must keep its own names in a
# namespace named after it; configuring warns about a file that does not.
function(velbrook_batch_sources out_var name)
  cmake_parse_arguments(B "TESTS" "" "ALONE" ${ARGN})
  set(_sources ${B_UNPARSED_ARGUMENTS})
  if(NOT TINTORA_BATCHES OR TINTORA_BATCH_SIZE LESS 2)
    set(${out_var} ${_sources} PARENT_SCOPE)
    return()
  endif()
  set(_alone "")
  foreach(_file IN LISTS B_ALONE)
    get_filename_component(_abs ${_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    list(APPEND _alone ${_abs})
  endforeach()
  set(_batchable "")
  foreach(_file IN LISTS _sources)
    get_filename_component(_file ${_file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    if(_file IN_LIST _alone OR NOT _file MATCHES "\\.cpp$")
      continue()
    endif()
    file(STRINGS ${_file} _x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(_x11)
      continue()
    endif()
    if(B_TESTS)
      # Said at configure time rather than as a redefinition in some later
      # batch. Files defining a shared header's functions (<name>.cpp
      # beside <name>.h) are left alone.
      get_filename_component(_stem ${_file} NAME_WE)
      get_filename_component(_folder ${_file} DIRECTORY)
      if(NOT EXISTS ${_folder}/${_stem}.h)
        file(STRINGS ${_file} _own REGEX "^namespace ${_stem} {" LIMIT_COUNT 1)
        if(NOT _own)
          message(WARNING "${_file}: keep this test file's own names in "
                          "`namespace ${_stem} { ... }` after its includes: "
                          "test files are compiled together in batches")
        endif()
      endif()
    endif()
    list(APPEND _batchable ${_file})
  endforeach()
  list(SORT _batchable)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/batches)
  set(_out "")
  set(_content "")
  set(_count 0)
  set(_batch 0)
  foreach(_file IN LISTS _batchable)
    file(RELATIVE_PATH _rel ${_dir} ${_file})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL TINTORA_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${_dir}/${name}_${_batch}.cpp CONTENT "${_content}" @ONLY)
      list(APPEND _out ${_dir}/${name}_${_batch}.cpp)
      math(EXPR _batch "${_batch} + 1")
      set(_content "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    file(CONFIGURE OUTPUT ${_dir}/${name}_${_batch}.cpp CONTENT "${_content}" @ONLY)
    list(APPEND _out ${_dir}/${name}_${_batch}.cpp)
  endif()
  if(_batchable)
    set_source_files_properties(${_batchable} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
  set(${out_var} ${_out} ${_sources} PARENT_SCOPE)
endfunction()

# In a batch every file but the first is an included file: GCC would warn
# about each class of a file's anonymous namespace used in a member as if it
# were in a header (clang has no such warning).
function(velbrook_batch_options target)
  if(TINTORA_BATCHES AND TINTORA_BATCH_SIZE GREATER 1)
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
endfunction()

# velbrook_tests(<name> DEPS <targets>...)
# One test program per folder from <folder>/tests/*.cpp, registered with
# ctest test by test.
# Nothing is made with -DTINTORA_BUILD_TESTS=OFF (guard later uses of the
# target with if(TARGET <name>_tests)).
function(velbrook_tests name)
  if(NOT TINTORA_BUILD_TESTS)
    return()
  endif()
  if(NOT EXISTS ${CMAKE_BINARY_DIR}/generated/test_paths/test_paths.h)
    file(WRITE ${CMAKE_BINARY_DIR}/generated/test_paths/test_paths.h
         "// Generated by CMake: where the tests find the sources and the build.\n"
         "#pragma once\n"
         "#define VELBROOK_SOURCE_DIR \"${CMAKE_SOURCE_DIR}\"\n"
         "#define VELBROOK_BINARY_DIR \"${CMAKE_BINARY_DIR}\"\n")
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _tests)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  velbrook_batch_sources(_sources ${name}_tests ${_tests} TESTS)
  add_executable(${name}_tests ${_sources})
  set_target_properties(${name}_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  velbrook_batch_options(${name}_tests)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/cmake/test_support)
  velbrook_test_code_options(${name}_tests)
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The source and build folders reach only the tests that include
  # test_paths.h: as compile definitions they would differ between clones
  # and make every test file miss the compiler cache.
  target_include_directories(${name}_tests PRIVATE ${CMAKE_BINARY_DIR}/generated/test_paths)
  # ctest names are the test programs' own names: a parameterised case is
  # Suite.Test/<name from its name generator> (test_case_name.h), never the
  # printed bytes of its parameter, so names stay the same between builds.
  # Each test carries its folder's name as a label (`ctest -L pipeline`).
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS ${name} ${T_PROPERTIES})
endfunction()
