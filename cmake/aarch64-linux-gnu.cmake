# Cross build for the console: aarch64 Linux with Debian's cross compiler
# (GCC 12, for C++23) against an older Debian arm64 root, so that the binary
# needs no newer glibc than the consoles' (scripts/deps-console.sh makes the
# root and prints it; VEK_SYSROOT names it). Programs built with it run on
# this machine under qemu-user with that root's loader and libc.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEK_CROSS_TRIPLET aarch64-linux-gnu)

if(NOT VEK_SYSROOT AND DEFINED ENV{VEK_SYSROOT})
  set(VEK_SYSROOT $ENV{VEK_SYSROOT})
endif()
if(NOT VEK_SYSROOT OR NOT EXISTS ${VEK_SYSROOT}/usr/include/stdio.h)
  message(FATAL_ERROR "no arm64 root: set VEK_SYSROOT (scripts/deps-console.sh makes one and prints it)")
endif()
# try_compile projects see the same root.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VEK_SYSROOT)

set(CMAKE_C_COMPILER ${VEK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEK_CROSS_TRIPLET})
set(CMAKE_SYSROOT ${VEK_SYSROOT})

# The cross compiler searches its own glibc (/usr/aarch64-linux-gnu, this
# machine's version) before any --sysroot: leave out every default include
# folder, then name GCC's own and the root's; take start files and libraries
# from the root first.
set(_gcc /usr/lib/gcc-cross/${VEK_CROSS_TRIPLET}/12)
set(_cxx /usr/${VEK_CROSS_TRIPLET}/include/c++/12)
set(_sys "-isystem ${_gcc}/include -isystem ${VEK_SYSROOT}/usr/include/${VEK_CROSS_TRIPLET} -isystem ${VEK_SYSROOT}/usr/include")
set(_lib "${VEK_SYSROOT}/usr/lib/${VEK_CROSS_TRIPLET}")
set(CMAKE_C_FLAGS_INIT "-nostdinc ${_sys}")
set(CMAKE_CXX_FLAGS_INIT "-nostdinc -isystem ${_cxx} -isystem ${_cxx}/${VEK_CROSS_TRIPLET} -isystem ${_cxx}/backward ${_sys}")
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-B${_lib} -L${_lib} -L${VEK_SYSROOT}/lib/${VEK_CROSS_TRIPLET} -Wl,-rpath-link,${_lib}")
endforeach()

# Libraries, headers and CMake packages of the root first, then packages
# built here (raylib, GoogleTest in the cache); build tools of the host.
set(CMAKE_FIND_ROOT_PATH ${VEK_SYSROOT} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Every path is tried inside the root before outside it. CMake drops ignored
# paths before placing them in the roots, so only host-only folders can go.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config answers for the root's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} ${VEK_SYSROOT}/usr/lib/${VEK_CROSS_TRIPLET}/pkgconfig:${VEK_SYSROOT}/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${VEK_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

find_program(VEK_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VEK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_QEMU} -L ${VEK_SYSROOT})
endif()
