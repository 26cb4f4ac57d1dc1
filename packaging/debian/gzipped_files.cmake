# lumedra_install_gzipped(SOURCE file DESTINATION dir COMPONENT name [NAME installed-name])
# Substitutes @VARIABLES@ in SOURCE, compresses it without a timestamp (the
# way Debian wants manual pages and changelogs) and installs the result.
function(lumedra_install_gzipped)
  cmake_parse_arguments(ARG "" "SOURCE;DESTINATION;COMPONENT;NAME" "" ${ARGN})
  if(NOT ARG_NAME)
    get_filename_component(ARG_NAME ${ARG_SOURCE} NAME)
  endif()
  set(plain ${CMAKE_CURRENT_BINARY_DIR}/${ARG_COMPONENT}/${ARG_NAME})
  configure_file(${ARG_SOURCE} ${plain} @ONLY)
  add_custom_command(OUTPUT ${plain}.gz
    COMMAND gzip -9nkf ${plain}
    DEPENDS ${plain}
    COMMENT "Compressing ${ARG_COMPONENT}/${ARG_NAME}")
  string(MAKE_C_IDENTIFIER "gzip_${ARG_COMPONENT}_${ARG_NAME}" target)
  add_custom_target(${target} ALL DEPENDS ${plain}.gz)
  install(FILES ${plain}.gz DESTINATION ${ARG_DESTINATION} COMPONENT ${ARG_COMPONENT})
endfunction()

# lumedra_install_debian_docs(COMPONENT name PACKAGE deb-name README file)
# What Debian wants in /usr/share/doc/PACKAGE: copyright, changelog, README.
function(lumedra_install_debian_docs)
  cmake_parse_arguments(ARG "" "COMPONENT;PACKAGE;README" "" ${ARGN})
  set(docdir ${CMAKE_INSTALL_DATAROOTDIR}/doc/${ARG_PACKAGE})
  set(LUMEDRA_DEB_PACKAGE ${ARG_PACKAGE})
  set(LUMEDRA_DEB_VERSION ${PROJECT_VERSION}-${LUMEDRA_PACKAGE_RELEASE})
  string(TIMESTAMP LUMEDRA_CHANGELOG_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
  # A version with a Debian revision: the changelog is the Debian one.
  lumedra_install_gzipped(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/debian/changelog.in
                          DESTINATION ${docdir} COMPONENT ${ARG_COMPONENT} NAME changelog.Debian)
  configure_file(${CMAKE_CURRENT_SOURCE_DIR}/debian/copyright
                 ${CMAKE_CURRENT_BINARY_DIR}/${ARG_COMPONENT}/copyright @ONLY)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${ARG_COMPONENT}/copyright ${ARG_README}
          DESTINATION ${docdir} COMPONENT ${ARG_COMPONENT})
endfunction()
