# Cross build for 64-bit Windows with Debian's MinGW-w64 GCC (g++-mingw-w64-x86-64-posix).
#
# Programs are linked statically (no libstdc++, libgcc or winpthread DLL beside them) and run
# under Wine when CMake or CTest needs to run them. The dependencies built for this toolchain
# (pugixml, GoogleTest) are looked for in TRADULO_WINDOWS_DEPS, which scripts/windows-deps.sh
# fills: build/windows-deps/prefix unless told otherwise.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TRADULO_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TRADULO_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRADULO_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TRADULO_MINGW_TRIPLET}-windres)

get_filename_component(_TraduloRoot "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)
if(NOT TRADULO_WINDOWS_DEPS)
  if(DEFINED ENV{TRADULO_WINDOWS_DEPS})
    set(TRADULO_WINDOWS_DEPS "$ENV{TRADULO_WINDOWS_DEPS}")
  else()
    set(TRADULO_WINDOWS_DEPS "${_TraduloRoot}/build/windows-deps/prefix")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRADULO_WINDOWS_DEPS)

set(CMAKE_FIND_ROOT_PATH "/usr/${TRADULO_MINGW_TRIPLET}" "${TRADULO_WINDOWS_DEPS}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One self-contained .exe: the C++ runtime, libgcc and winpthread linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
# Released programs without their symbol tables: half the size.
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")

# CTest, and test discovery, run the programs through Wine in the project's own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR "${_TraduloRoot}/scripts/wine-run.sh")
