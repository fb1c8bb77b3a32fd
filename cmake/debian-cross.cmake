# What the cross toolchain files share: Debian's cross compilers for one triplet, the
# libraries and headers found in the triplet's own folder, and the target's programs
# (tests included) run through an emulator. Included by a toolchain file after it sets
#   JBIG_CROSS_TRIPLET  the compilers' prefix and the folder under /usr (aarch64-linux-gnu)
#   JBIG_CROSS_EMULATOR the command that runs the target's programs
# For Windows (mingw-w64) the compilers are the POSIX-threads variant (-posix: the
# stand-in kernel's lock and the thread tests use std::mutex and std::thread), beside
# the resource compiler and the objdump that reads PE files.
if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(JBIG_CROSS_SUFFIX -posix)
  set(CMAKE_RC_COMPILER ${JBIG_CROSS_TRIPLET}-windres)
  set(CMAKE_OBJDUMP ${JBIG_CROSS_TRIPLET}-objdump CACHE FILEPATH "objdump for PE files")
else()
  set(JBIG_CROSS_SUFFIX "")
endif()
set(CMAKE_C_COMPILER ${JBIG_CROSS_TRIPLET}-gcc${JBIG_CROSS_SUFFIX})
set(CMAKE_CXX_COMPILER ${JBIG_CROSS_TRIPLET}-g++${JBIG_CROSS_SUFFIX})

set(CMAKE_FIND_ROOT_PATH /usr/${JBIG_CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${JBIG_CROSS_EMULATOR})
