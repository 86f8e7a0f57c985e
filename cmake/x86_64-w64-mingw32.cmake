# Cross build for 64-bit Windows with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix, the
# POSIX threads variant, for std::thread). The libraries come from
# scripts/mingw_libs.sh, whose prefix is ROVENDA_MINGW_PREFIX; zlib from
# libz-mingw-w64-dev. The result runs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(ROVENDA_MINGW_PREFIX "$ENV{ROVENDA_MINGW_PREFIX}" CACHE PATH
    "Where scripts/mingw_libs.sh installed the Windows libraries")
set(CMAKE_FIND_ROOT_PATH ${ROVENDA_MINGW_PREFIX} /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static libraries throughout (scripts/mingw_libs.sh builds no DLL), and the compiler's
# runtime linked in: the program is one file.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
# Windows' platform rules look for import libraries first: zlib's static one, named (the
# one library that has both here), for the program and the video module's FFmpeg.
set(ZLIB_LIBRARY /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "zlib, static")
set(pkgcfg_lib_FFMPEG_z /usr/x86_64-w64-mingw32/lib/libz.a CACHE FILEPATH "zlib, static")
# GCC 12 for mingw warns of an overlap inside std::string's own copy at -O2 (a false
# warning of the compiler's, GCC bug 105329) where the Linux build of the same code is quiet.
set(CMAKE_CXX_FLAGS_INIT "-Wno-restrict")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")
# pkg-config (FFmpeg's libraries, for the video module) looks in the prefix alone, and
# gives what a static link of them needs.
# (The compiler checks read this file again without the prefix, in this same process.)
if(ROVENDA_MINGW_PREFIX)
  set(ENV{PKG_CONFIG_LIBDIR} "${ROVENDA_MINGW_PREFIX}/lib/pkgconfig")
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_ARGN --static)
