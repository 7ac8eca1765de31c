# Cross build for 32-bit Windows with MinGW-w64's POSIX-threads compilers (the
# win32-threads variant lacks std::mutex, which GoogleTest needs).  Tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER i686-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER i686-w64-mingw32-windres)

# DAVORA_DEPS_PREFIX: where tools/build-codec-libs.sh put the cross-built codec libraries.
set(CMAKE_FIND_ROOT_PATH /usr/i686-w64-mingw32 ${DAVORA_DEPS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW runtime DLLs beside the products: everything is linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -Wl,--enable-stdcall-fixup")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -Wl,--enable-stdcall-fixup")

find_program(DAVORA_WINE wine)
if(DAVORA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${DAVORA_WINE})
endif()
