# Cross-builds 64-bit Windows programs with Debian's MinGW-w64 (the -posix compilers: the -win32
# ones have no std::thread or std::mutex). Libraries come from the prefix scripts/windows-deps
# builds; test programs run under wine through scripts/wine-run.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# The prefix: given, or the one scripts/windows-deps last completed for this checkout.
if(NOT MARLOCH_WIN_DEPS)
  set(MARLOCH_WIN_DEPS ${CMAKE_CURRENT_LIST_DIR}/../build/win-deps-current)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MARLOCH_WIN_DEPS)

set(CMAKE_FIND_ROOT_PATH ${MARLOCH_WIN_DEPS} /usr/${triple})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Static programs need no MinGW DLLs beside them. A static libstdc++ of C++23 defines
# type_info::operator== a second time.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run)
