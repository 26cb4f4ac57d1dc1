# Two Debian packages from one build, one per install component.
set(CPACK_GENERATOR DEB)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL)
if(LUMEDRA_BUILD_DASHBOARD)
  list(APPEND CPACK_COMPONENTS_ALL dashboard)
endif()
if(LUMEDRA_BUILD_SERVICE)
  list(APPEND CPACK_COMPONENTS_ALL service)
endif()

set(CPACK_PACKAGE_NAME lumedra)
set(CPACK_PACKAGE_VENDOR Virento)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE ${LUMEDRA_PACKAGE_RELEASE})
set(CPACK_PACKAGE_CONTACT ${LUMEDRA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${LUMEDRA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps finds the libraries each program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_DASHBOARD_PACKAGE_NAME lumedra)
set(CPACK_DEBIAN_DASHBOARD_PACKAGE_SECTION misc)
# Qt's TLS plugin loads OpenSSL at run time, so dpkg-shlibdeps cannot see it.
set(CPACK_DEBIAN_DASHBOARD_PACKAGE_DEPENDS "libssl3")
set(CPACK_DEBIAN_DASHBOARD_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_DASHBOARD_DESCRIPTION [=[desktop dashboard of delivery operators' points
Lumedra shows, for every delivery operator of one branch, a bar of the
points earned so far and the points still expected, coloured by the
branch's three goal levels, and lets the branch's goals be edited.
.
It reads its data from the delivery-points service over HTTPS; the
service's addresses are fixed when the package is built.]=])

set(CPACK_DEBIAN_SERVICE_PACKAGE_NAME lumedra-service)
set(CPACK_DEBIAN_SERVICE_PACKAGE_SECTION net)
# libdate-tz reads the zones from the system's tzdata at run time, which
# dpkg-shlibdeps cannot see.
set(CPACK_DEBIAN_SERVICE_PACKAGE_DEPENDS
    "systemd | systemd-standalone-sysusers, init-system-helpers (>= 1.54~), tzdata")
set(CPACK_DEBIAN_SERVICE_DESCRIPTION [=[delivery-points service for the Lumedra dashboard
lumedra-service answers the Lumedra dashboard's requests over HTTPS with
JSON: the branches, their operators' points and their goal levels, and
saves new goals. Its data lives in SQLite files or in a PostgreSQL
database; several instances may share one PostgreSQL database behind a
load balancer.
.
The package runs it as a systemd service under its own user, listening
on loopback only, once a certificate is placed in /etc/lumedra/tls.]=])

# Files under /etc are the administrator's: dpkg keeps their edits.
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/service/conffiles
     "${CMAKE_INSTALL_FULL_SYSCONFDIR}/lumedra/service.json\n"
     "${CMAKE_INSTALL_FULL_SYSCONFDIR}/logrotate.d/lumedra-service\n")
set(CPACK_DEBIAN_SERVICE_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_SOURCE_DIR}/service/debian/postinst
    ${CMAKE_CURRENT_SOURCE_DIR}/service/debian/prerm
    ${CMAKE_CURRENT_SOURCE_DIR}/service/debian/postrm
    ${CMAKE_CURRENT_BINARY_DIR}/service/conffiles)
