# The dashboard on Windows: the program, the Qt plugins it loads, every DLL
# that it and the plugins need besides Windows' own (found by CMake's
# runtime-dependency resolution in Qt's and the compiler's folders), and an
# NSIS installer with a Start-menu entry, the icon and an uninstaller.
# packaging/windows.md has the commands.
find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets Network)
target_sources(lumedra PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/lumedra.rc)
install(TARGETS lumedra RUNTIME DESTINATION . COMPONENT dashboard)

# The plugins the program loads, each into the folder beside the program
# where Qt looks for its kind: the platform, the native style, TLS through
# Schannel.
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
        LIBRARY DESTINATION platforms COMPONENT dashboard)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsVistaStylePlugin
        LIBRARY DESTINATION styles COMPONENT dashboard)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QSchannelBackendPlugin
        LIBRARY DESTINATION tls COMPONENT dashboard)

# Where the DLLs they link are found: Qt's folder and, for MinGW, the
# compiler's runtime (libstdc++, libgcc, winpthreads). A DLL found in none of
# them is Windows' own.
get_target_property(qt_core_dll Qt6::Core IMPORTED_LOCATION_RELEASE)
cmake_path(GET qt_core_dll PARENT_PATH qt_bin_dir)
set(dll_folders ${qt_bin_dir})
if(MINGW)
  foreach(runtime_dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime_dll}
                    OUTPUT_VARIABLE runtime_path OUTPUT_STRIP_TRAILING_WHITESPACE)
    cmake_path(GET runtime_path PARENT_PATH runtime_folder)
    list(APPEND dll_folders ${runtime_folder})
  endforeach()
endif()
set(plugin_files)
foreach(plugin Qt6::QWindowsIntegrationPlugin Qt6::QWindowsVistaStylePlugin Qt6::QSchannelBackendPlugin)
  list(APPEND plugin_files $<TARGET_FILE:${plugin}>)
endforeach()
set(dependency_tool)
if(CMAKE_CROSSCOMPILING)
  # On Windows CMake reads the DLLs' imports with dumpbin; here with objdump.
  set(dependency_tool "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")")
  # CMake looks a DLL up by its lower-case name, as Windows' file names are
  # case-blind; on this file system "qt6core.dll" is not Qt6Core.dll. A
  # folder of lower-case links to every DLL stands in for the real folders,
  # and what it finds is installed under the real name.
  set(dll_index ${CMAKE_CURRENT_BINARY_DIR}/windows-dlls)
  file(REMOVE_RECURSE ${dll_index})
  file(MAKE_DIRECTORY ${dll_index})
  foreach(folder IN LISTS dll_folders)
    file(GLOB folder_dlls ${folder}/*.dll)
    foreach(dll IN LISTS folder_dlls)
      cmake_path(GET dll FILENAME dll_name)
      string(TOLOWER ${dll_name} dll_name)
      if(NOT EXISTS ${dll_index}/${dll_name})
        file(CREATE_LINK ${dll} ${dll_index}/${dll_name} SYMBOLIC)
      endif()
    endforeach()
  endforeach()
  set(dll_folders ${dll_index})
endif()
install(CODE "${dependency_tool}
  file(GET_RUNTIME_DEPENDENCIES
       EXECUTABLES \"$<TARGET_FILE:lumedra>\"
       MODULES \"$<JOIN:${plugin_files},\" \">\"
       DIRECTORIES \"$<JOIN:${dll_folders},\" \">\"
       RESOLVED_DEPENDENCIES_VAR dlls
       UNRESOLVED_DEPENDENCIES_VAR windows_dlls)
  foreach(dll IN LISTS dlls)
    file(REAL_PATH \${dll} dll)
    file(INSTALL \${dll} DESTINATION \"\${CMAKE_INSTALL_PREFIX}\")
  endforeach()
  list(JOIN windows_dlls \" \" windows_dlls)
  message(STATUS \"Windows' own: \${windows_dlls}\")" COMPONENT dashboard)
if(MINGW AND CMAKE_STRIP)
  # Qt's and the compiler's DLLs carry their debug information (libstdc++
  # alone is 23 MB with it); the installed copies go without.
  install(CODE "
    file(GLOB_RECURSE binaries \"\${CMAKE_INSTALL_PREFIX}/*.dll\" \"\${CMAKE_INSTALL_PREFIX}/*.exe\")
    foreach(binary IN LISTS binaries)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug \${binary} COMMAND_ERROR_IS_FATAL ANY)
    endforeach()" COMPONENT dashboard)
endif()
if(MSVC)
  # The Visual C++ runtime beside the program: no separate redistributable.
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
  set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT dashboard)
  include(InstallRequiredSystemLibraries)
endif()

set(icon ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/icons/lumedra.ico)
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Lumedra)
set(CPACK_PACKAGE_VENDOR Virento)
# Four fields, as Windows shows a program's version (Apps, DisplayVersion).
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.${LUMEDRA_PACKAGE_RELEASE})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delivery operators' points against the branch's goals")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lumedra)
set(CPACK_PACKAGE_FILE_NAME lumedra-${CPACK_PACKAGE_VERSION}-win64-setup)
# Start menu: Lumedra\Lumedra.lnk (NSIS adds the uninstaller beside it).
set(CPACK_PACKAGE_EXECUTABLES lumedra Lumedra)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
# A 64-bit installer (an NSIS one is 32-bit unless told), for all users, into
# the 64-bit Program Files.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Lumedra)
set(CPACK_NSIS_PACKAGE_NAME Lumedra)
set(CPACK_NSIS_MUI_ICON ${icon})
set(CPACK_NSIS_MUI_UNIICON ${icon})
set(CPACK_NSIS_INSTALLED_ICON_NAME lumedra.exe)
set(CPACK_NSIS_MUI_FINISHPAGE_RUN lumedra.exe)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# One program, nothing to choose: no components page.
set(CPACK_MONOLITHIC_INSTALL ON)
set(CPACK_NSIS_CONTACT ${LUMEDRA_PACKAGE_MAINTAINER})
