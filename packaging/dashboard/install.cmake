# The dashboard on Linux: the program, its desktop entry, icons, AppStream
# metainfo, manual page and Debian documents (package "lumedra").
install(TARGETS lumedra RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dashboard)
install(FILES dashboard/lumedra.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT dashboard)
install(FILES dashboard/icons/lumedra.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps COMPONENT dashboard)
foreach(size 48 128 256)
  install(FILES dashboard/icons/lumedra-${size}.png RENAME lumedra.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          COMPONENT dashboard)
endforeach()
configure_file(dashboard/com.virento.Lumedra.metainfo.xml
               ${CMAKE_CURRENT_BINARY_DIR}/dashboard/com.virento.Lumedra.metainfo.xml @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/dashboard/com.virento.Lumedra.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT dashboard)
lumedra_install_gzipped(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/dashboard/lumedra.1
                        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT dashboard)
lumedra_install_debian_docs(COMPONENT dashboard PACKAGE lumedra
                            README ${PROJECT_SOURCE_DIR}/README.md)
