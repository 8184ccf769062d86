# SPDX-License-Identifier: MIT
#
# A build for another Debian architecture, by Debian's cross compiler and
# its C and C++ libraries for the target (in /usr/TRIPLET), with the tests
# run through an emulator:
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/debian-cross.cmake \
#     -DINLINE5_TRIPLET=aarch64-linux-gnu
# INLINE5_TRIPLET     the target's GNU triplet, as Debian names its cross
#                     packages' folders (aarch64-linux-gnu, i686-linux-gnu...)
# INLINE5_CROSS_CXX   the compiler, if not TRIPLET-g++-12 on PATH (the C
#                     compiler, for GoogleTest, is the gcc beside it)
# INLINE5_GTEST       the prefix of GoogleTest built for the target
# The emulator is qemu-user's for the target, which finds the target's
# libraries in /usr/TRIPLET; for i686, which the processor runs itself, it
# is the target's own dynamic loader from there, told where its libraries
# are. Either way no binfmt_misc handler is needed.
cmake_minimum_required(VERSION 3.20)

set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES INLINE5_TRIPLET INLINE5_CROSS_CXX
                                         INLINE5_GTEST)
if(NOT INLINE5_TRIPLET)
  message(FATAL_ERROR "debian-cross.cmake: set INLINE5_TRIPLET, the target's "
    "GNU triplet (aarch64-linux-gnu, arm-linux-gnueabihf, ...)")
endif()
set(sysroot "/usr/${INLINE5_TRIPLET}")
if(NOT IS_DIRECTORY "${sysroot}/lib")
  message(FATAL_ERROR "debian-cross.cmake: ${sysroot}/lib is missing: "
    "Debian's cross C library for ${INLINE5_TRIPLET} is not installed")
endif()

string(REGEX REPLACE "-.*" "" processor "${INLINE5_TRIPLET}")
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR "${processor}")
if(INLINE5_CROSS_CXX)
  set(CMAKE_CXX_COMPILER "${INLINE5_CROSS_CXX}")
else()
  set(CMAKE_CXX_COMPILER "${INLINE5_TRIPLET}-g++-12")
endif()
# The C compiler beside it, for GoogleTest's build.
string(REGEX REPLACE "g[+][+](-[0-9]+)?$" "gcc\\1" CMAKE_C_COMPILER
  "${CMAKE_CXX_COMPILER}")

# What is found for the target is the target's: its libraries, headers and
# packages (GoogleTest) from its folders, programs from the build machine.
set(CMAKE_FIND_ROOT_PATH "${sysroot}")
if(INLINE5_GTEST)
  list(APPEND CMAKE_FIND_ROOT_PATH "${INLINE5_GTEST}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(processor STREQUAL "i686")
  set(CMAKE_CROSSCOMPILING_EMULATOR
      "${sysroot}/lib/ld-linux.so.2" --library-path "${sysroot}/lib")
else()
  set(qemu_names aarch64=aarch64 arm=arm mips64el=mips64el mipsel=mipsel
                 powerpc64le=ppc64le s390x=s390x riscv64=riscv64)
  set(qemu)
  foreach(pair IN LISTS qemu_names)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 name)
    list(GET pair 1 emulator)
    if(name STREQUAL processor)
      set(qemu "qemu-${emulator}")
    endif()
  endforeach()
  if(NOT qemu)
    message(FATAL_ERROR "debian-cross.cmake: no qemu-user emulator known "
      "for ${processor}")
  endif()
  find_program(INLINE5_QEMU "${qemu}")
  if(NOT INLINE5_QEMU)
    message(FATAL_ERROR "debian-cross.cmake: ${qemu} is missing: it is in "
      "Debian's package qemu-user")
  endif()
  set(CMAKE_CROSSCOMPILING_EMULATOR "${INLINE5_QEMU}" -L "${sysroot}")
endif()
# The emulator that the tests run the program under test through
# (tests/CMakeLists.txt). Debian's ppc64el kernels have pages of 64 KiB: so
# has the program's emulated system, whatever the build machine's are.
# (qemu-ppc64le 7.2 runs the tests themselves, a larger program, into a
# segmentation fault with them.)
set(INLINE5_PROGRAM_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR})
if(processor STREQUAL "powerpc64le")
  list(APPEND INLINE5_PROGRAM_EMULATOR -p 65536)
endif()
