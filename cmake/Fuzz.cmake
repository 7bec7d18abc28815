# velbrook_fuzz(<name> SOURCES <files>... DEPS <targets>... [CORPUS <dir>])
#
# A fuzz target: a source file defining
#   extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t)
# plus a seed corpus folder (default: fuzz/corpus/<name> beside the source).
#
# Normal builds (any compiler) link the target with a small replay driver
# and register a ctest "fuzz_replay.<name>" that feeds every corpus file
# through the same function once.
#
# A libFuzzer build is a separate build folder configured with clang and
# -DVELBROOK_FUZZ=ON (scripts/fuzz does that): every library is then built
# with -fsanitize=fuzzer-no-link,address,undefined and each target links
# -fsanitize=fuzzer, so it can be run for real:
#   build-fuzz/fuzz/<name> <folder>/fuzz/corpus/<name>
option(VELBROOK_FUZZ "Build libFuzzer targets (needs clang)" OFF)
if(VELBROOK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELBROOK_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# The replay driver is compiled once and linked into every target.
if(NOT VELBROOK_FUZZ)
  add_library(velbrook_fuzz_replay OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_LIST_DIR}/fuzz_replay_main.cpp)
endif()

function(velbrook_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fuzz/corpus/${name})
  endif()
  # With -DTINTORA_BUILD_TESTS=OFF the target stays out of the default build
  # (so that a folder may still refer to it) and no replay is registered.
  set(_exclude "")
  if(NOT TINTORA_BUILD_TESTS AND NOT VELBROOK_FUZZ)
    set(_exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(fuzz_${name} ${_exclude} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
  set_target_properties(fuzz_${name} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz
    OUTPUT_NAME ${name})
  if(VELBROOK_FUZZ)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  else()
    target_link_libraries(fuzz_${name} PRIVATE velbrook_fuzz_replay)
    velbrook_test_code_options(fuzz_${name})
  endif()
  if(TINTORA_BUILD_TESTS AND NOT VELBROOK_FUZZ)
    add_test(NAME fuzz_replay.${name}
             COMMAND fuzz_${name} ${F_CORPUS})
    set_tests_properties(fuzz_replay.${name} PROPERTIES TIMEOUT 300)
  endif()
endfunction()
