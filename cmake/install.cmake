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
