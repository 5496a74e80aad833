# Cross build for the console: aarch64 Linux with Debian's cross compiler and
# the arm64 multiarch development packages (scripts/deps-console.sh installs
# both). Programs built with it run on this machine under qemu-user.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(VEK_CROSS_TRIPLET aarch64-linux-gnu)

set(CMAKE_C_COMPILER ${VEK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${VEK_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VEK_CROSS_TRIPLET})

# Libraries, headers and CMake packages of the target only; build tools of the host.
set(CMAKE_FIND_ROOT_PATH /usr/${VEK_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Keep host packages out of find_package: only the target's library folder.
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# pkg-config answers for the target's .pc files.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VEK_CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# Tests and helpers built here run through the user-mode emulator. It loads
# the arm64 libc of the multiarch packages (/lib/ld-linux-aarch64.so.1); with
# the cross toolchain's copy (-L /usr/aarch64-linux-gnu) threads never start.
find_program(VEK_QEMU NAMES qemu-aarch64-static qemu-aarch64)
if(VEK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEK_QEMU})
endif()
