# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the POSIX-threads
# variant), the native build for that machine: the library (jbigcodec.dll, its import
# library, the static library), jbigtool.exe over it and their tests:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run through 64-bit Wine (cmake/wine-run.sh --64), in a Wine prefix inside the
# build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(JBIG_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${JBIG_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JBIG_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${JBIG_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${JBIG_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${JBIG_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --64)
