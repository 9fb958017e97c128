# Cross-building for 64-bit Windows with Debian's mingw-w64, its POSIX-threads
# compilers (std::thread and std::mutex need them). Used by the `windows` preset.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PANELORA_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${PANELORA_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PANELORA_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PANELORA_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PANELORA_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, the C and C++ runtimes and winpthread too, so that the .exe
# files run under Wine (or on a Windows machine) without DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
