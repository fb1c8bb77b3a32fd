# Cross build for armhf Linux with Debian's cross compiler (g++-arm-linux-gnueabihf), its programs and
# tests run through qemu-user:
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(JBIG_CROSS_TRIPLET arm-linux-gnueabihf)
# The target's C library and loader come from the cross compiler's folder.
set(JBIG_CROSS_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
