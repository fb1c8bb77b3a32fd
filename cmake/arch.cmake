# The machine the build is for (JBIG_ARCH) and the compiler and linker flags that it
# takes. They belong to the build: a user's CMAKE_C_FLAGS, CMAKE_CXX_FLAGS, CFLAGS or
# CXXFLAGS come on top of them and never replace them.
#   native  (the default, also when JBIG_ARCH is empty) the machine the compiler builds
#           for, with no flag of the build's own: the codec core, the library, jbigtool
#           over the library and the tests that need neither the module nor the kernel.
#           A cross build says its machine in an ordinary CMake toolchain file
#           (cmake/*-linux-gnu*.cmake, cmake/mingw-w64-x86_64.cmake).
#   x86     the toolkit's module build: the module, the stand-in kernel and their host
#           exchange records of a 32-bit wire format (4-byte pointers at fixed
#           offsets), so everything is built for 32-bit x86, the library and the codec
#           too: -m32 with the native compiler (a toolchain file's compiler, such as
#           mingw-w64's i686 one, is 32-bit x86 already). Floating point goes through
#           SSE2 rather than the x87 unit, so that float and double results are rounded
#           exactly as written (the layer choice compares a single-precision quotient
#           with 0.05).
#   x86_64  the older name of native on an x86-64 machine (checked to be 64-bit).
#
# Included twice from the top CMakeLists.txt. Before project(), so that project()'s
# compiler checks (pointer size, library folders: the install folders and the
# package's version check follow them) see the flags, through variables that live
# only while project() runs (the top file sets CMP0126 so that project()'s set() to
# the cache keeps them, even when -DCMAKE_CXX_FLAGS=... came without a type). Then
# after project(), to give them to every target and every configuration check
# (check_*_source_compiles and the like).

if(NOT PROJECT_NAME)
  set(JBIG_ARCH "" CACHE STRING "Machine to build for: native (the default: the compiler's own) or x86 (the toolkit's 32-bit module build)")
  set_property(CACHE JBIG_ARCH PROPERTY STRINGS native x86)
  if(JBIG_ARCH STREQUAL "" OR JBIG_ARCH STREQUAL "native" OR JBIG_ARCH STREQUAL "x86_64")
    set(JBIG_ARCH_COMPILE_OPTIONS)
    set(JBIG_ARCH_LINK_OPTIONS)
    if(JBIG_ARCH STREQUAL "x86_64")
      set(JBIG_ARCH_POINTER_SIZE 8)
    else()
      set(JBIG_ARCH_POINTER_SIZE "")
    endif()
    set(JBIG_ARCH_MODULE OFF)
  elseif(JBIG_ARCH STREQUAL "x86")
    if(CMAKE_TOOLCHAIN_FILE)
      set(JBIG_ARCH_COMPILE_OPTIONS -msse2 -mfpmath=sse)
      set(JBIG_ARCH_LINK_OPTIONS)
    else()
      set(JBIG_ARCH_COMPILE_OPTIONS -m32 -msse2 -mfpmath=sse)
      set(JBIG_ARCH_LINK_OPTIONS -m32)
    endif()
    set(JBIG_ARCH_POINTER_SIZE 4)
    set(JBIG_ARCH_MODULE ON)
  else()
    message(FATAL_ERROR "JBIG_ARCH is '${JBIG_ARCH}': native (or empty) or x86")
  endif()

  list(JOIN JBIG_ARCH_COMPILE_OPTIONS " " arch_flags)
  foreach(lang C CXX)
    if(DEFINED CACHE{CMAKE_${lang}_FLAGS})
      set(CMAKE_${lang}_FLAGS "${arch_flags} $CACHE{CMAKE_${lang}_FLAGS}")
    else()
      set(CMAKE_${lang}_FLAGS "${arch_flags} $ENV{${lang}FLAGS}")
    endif()
  endforeach()
  unset(arch_flags)
  return()
endif()

# After project(): the user's flags alone in CMAKE_<LANG>_FLAGS again, the build's own as
# options of every target (C and C++ only: the Windows resource compiler takes none).
foreach(lang C CXX)
  unset(CMAKE_${lang}_FLAGS)
endforeach()
if(JBIG_ARCH_POINTER_SIZE AND NOT CMAKE_SIZEOF_VOID_P EQUAL JBIG_ARCH_POINTER_SIZE)
  message(FATAL_ERROR "JBIG_ARCH=${JBIG_ARCH} wants ${JBIG_ARCH_POINTER_SIZE}-byte pointers, but the compiler checks "
                      "of this folder found ${CMAKE_SIZEOF_VOID_P}: a build folder keeps the machine it was first "
                      "configured for, so configure another folder for another JBIG_ARCH")
endif()
# A native 32-bit Linux machine (armhf, i386): files and folders through the 64-bit
# calls, so that files above 2 GiB open and a folder whose entries carry 64-bit
# positions (ext4's, under a 64-bit kernel or qemu-user) can be read. The module's build
# keeps its flags as they are.
if(NOT WIN32 AND NOT JBIG_ARCH_MODULE AND CMAKE_SIZEOF_VOID_P EQUAL 4)
  add_compile_definitions(_FILE_OFFSET_BITS=64)
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${JBIG_ARCH_COMPILE_OPTIONS}>")
add_link_options(${JBIG_ARCH_LINK_OPTIONS})
list(JOIN JBIG_ARCH_COMPILE_OPTIONS " " CMAKE_REQUIRED_FLAGS)
set(CMAKE_REQUIRED_LINK_OPTIONS ${JBIG_ARCH_LINK_OPTIONS})
