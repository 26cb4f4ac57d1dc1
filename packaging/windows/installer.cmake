# The dashboard on Windows: the program with the Qt libraries and plugins it
# needs (windeployqt, run at install time), OpenSSL's DLLs for Qt's TLS
# backend, and an NSIS installer with a Start-menu entry, the icon and an
# uninstaller. packaging/windows.md has the commands.
set(LUMEDRA_OPENSSL_DLLS "" CACHE STRING
    "OpenSSL 3 DLLs that Qt's TLS backend loads (libssl-3-x64.dll;libcrypto-3-x64.dll), installed beside the program")
find_program(LUMEDRA_WINDEPLOYQT windeployqt HINTS "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}"
             DOC "Qt's windeployqt" REQUIRED)

target_sources(lumedra PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/windows/lumedra.rc)

# A plain build needs no OpenSSL; an installation without it could not
# reach the service, so installing stops here.
if(NOT LUMEDRA_OPENSSL_DLLS)
  install(CODE [[message(FATAL_ERROR "Set LUMEDRA_OPENSSL_DLLS to the OpenSSL 3 DLLs (see packaging/windows.md)")]]
          COMPONENT dashboard)
endif()
install(TARGETS lumedra RUNTIME DESTINATION . COMPONENT dashboard)
install(FILES ${LUMEDRA_OPENSSL_DLLS} DESTINATION . COMPONENT dashboard)
# The Visual C++ runtime DLLs beside the program: no separate redistributable.
set(CMAKE_INSTALL_SYSTEM_RUNTIME_DESTINATION .)
set(CMAKE_INSTALL_SYSTEM_RUNTIME_COMPONENT dashboard)
include(InstallRequiredSystemLibraries)
# Copies the Qt DLLs and plugins (platform, styles, TLS backends) the
# installed program loads; no translations: every text is a fixed literal.
install(CODE "
  execute_process(
    COMMAND \"${LUMEDRA_WINDEPLOYQT}\" $<IF:$<CONFIG:Debug>,--debug,--release>
            --no-translations --no-system-d3d-compiler --no-opengl-sw
            \"\${CMAKE_INSTALL_PREFIX}/$<TARGET_FILE_NAME:lumedra>\"
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR \"windeployqt failed with \${status}\")
  endif()" COMPONENT dashboard)

set(icon ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/icons/lumedra.ico)
set(CPACK_GENERATOR NSIS)
set(CPACK_PACKAGE_NAME Lumedra)
set(CPACK_PACKAGE_VENDOR Virento)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Delivery operators' points against the branch's goals")
set(CPACK_PACKAGE_INSTALL_DIRECTORY Lumedra)
set(CPACK_PACKAGE_FILE_NAME Lumedra-${PROJECT_VERSION}-win64)
# Start menu: Lumedra\Lumedra.lnk (NSIS adds the uninstaller beside it).
set(CPACK_PACKAGE_EXECUTABLES lumedra Lumedra)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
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
