# Cross build for aarch64 Linux with Debian's cross compiler (g++-aarch64-linux-gnu), its programs and
# tests run through qemu-user:
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(JBIG_CROSS_TRIPLET aarch64-linux-gnu)
# The target's C library and loader come from the cross compiler's folder.
set(JBIG_CROSS_EMULATOR qemu-aarch64 -L /usr/aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
