# Threshold arrays of the program: generated at build time by a small tool
# (tools/make_halftones.cpp, see data/README.md) into the data folder beside
# the programs.
add_executable(make_halftones tools/make_halftones.cpp
               src/halftone/blue_noise.cpp src/halftone/threshold_writer.cpp)
target_include_directories(make_halftones PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/include)
target_link_libraries(make_halftones PRIVATE Boost::headers)
set_target_properties(make_halftones PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/tools)
set(VELBROOK_HALFTONES ${CMAKE_BINARY_DIR}/bin/data/halftones.data)
add_custom_command(
  OUTPUT ${VELBROOK_HALFTONES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/bin/data
  COMMAND make_halftones ${VELBROOK_HALFTONES} --size 128 --count 4 --seed 1
  DEPENDS make_halftones
  COMMENT "Generating the threshold arrays (halftones.data)"
  VERBATIM)
add_custom_target(halftones_data ALL DEPENDS ${VELBROOK_HALFTONES})
if(TARGET image_tests)
  add_dependencies(image_tests halftones_data)
endif()

velbrook_fuzz(threshold_arrays SOURCES fuzz/threshold_arrays.cpp DEPS image)
velbrook_fuzz(transfer_arrays SOURCES fuzz/transfer_arrays.cpp DEPS image)

# The screening and linearisation kernels are plain loops written for the
# vectoriser.
set_source_files_properties(src/halftone/screening.cpp src/halftone/transfer_arrays.cpp
  PROPERTIES COMPILE_OPTIONS "-O3")
