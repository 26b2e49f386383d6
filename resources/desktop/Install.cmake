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
if(TARGET velmara-service)
    install(FILES ${CMAKE_SOURCE_DIR}/resources/desktop/velmara-service.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    # The user unit that runs the listener's own service, where systemd's user manager looks for
    # units of the system's packages (lib/systemd/user under the prefix). Its ExecStart names the
    # installed program, so it is written when installing, with the prefix of that install.
    install(CODE "
        set(VELMARA_SERVICE_PATH \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/velmara-service\")
        configure_file(\"${CMAKE_SOURCE_DIR}/resources/desktop/velmara-service.service.in\"
                       \"${CMAKE_BINARY_DIR}/velmara-service.service\" @ONLY)")
    install(FILES ${CMAKE_BINARY_DIR}/velmara-service.service DESTINATION lib/systemd/user)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmara)
set(CPACK_PACKAGE_VENDOR "The Velmara developers")
set(CPACK_PACKAGE_CONTACT "Velmara developers <support@velmara.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "personal radio stations of your own music")
set(CPACK_PACKAGE_DESCRIPTION
    "Velmara turns the music on your computer into endless personal radio stations, in a window "
    "that behaves like a handset or in the terminal. Started from the menu it plays your music "
    "folder with nothing to set up: its own service, velmara-service, reads the folder, listens to "
    "each song and picks what plays next. It can also play from another Velmara service.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What the libraries do not say: the plugins that decode the streams, the condensed face every
# layout is measured in, and what opens web pages.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-libav, fonts-dejavu-extra, xdg-utils, xdg-user-dirs")
set(CPACK_STRIP_FILES ON)
include(CPack)
