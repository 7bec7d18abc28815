# velbrook_module(<name> [DEPS <targets>...])
# A folder's library: sources in <name>/src (globbed), public headers in
# <name>/include/<name>/, included as <name>/header.h.
function(velbrook_module name)
  cmake_parse_arguments(M "SHARED" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB_RECURSE _src CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/*.c)
  if(NOT _src)
    # Headers only (so far).
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${name} INTERFACE ${M_DEPS})
    return()
  endif()
  if(M_SHARED)
    add_library(${name} SHARED ${_src})
  else()
    add_library(${name} STATIC ${_src})
  endif()
  target_include_directories(${name}
    PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
    PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${M_DEPS} PRIVATE ${M_PRIVATE_DEPS})
endfunction()

# Test programs compile their files in batches: one generated file includes
# TINTORA_TEST_BATCH_SIZE test files, so GoogleTest, GoogleMock and the
# project's headers are parsed and their templates compiled once a batch
# instead of once a file. The generated files include the tests by paths
# relative to themselves, so two clones with the build folder at the same
# place inside them produce the same files (and share compiler cache hits).
# A test file's helpers are still in one translation unit with its batch's
# other files: they live in a namespace named after the file (or have
# distinct names), never in a bare anonymous namespace shared by name.
option(TINTORA_TEST_BATCHES "Compile each test program's files in batches" ON)
set(TINTORA_TEST_BATCH_SIZE 6 CACHE STRING "Test files per batch (TINTORA_TEST_BATCHES)")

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

# Sets _velbrook_unity_sources in the caller: the batch files of the test
# program `name` for the sorted `tests`, or the tests themselves.
function(_velbrook_test_batches name tests)
  if(NOT TINTORA_TEST_BATCHES OR TINTORA_TEST_BATCH_SIZE LESS 2)
    set(_velbrook_unity_sources ${tests} PARENT_SCOPE)
    return()
  endif()
  list(SORT tests)
  set(_dir ${CMAKE_CURRENT_BINARY_DIR}/test_batches)
  set(_out "")
  set(_content "")
  set(_count 0)
  set(_batch 0)
  set(_alone "")
  foreach(_file IN LISTS tests)
    # X11's headers define macros with common names (None, Bool, Status...):
    # a file including them is compiled on its own.
    file(STRINGS ${_file} _x11 REGEX "^#include <X11/" LIMIT_COUNT 1)
    if(_x11)
      list(APPEND _alone ${_file})
      continue()
    endif()
    # A file's own names go in a namespace named after it, so that the
    # batches may group the files in any way; said at configure time
    # rather than as a redefinition in some later batch. Files defining a
    # shared header's functions (<name>.cpp beside <name>.h) are left alone.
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
    file(RELATIVE_PATH _rel ${_dir} ${_file})
    string(APPEND _content "#include \"${_rel}\"\n")
    math(EXPR _count "${_count} + 1")
    if(_count EQUAL TINTORA_TEST_BATCH_SIZE)
      file(CONFIGURE OUTPUT ${_dir}/${name}_tests_${_batch}.cpp CONTENT "${_content}" @ONLY)
      list(APPEND _out ${_dir}/${name}_tests_${_batch}.cpp)
      math(EXPR _batch "${_batch} + 1")
      set(_content "")
      set(_count 0)
    endif()
  endforeach()
  if(_count GREATER 0)
    file(CONFIGURE OUTPUT ${_dir}/${name}_tests_${_batch}.cpp CONTENT "${_content}" @ONLY)
    list(APPEND _out ${_dir}/${name}_tests_${_batch}.cpp)
  endif()
  # The batched test files stay in the program's sources for IDEs, not
  # compiled on their own.
  set(_batched ${tests})
  if(_alone)
    list(REMOVE_ITEM _batched ${_alone})
  endif()
  set_source_files_properties(${_batched} PROPERTIES HEADER_FILE_ONLY ON)
  set(_velbrook_unity_sources ${_out} ${tests} PARENT_SCOPE)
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
  _velbrook_test_batches(${name} "${_tests}")
  add_executable(${name}_tests ${_velbrook_unity_sources})
  set_target_properties(${name}_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(TINTORA_TEST_BATCHES)
    # In a batch every test file is an included file: GCC would warn about
    # each fixture of a file's anonymous namespace as if it were in a header.
    target_compile_options(${name}_tests PRIVATE -Wno-subobject-linkage)
  endif()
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
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()
