# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the POSIX-threads
# variant), the native build for that machine: the library (jbigcodec.dll, its import
# library, the static library), jbigtool.exe over it and their tests:
#   cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
# Tests run through 64-bit Wine (cmake/wine-run.sh --64), in a Wine prefix inside the
# build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(JBIG_CROSS_TRIPLET x86_64-w64-mingw32)
set(JBIG_CROSS_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh --64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
