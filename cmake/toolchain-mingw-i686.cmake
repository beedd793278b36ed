# Cross build of the shipped module: a 32-bit Windows DLL, with Debian's
# MinGW-w64 i686 compilers (package g++-mingw-w64-i686).
#
# The compilers are the posix-thread variants: GoogleTest needs std::mutex,
# which the win32-thread variants lack. Their winpthread runtime is linked
# statically like the C and C++ runtimes, so no DLL of it is ever needed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(VELTRANE_MINGW_TRIPLET i686-w64-mingw32)
find_program(CMAKE_C_COMPILER NAMES ${VELTRANE_MINGW_TRIPLET}-gcc-posix ${VELTRANE_MINGW_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VELTRANE_MINGW_TRIPLET}-g++-posix ${VELTRANE_MINGW_TRIPLET}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VELTRANE_MINGW_TRIPLET}-windres)
# The tests read the DLL's export and import tables with this.
find_program(VELTRANE_MINGW_OBJDUMP NAMES ${VELTRANE_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VELTRANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program and the DLL built here need a CPU with SSE2 (every x86 CPU that
# current Windows versions run on), for two platform facts:
#  - Floating-point arithmetic runs in SSE2 registers (-msse2 -mfpmath=sse),
#    in float and double exactly as on x86-64, instead of on the x87 unit, the
#    i686 default, whose registers carry 64-bit significands whatever a value's
#    type: results then depend on the precision the host left set, and
#    rounding them to their types through memory (-ffloat-store) made the DLL
#    four to seven times slower than the x86-64 build. The x87 control word is
#    still saved and loaded, with its SSE companion (filter/shared/fp_control.h).
#  - A 32-bit Windows caller guarantees only 4-byte stack alignment: every
#    function realigns its frame when it needs more than 4 bytes
#    (-mstackrealign), so a host may call the entries with any stack. GCC for
#    this target does so by default; the flag keeps it so whatever the default.
set(VELTRANE_WINDOWS_CPU_FLAGS "-msse2 -mfpmath=sse -mstackrealign")
set(CMAKE_C_FLAGS_INIT "${VELTRANE_WINDOWS_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${VELTRANE_WINDOWS_CPU_FLAGS}")

# Programs (our host's tests) carry their C and C++ runtimes inside, so that they
# run under Wine with nothing but the system DLLs; the module links the same way
# (filter/CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The programs built here run under Wine, for CTest and test discovery alike,
# through wine-run.sh (which runs a program again when Wine itself crashes),
# where drive Z: is the build machine's file system: a path of the build
# machine that a program must open reads as ${VELTRANE_RUN_PATH_PREFIX}<path>.
find_program(VELTRANE_WINE wine)
if(VELTRANE_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
endif()
set(VELTRANE_RUN_PATH_PREFIX "Z:")
