# Cross-compiles for 64-bit Windows with clang and lld, against the same
# mingw-w64 headers and runtime and GCC's libstdc++ for mingw as the GCC
# build. clang does not recognise Debian's "12-posix" folder of that GCC, so
# its include and library folders are named here; with the sysroot set,
# clang adds no C++ folder of its own (and none of the Linux machine).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(KELVORA_CLANG_VERSION 14 CACHE STRING "Version suffix of clang and lld")
set(KELVORA_MINGW_GCC_DIR /usr/lib/gcc/${TOOLCHAIN_PREFIX}/12-posix CACHE PATH "GCC's mingw folder: libstdc++")

set(CMAKE_C_COMPILER   clang-${KELVORA_CLANG_VERSION})
set(CMAKE_CXX_COMPILER clang++-${KELVORA_CLANG_VERSION})
set(CMAKE_C_COMPILER_TARGET   ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_OBJDUMP      ${TOOLCHAIN_PREFIX}-objdump)
set(CMAKE_SYSROOT      /usr/${TOOLCHAIN_PREFIX})

set(KELVORA_CXX_INCLUDES
  "-isystem ${KELVORA_MINGW_GCC_DIR}/include/c++"
  "-isystem ${KELVORA_MINGW_GCC_DIR}/include/c++/${TOOLCHAIN_PREFIX}"
  "-isystem ${KELVORA_MINGW_GCC_DIR}/include/c++/backward")
list(JOIN KELVORA_CXX_INCLUDES " " KELVORA_CXX_INCLUDES)
set(CMAKE_CXX_FLAGS_INIT "${KELVORA_CXX_INCLUDES}")

# lld, GCC's folder for libstdc++, libgcc and libgcc_eh, and -pthread so that
# winpthreads follows libstdc++ on the link line.
set(KELVORA_LINK_FLAGS "-fuse-ld=lld-${KELVORA_CLANG_VERSION} -L${KELVORA_MINGW_GCC_DIR} -pthread")
set(CMAKE_EXE_LINKER_FLAGS_INIT    "${KELVORA_LINK_FLAGS}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${KELVORA_LINK_FLAGS}")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "${KELVORA_LINK_FLAGS}")

set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
