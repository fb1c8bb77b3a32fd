# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain (the POSIX-threads
# variant: the stand-in kernel's lock and the thread test use std::mutex and std::thread):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Tests run through Wine (cmake/wine-run.sh), in a Wine prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(JBIG_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${JBIG_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${JBIG_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${JBIG_MINGW_PREFIX}-windres)
set(CMAKE_OBJDUMP ${JBIG_MINGW_PREFIX}-objdump CACHE FILEPATH "objdump for PE files")

set(CMAKE_FIND_ROOT_PATH /usr/${JBIG_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program the build makes runs through Wine, test discovery included.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
