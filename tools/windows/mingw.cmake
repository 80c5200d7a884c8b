# Cross-compiling for Windows with Debian's MinGW-w64, posix thread model; the
# including file sets VELDRA_MINGW_ARCH (x86_64 or i686).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${VELDRA_MINGW_ARCH})
set(CMAKE_C_COMPILER ${VELDRA_MINGW_ARCH}-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELDRA_MINGW_ARCH}-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER ${VELDRA_MINGW_ARCH}-w64-mingw32-windres)
# The libraries built for Windows (build_deps.sh) are found under the roots the
# caller lists in VELDRA_WINDOWS_ROOTS, never on the build machine itself.
set(CMAKE_FIND_ROOT_PATH /usr/${VELDRA_MINGW_ARCH}-w64-mingw32 ${VELDRA_WINDOWS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Tests and helper programs of the build run under Wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# pkg-config reads only the Windows roots' .pc files: the build machine's own
# (Clipper's, for one) describe Linux libraries.
set(_veldra_pc_dirs "")
foreach(_root IN LISTS VELDRA_WINDOWS_ROOTS)
  list(APPEND _veldra_pc_dirs ${_root}/lib/pkgconfig ${_root}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" _veldra_pc_dirs "${_veldra_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_veldra_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")
