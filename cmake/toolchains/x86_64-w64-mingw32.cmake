# Cross-compiles for 64-bit Windows with Debian's mingw-w64 toolchain, against
# the static libraries scripts/windows/build-deps puts in one prefix. Used by
# scripts/build-windows; by hand:
#   cmake -S . -B build-windows -G Ninja \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/x86_64-w64-mingw32.cmake \
#     -DSONAVELL_WINDOWS_PREFIX="$(scripts/windows/build-deps --print-prefix)"
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SONAVELL_WINDOWS_TRIPLE x86_64-w64-mingw32)

# The -posix compilers, by name: the default ones use win32 threads, which lack
# std::thread, std::jthread and std::mutex in GCC 12.
set(CMAKE_C_COMPILER ${SONAVELL_WINDOWS_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SONAVELL_WINDOWS_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SONAVELL_WINDOWS_TRIPLE}-windres)

# The libraries' prefix: a cache variable on the first run, the environment in
# CMake's own trial compiles (which see only the variables listed below).
if(NOT SONAVELL_WINDOWS_PREFIX AND DEFINED ENV{SONAVELL_WINDOWS_PREFIX})
  set(SONAVELL_WINDOWS_PREFIX "$ENV{SONAVELL_WINDOWS_PREFIX}")
endif()
if(NOT SONAVELL_WINDOWS_PREFIX)
  message(FATAL_ERROR "Set SONAVELL_WINDOWS_PREFIX to the libraries' prefix (scripts/windows/build-deps prints it)")
endif()
set(SONAVELL_WINDOWS_PREFIX "${SONAVELL_WINDOWS_PREFIX}" CACHE PATH "Prefix of the Windows build's static libraries")
set(ENV{SONAVELL_WINDOWS_PREFIX} "${SONAVELL_WINDOWS_PREFIX}")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SONAVELL_WINDOWS_PREFIX)

# Headers and libraries come only from the prefix and the mingw runtime;
# programs (pkg-config, nasm) from this machine.
set(CMAKE_FIND_ROOT_PATH "${SONAVELL_WINDOWS_PREFIX}" /usr/${SONAVELL_WINDOWS_TRIPLE})
set(CMAKE_PREFIX_PATH "${SONAVELL_WINDOWS_PREFIX}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries, so nothing needs a DLL beside it.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

# pkg-config reads only the prefix's files, never this machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${SONAVELL_WINDOWS_PREFIX}/lib/pkgconfig:${SONAVELL_WINDOWS_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Every library is static: their headers must not expect DLL imports.
set(CMAKE_C_FLAGS_INIT "-DCURL_STATICLIB -DU_STATIC_IMPLEMENTATION")
set(CMAKE_CXX_FLAGS_INIT "-DCURL_STATICLIB -DU_STATIC_IMPLEMENTATION")
# Whole static programs (C and C++ runtime, winpthreads included): Wine and
# Windows then need no mingw DLL beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
