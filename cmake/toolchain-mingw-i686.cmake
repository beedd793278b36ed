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

# Floating point stays on the x87 unit, the i686 default: no -msse/-mfpmath=sse
# anywhere, so the control words the module saves and loads govern all of its
# arithmetic.

# Programs (our host's tests) carry their C and C++ runtimes inside, so that they
# run under Wine with nothing but the system DLLs; the module links the same way
# (filter/CMakeLists.txt).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
