# What `cmake --install` puts where (GNUInstallDirs; DESTDIR honoured), and the Debian package
# that CPack makes of it (`make deb`).
set(VELMARA_APP_ID example.velmara.Velmara)
# Installing and packaging take the programs as built: they do not build the tests and benchmarks first.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS velmara velmara-window RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
if(TARGET velmara-service)
    install(TARGETS velmara-service RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The program's own resources; the desktop integration goes where the desktop looks for it.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/ DESTINATION ${CMAKE_INSTALL_DATADIR}/velmara
        PATTERN desktop EXCLUDE)
install(DIRECTORY ${CMAKE_SOURCE_DIR}/resources/icons/hicolor DESTINATION ${CMAKE_INSTALL_DATADIR}/icons)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${VELMARA_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/${VELMARA_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velmara.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmara)
set(CPACK_PACKAGE_VENDOR "The Velmara developers")
set(CPACK_PACKAGE_CONTACT "Velmara developers <support@velmara.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal internet radio")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmara plays endless personal radio stations in a window that behaves like a handset, or in "
    "the terminal. It comes with velmara-service, a stand-in service for trying it out.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not say: the plugins that decode the streams, the condensed face every
# layout is measured in, and what opens web pages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-dejavu-extra, xdg-utils")
set(CPACK_STRIP_FILES ON)
include(CPack)
