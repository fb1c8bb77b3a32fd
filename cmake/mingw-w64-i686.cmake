# Cross build for 32-bit Windows with Debian's mingw-w64 toolchain (the POSIX-threads
# variant: the stand-in kernel's lock and the thread test use std::mutex and std::thread):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake
# Tests run through Wine (cmake/wine-run.sh), in a Wine prefix inside the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(JBIG_CROSS_TRIPLET i686-w64-mingw32)
# Every program the build makes runs through Wine, test discovery included.
set(JBIG_CROSS_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
