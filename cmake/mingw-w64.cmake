# Cross-compiles for 64-bit Windows with Debian's mingw-w64. The -posix compilers carry
# winpthreads, which std::thread and std::mutex need; the -win32 ones lack them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(NDF_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${NDF_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${NDF_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${NDF_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${NDF_MINGW_TRIPLE})
# The static Qt, curl and SQLite that scripts/build-windows builds, and zxcvbn-c in a cache
# of its own, when it passes them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES NDF_MINGW_PREFIX NDF_ZXCVBN_PREFIX)
if(NDF_MINGW_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${NDF_MINGW_PREFIX})
endif()
if(NDF_ZXCVBN_PREFIX)
  list(APPEND CMAKE_FIND_ROOT_PATH ${NDF_ZXCVBN_PREFIX})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static runtime: the executables run under Wine without the mingw DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Test executables and gtest discovery go through Wine.
find_program(NDF_WINE NAMES wine wine64)
if(NDF_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${NDF_WINE})
endif()
