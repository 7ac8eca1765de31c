# cmake -DVERSION=a.b -DOUT=file -P version-file.cmake: the version file of the CMake
# package: a host asking for a.b finds any a.x from a.b up, and only as a 32-bit build.
include(CMakePackageConfigHelpers)
set(CMAKE_SIZEOF_VOID_P 4)
write_basic_package_version_file("${OUT}" VERSION "${VERSION}" COMPATIBILITY SameMajorVersion)
