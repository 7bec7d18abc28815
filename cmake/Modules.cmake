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

# velbrook_tests(<name> DEPS <targets>...)
# One test program per folder from <folder>/tests/*.cpp, registered with
# ctest test by test.
# Nothing is made with -DTINTORA_BUILD_TESTS=OFF (guard later uses of the
# target with if(TARGET <name>_tests)).
function(velbrook_tests name)
  if(NOT TINTORA_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "" "TIMEOUT" "DEPS;PROPERTIES" ${ARGN})
  file(GLOB _tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(NOT _tests)
    return()
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  add_executable(${name}_tests ${_tests})
  set_target_properties(${name}_tests PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                             ${CMAKE_SOURCE_DIR}/cmake/test_support)
  target_link_libraries(${name}_tests PRIVATE ${T_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_definitions(${name}_tests PRIVATE
    VELBROOK_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    VELBROOK_BINARY_DIR="${CMAKE_BINARY_DIR}")
  # ctest names are the test programs' own names: a parameterised case is
  # Suite.Test/<name from its name generator> (test_case_name.h), never the
  # printed bytes of its parameter, so names stay the same between builds.
  gtest_discover_tests(${name}_tests
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES TIMEOUT ${T_TIMEOUT} ${T_PROPERTIES})
endfunction()
