# The project's version (project(VERSION ...)) for the code: the generated
# header "tintora_version.h", reachable from every target, defines
#   TINTORA_VERSION        "MAJOR.MINOR.PATCH"
#   TINTORA_VERSION_MAJOR, TINTORA_VERSION_MINOR, TINTORA_VERSION_PATCH
#   TINTORA_BUILD_NUMBER   the build (the fourth number), and as text
#                          TINTORA_BUILD_NUMBER_TEXT
# The shared libraries' VERSION and SOVERSION, the pkg-config files, the
# CMake package versions and the manual pages take it from the same place.
set(VELBROOK_GENERATED_INCLUDE ${CMAKE_BINARY_DIR}/generated/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/tintora_version.h.in
               ${VELBROOK_GENERATED_INCLUDE}/tintora_version.h @ONLY)
include_directories(${VELBROOK_GENERATED_INCLUDE})
