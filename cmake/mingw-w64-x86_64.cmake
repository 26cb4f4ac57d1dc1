# Cross-building for Windows x86-64 on Debian with MinGW-w64 (GCC, posix
# threads). Used for the Qt build itself and for the dashboard.
#
# Everything found for the target comes from the MinGW root and from the
# folders in LUMEDRA_WINDOWS_ROOTS (the cross-built Qt, header-only
# libraries): a host header or library never reaches a Windows compile.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(mingw_triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triple}-windres)
set(CMAKE_AR ${mingw_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${mingw_triple}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile projects, which read this file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES LUMEDRA_WINDOWS_ROOTS)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triple} ${LUMEDRA_WINDOWS_ROOTS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Runs the Windows programs the build makes (tests, try_run) under Wine.
find_program(LUMEDRA_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(LUMEDRA_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMEDRA_WINE})
endif()

# A cross-built Qt runs the host's moc, rcc and uic of the same version.
set(QT_HOST_PATH /usr CACHE PATH "")
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "")
