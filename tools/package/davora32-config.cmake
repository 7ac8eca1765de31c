# DAVORA32's CMake package, for 32-bit Windows hosts (MinGW-w64 or Microsoft's tools):
#   find_package(davora32 REQUIRED)
#   target_link_libraries(host PRIVATE davora32::davora32)
# gives the header folder and the import library of the compiler in use; DAVORA32.dll
# and its plug-ins (bin/) are installed beside the host's executable.
get_filename_component(_davora32_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
if(NOT TARGET davora32::davora32)
  if(MSVC)
    set(_davora32_implib "${_davora32_prefix}/lib/davora32.lib")
  else()
    set(_davora32_implib "${_davora32_prefix}/lib/libdavora32.dll.a")
  endif()
  add_library(davora32::davora32 SHARED IMPORTED)
  set_target_properties(davora32::davora32 PROPERTIES
    IMPORTED_LOCATION "${_davora32_prefix}/bin/DAVORA32.dll"
    IMPORTED_IMPLIB "${_davora32_implib}"
    INTERFACE_INCLUDE_DIRECTORIES "${_davora32_prefix}/include")
  unset(_davora32_implib)
endif()
unset(_davora32_prefix)
