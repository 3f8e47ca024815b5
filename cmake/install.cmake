# Installed layout: the executable and its assets side by side under lib/, so that the
# program finds its sounds and icon beside itself, with a link in bin/, a desktop entry and
# the icon in the hicolor theme (icon themes do not read .ico).
include(GNUInstallDirs)
if(WIN32)
  # One folder: the executable with assets\ and translations\ beside it, Qt's deployment
  # layout. A static Qt needs no DLL there; a shared one gets them from windeployqt.
  install(TARGETS norvane-diduviz-free RUNTIME DESTINATION .)
  install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/sounds DESTINATION assets)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/norvane_diduviz.ico DESTINATION assets/icons)
  if(NDF_QT_FRENCH)
    install(FILES ${NDF_QT_FRENCH} DESTINATION translations)
  endif()
  # The licence and the libraries' notices beside the executable, as .txt for Notepad.
  install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
  install(FILES ${NDF_NOTICES} DESTINATION .)
  return()
endif()
set(NDF_APP_DIR ${CMAKE_INSTALL_LIBDIR}/norvane-diduviz-free)

install(TARGETS norvane-diduviz-free RUNTIME DESTINATION ${NDF_APP_DIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/assets/sounds DESTINATION ${NDF_APP_DIR}/assets)
install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/norvane_diduviz.ico
        DESTINATION ${NDF_APP_DIR}/assets/icons)

install(CODE "
  file(MAKE_DIRECTORY \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  file(CREATE_LINK \"../${NDF_APP_DIR}/norvane-diduviz-free\"
       \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/norvane-diduviz-free\"
       SYMBOLIC)
")

install(FILES ${CMAKE_SOURCE_DIR}/packaging/norvane-diduviz-free.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/icons/png/${size}x${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME norvane-diduviz-free.png)
endforeach()

# The licence and the notices of the libraries this build loads. The Debian package carries
# the licence as its copyright file instead (cmake/package-deb.cmake), hence a component.
set(NDF_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/norvane-diduviz-free)
install(FILES ${CMAKE_SOURCE_DIR}/LICENSE DESTINATION ${NDF_DOC_DIR} COMPONENT licence)
install(FILES ${NDF_NOTICES} DESTINATION ${NDF_DOC_DIR})
# The manual page, compressed as Debian's manual pages are (-n: the same bytes every time).
execute_process(COMMAND gzip -9nc ${CMAKE_SOURCE_DIR}/packaging/norvane-diduviz-free.1
                OUTPUT_FILE ${CMAKE_BINARY_DIR}/norvane-diduviz-free.1.gz COMMAND_ERROR_IS_FATAL ANY)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${CMAKE_SOURCE_DIR}/packaging/norvane-diduviz-free.1)
install(FILES ${CMAKE_BINARY_DIR}/norvane-diduviz-free.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
