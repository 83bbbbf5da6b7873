# CMake toolchain for cross-building 64-bit Windows programs with Debian's MinGW-w64 (posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VEMBA_MINGW_TRIPLET x86_64-w64-mingw32)
# The -posix compilers use winpthreads, which std::thread, std::mutex and
# std::condition_variable need with GCC 12; the -win32 ones lack them.
set(CMAKE_C_COMPILER ${VEMBA_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VEMBA_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${VEMBA_MINGW_TRIPLET}-windres)
set(CMAKE_AR ${VEMBA_MINGW_TRIPLET}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${VEMBA_MINGW_TRIPLET}-ranlib CACHE FILEPATH "")

# Libraries, headers and CMake packages come only from the MinGW sysroot and from the
# prefixes given in CMAKE_PREFIX_PATH (the cached wxMSW and GoogleTest), never from the
# host's /usr; host programs (wx-config, windres) stay usable. A root path is searched
# as it is, where any other path would be looked for under each root.
set(CMAKE_FIND_ROOT_PATH /usr/${VEMBA_MINGW_TRIPLET})
foreach(prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND CMAKE_FIND_ROOT_PATH "${prefix}")
endforeach()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the GCC, C++ and winpthread runtimes in, so the .exe needs no MinGW DLL beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

# try_run() and test programs need Wine to run the cross-built executables.
find_program(VEMBA_WINE NAMES wine wine64)
if(VEMBA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VEMBA_WINE})
endif()
