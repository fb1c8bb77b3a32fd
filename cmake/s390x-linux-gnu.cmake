# Cross build for s390x Linux with Debian's cross compiler (g++-s390x-linux-gnu), its programs and
# tests run through qemu-user:
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(JBIG_CROSS_TRIPLET s390x-linux-gnu)
# The target's C library and loader come from the cross compiler's folder.
set(JBIG_CROSS_EMULATOR qemu-s390x -L /usr/s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
