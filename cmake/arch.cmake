# The machine the build is for (JBIG_ARCH) and the compiler and linker flags that it
# takes. They belong to the build: a user's CMAKE_C_FLAGS, CMAKE_CXX_FLAGS, CFLAGS or
# CXXFLAGS come on top of them and never replace them.
#   x86     everything: the module, the stand-in kernel and their host exchange
#           records of a 32-bit wire format (4-byte pointers at fixed offsets), so
#           this is the module's build; the library and the codec are built 32-bit too.
#           Floating point goes through SSE2 rather than the x87 unit, so that float
#           and double results are rounded exactly as written (the layer choice
#           compares a single-precision quotient with 0.05).
#   x86_64  the codec core, the library and the tests that need neither the module
#           nor the kernel, native 64-bit (SSE2 floating point is that ABI's own).
#
# Included twice from the top CMakeLists.txt. Before project(), so that project()'s
# compiler checks (pointer size, library folders: the install folders and the
# package's version check follow them) see the flags, through variables that live
# only while project() runs (the top file sets CMP0126 so that project()'s set() to
# the cache keeps them, even when -DCMAKE_CXX_FLAGS=... came without a type). Then
# after project(), to give them to every target and every configuration check
# (check_*_source_compiles and the like).

if(NOT PROJECT_NAME)
  set(JBIG_ARCH x86 CACHE STRING "Machine to build for: x86 (everything, 32-bit) or x86_64 (codec and library, 64-bit)")
  set_property(CACHE JBIG_ARCH PROPERTY STRINGS x86 x86_64)
  if(JBIG_ARCH STREQUAL "x86")
    set(JBIG_ARCH_COMPILE_OPTIONS -m32 -msse2 -mfpmath=sse)
    set(JBIG_ARCH_LINK_OPTIONS -m32)
    set(JBIG_ARCH_POINTER_SIZE 4)
  elseif(JBIG_ARCH STREQUAL "x86_64")
    # Said explicitly, whatever the compiler's own default.
    set(JBIG_ARCH_COMPILE_OPTIONS -m64)
    set(JBIG_ARCH_LINK_OPTIONS -m64)
    set(JBIG_ARCH_POINTER_SIZE 8)
  else()
    message(FATAL_ERROR "JBIG_ARCH is '${JBIG_ARCH}': x86 or x86_64")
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
if(NOT CMAKE_SIZEOF_VOID_P EQUAL JBIG_ARCH_POINTER_SIZE)
  message(FATAL_ERROR "JBIG_ARCH=${JBIG_ARCH} wants ${JBIG_ARCH_POINTER_SIZE}-byte pointers, but the compiler checks "
                      "of this folder found ${CMAKE_SIZEOF_VOID_P}: a build folder keeps the machine it was first "
                      "configured for, so configure another folder for another JBIG_ARCH")
endif()
add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:${JBIG_ARCH_COMPILE_OPTIONS}>")
add_link_options(${JBIG_ARCH_LINK_OPTIONS})
list(JOIN JBIG_ARCH_COMPILE_OPTIONS " " CMAKE_REQUIRED_FLAGS)
set(CMAKE_REQUIRED_LINK_OPTIONS ${JBIG_ARCH_LINK_OPTIONS})
