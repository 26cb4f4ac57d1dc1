# The service on Linux: the program, its systemd unit and user, the packaged
# configuration, log rotation, manual page and Debian documents (package
# "lumedra-service").
set(LUMEDRA_SYSTEMD_UNIT_DIR "/lib/systemd/system" CACHE PATH
    "Where systemd system units are installed (Debian 12: /lib/systemd/system)")

install(TARGETS lumedra-service RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR} COMPONENT service)
install(FILES service/lumedra-service.service
        DESTINATION ${LUMEDRA_SYSTEMD_UNIT_DIR} COMPONENT service)
install(FILES service/lumedra.sysusers RENAME lumedra.conf
        DESTINATION lib/sysusers.d COMPONENT service)
install(FILES service/service.json
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/lumedra COMPONENT service)
install(FILES service/lumedra-service.logrotate RENAME lumedra-service
        DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d COMPONENT service)
lumedra_install_gzipped(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/service/lumedra-service.8
                        DESTINATION ${CMAKE_INSTALL_MANDIR}/man8 COMPONENT service)
lumedra_install_debian_docs(COMPONENT service PACKAGE lumedra-service
                            README ${PROJECT_SOURCE_DIR}/server/README.md)
