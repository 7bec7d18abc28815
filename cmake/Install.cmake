# Install rules (cmake --install <build> [--prefix <folder>]), GNU layout:
#   bin/                       Kestrelconv, Tintora (each when it is built)
#   lib/libPassweaver.so.N     and libLinkwell.so.N (VERSION / SOVERSION from
#                              the project's version), their .so links
#   include/swathgen/passweaver.h, include/printercomm/linkwell.h
#   lib/pkgconfig/*.pc         passweaver, linkwell
#   lib/cmake/<Library>/       find_package(Passweaver), find_package(Linkwell)
#   share/tintora/             the data folder (what the build puts in bin/data)
#   share/man/man1/            manual pages
# Everything installed is relocatable: the pkg-config files and package
# configurations find their prefix from their own place, the programs find
# the libraries through $ORIGIN and the data folder beside themselves or in
# ../share/tintora (core/src/paths.cpp).
include(CMakePackageConfigHelpers)

# The programs that are deliverables; each is installed once its folder
# defines it.
foreach(_program Kestrelconv Tintora)
  if(TARGET ${_program})
    install(TARGETS ${_program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# velbrook_install_library(<target> PKG <pkg-config name> HEADER <file>
#                          DESCRIPTION <text>)
# A deliverable shared library: versioned file names, its one public header
# under include/<folder of the header>/, a pkg-config file and a CMake
# package configuration with the imported target <target>::<target>.
function(velbrook_install_library target)
  cmake_parse_arguments(L "" "PKG;HEADER;DESCRIPTION" "" ${ARGN})
  if(NOT TARGET ${target})
    return()
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP COMPONENT runtime)
  install(TARGETS ${target}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_ONLY COMPONENT development)
  # include/<folder>/<header>, as the sources include it.
  get_filename_component(_dir ${L_HEADER} DIRECTORY)
  get_filename_component(_folder ${_dir} NAME)
  install(FILES ${CMAKE_SOURCE_DIR}/${L_HEADER}
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/${_folder} COMPONENT development)

  set(VELBROOK_PKG_NAME ${L_PKG})
  set(VELBROOK_PKG_LIBRARY ${target})
  set(VELBROOK_PKG_DESCRIPTION "${L_DESCRIPTION}")
  file(RELATIVE_PATH VELBROOK_PC_TO_PREFIX
       ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
  string(REGEX REPLACE "/$" "" VELBROOK_PC_TO_PREFIX "${VELBROOK_PC_TO_PREFIX}")
  set(_out ${CMAKE_BINARY_DIR}/install-files/${target})
  configure_file(${CMAKE_SOURCE_DIR}/cmake/package.pc.in ${_out}/${L_PKG}.pc @ONLY)
  install(FILES ${_out}/${L_PKG}.pc
          DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT development)

  set(VELBROOK_PKG_SONAME lib${target}.so.${PROJECT_VERSION_MAJOR})
  set(VELBROOK_PKG_LIBFILE ${CMAKE_INSTALL_LIBDIR}/lib${target}.so.${PROJECT_VERSION})
  set(_cmakedir ${CMAKE_INSTALL_LIBDIR}/cmake/${target})
  configure_package_config_file(${CMAKE_SOURCE_DIR}/cmake/PackageConfig.cmake.in
    ${_out}/${target}Config.cmake
    INSTALL_DESTINATION ${_cmakedir}
    PATH_VARS VELBROOK_PKG_LIBFILE CMAKE_INSTALL_INCLUDEDIR)
  write_basic_package_version_file(${_out}/${target}ConfigVersion.cmake
    VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
  install(FILES ${_out}/${target}Config.cmake ${_out}/${target}ConfigVersion.cmake
          DESTINATION ${_cmakedir} COMPONENT development)
endfunction()

velbrook_install_library(Passweaver PKG passweaver
  HEADER swathgen/include/swathgen/passweaver.h
  DESCRIPTION "Swath generator: a head-image job file to the printer's record stream")
velbrook_install_library(Linkwell PKG linkwell
  HEADER printercomm/include/printercomm/linkwell.h
  DESCRIPTION "Printer communication: search, connection and framed commands over TCP and USB")

# The data folder: everything the build puts beside the programs in
# bin/data (threshold arrays and whatever a folder adds there).
install(DIRECTORY ${CMAKE_BINARY_DIR}/bin/data/
        DESTINATION ${CMAKE_INSTALL_DATADIR}/tintora COMPONENT runtime)

# Manual pages: <folder>/man/<name>.<section>.in of every folder, filled in
# with the version.
file(GLOB _velbrook_man_pages CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/*/man/*.[1-8].in)
foreach(_page IN LISTS _velbrook_man_pages)
  get_filename_component(_name ${_page} NAME)
  string(REGEX REPLACE "\\.in$" "" _name ${_name})
  string(REGEX REPLACE ".*\\.([1-8])$" "\\1" _section ${_name})
  configure_file(${_page} ${CMAKE_BINARY_DIR}/man/${_name} @ONLY)
  install(FILES ${CMAKE_BINARY_DIR}/man/${_name}
          DESTINATION ${CMAKE_INSTALL_MANDIR}/man${_section} COMPONENT runtime)
endforeach()

# The installed tree, checked: a copy installed into a temporary prefix, a
# consumer of each library built with pkg-config and one with find_package
# against that copy alone, and the installed programs and data.
if(TINTORA_BUILD_TESTS AND NOT SANITIZE AND NOT VELBROOK_FUZZ)
  add_test(NAME install.consumers
           COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/install_test.sh
                   ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} ${CMAKE_CXX_COMPILER})
  set_tests_properties(install.consumers PROPERTIES TIMEOUT 300)
endif()
file(WRITE ${CMAKE_BINARY_DIR}/install-files/version "${PROJECT_VERSION}")

# The installed programs find the data folder from their own folder.
file(RELATIVE_PATH _velbrook_bin_to_data ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/tintora)
if(TARGET core)
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/core/src/paths.cpp DIRECTORY ${CMAKE_SOURCE_DIR}/core
               APPEND PROPERTY COMPILE_DEFINITIONS TINTORA_DATA_FROM_BINDIR="${_velbrook_bin_to_data}")
endif()

# tintora_data: everything the programs read from their data folder, made by
# the folders' utility targets named <something>_data (scripts/run builds it
# with the program).
function(_velbrook_collect_data_targets dir out)
  get_property(_targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  set(_found "")
  foreach(t IN LISTS _targets)
    if(t MATCHES "_data$" AND NOT t STREQUAL "tintora_data")
      list(APPEND _found ${t})
    endif()
  endforeach()
  get_property(_subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS _subdirs)
    _velbrook_collect_data_targets(${sub} _more)
    list(APPEND _found ${_more})
  endforeach()
  set(${out} ${_found} PARENT_SCOPE)
endfunction()
_velbrook_collect_data_targets(${CMAKE_SOURCE_DIR} _velbrook_data_targets)
add_custom_target(tintora_data)
if(_velbrook_data_targets)
  add_dependencies(tintora_data ${_velbrook_data_targets})
endif()

# The README's quick start, run as written in a build folder of its own.
if(TINTORA_BUILD_TESTS AND NOT SANITIZE AND NOT VELBROOK_FUZZ)
  add_test(NAME readme.quick_start
           COMMAND bash ${CMAKE_SOURCE_DIR}/cmake/tests/quick_start_test.sh ${CMAKE_SOURCE_DIR})
  set_tests_properties(readme.quick_start PROPERTIES TIMEOUT 1200 RUN_SERIAL FALSE)
endif()
