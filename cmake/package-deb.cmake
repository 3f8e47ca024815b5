# The Debian package (scripts/package-deb): what cmake --install lays out under /usr, with
# the copyright file and changelog Debian asks for, and dependencies read by dpkg-shlibdeps
# from the shared libraries the executable loads.
set(NDF_DEB_DIR ${CMAKE_BINARY_DIR}/debian)
configure_file(${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in ${NDF_DEB_DIR}/changelog @ONLY)
# gzip -n: no name or time in the header, so the same changelog gives the same bytes.
execute_process(COMMAND gzip -9nc ${NDF_DEB_DIR}/changelog
                OUTPUT_FILE ${NDF_DEB_DIR}/changelog.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/debian/copyright ${NDF_DEB_DIR}/changelog.gz
        DESTINATION ${NDF_DOC_DIR} COMPONENT deb EXCLUDE_FROM_ALL)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane-diduviz-free)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The licence text is the copyright file's reference to /usr/share/common-licenses/GPL-3.
set(CPACK_COMPONENTS_ALL Unspecified deb)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libcurl is opened at run time, so dpkg-shlibdeps cannot see it: its package's own shlibs
# line says what to depend on. CPack adds what dpkg-shlibdeps finds.
execute_process(COMMAND ${NDF_PYTHON} ${CMAKE_SOURCE_DIR}/scripts/third-party-notices
                        deb-depends ${NDF_CURL_SONAME}
                OUTPUT_VARIABLE NDF_CURL_DEPENDS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${NDF_CURL_DEPENDS}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://www.norvane-creations.fr/)
set(CPACK_PACKAGE_CONTACT "Norvane Créations <contact@norvane-creations.fr>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "boîte à outils PC en français")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Nettoyage des fichiers temporaires, vidage et réinitialisation du cache DNS,
ping, adresses locale et publique, test de débit Internet multi-serveurs,
fiche d'informations sur la machine, rapport de diagnostic et générateur de
mots de passe avec coffre local (SQLite) et export en texte.")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_OUTPUT_FILE_PREFIX ${CMAKE_BINARY_DIR}/deb)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/deb)
include(CPack)
