# Desktop integration and the Debian package: `cmake --install` puts the programs in
# bin/, the launcher in share/applications/ and a 48x48 icon made from the program's
# own icon pixels in the hicolor theme; `cpack` (DEB) turns the same tree into
# vemba8021x-client_1.0.374_<arch>.deb whose postinst grants the capture capabilities.
set(VEMBA_PACKAGE_NAME vemba8021x-client)

if(VEMBA_BUILD_GUI)
  find_package(ZLIB REQUIRED)
  add_executable(vemba_make_desktop_icon ${CMAKE_CURRENT_LIST_DIR}/make_desktop_icon.cpp)
  target_link_libraries(vemba_make_desktop_icon PRIVATE vemba_resources_data ZLIB::ZLIB)

  set(VEMBA_DESKTOP_ICON ${CMAKE_BINARY_DIR}/packaging/${VEMBA_PACKAGE_NAME}.png)
  add_custom_command(OUTPUT ${VEMBA_DESKTOP_ICON}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/packaging
    COMMAND vemba_make_desktop_icon ${VEMBA_DESKTOP_ICON} 48
    DEPENDS vemba_make_desktop_icon
    COMMENT "Writing the 48x48 desktop icon")
  add_custom_target(vemba_desktop_icon ALL DEPENDS ${VEMBA_DESKTOP_ICON})

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VEMBA_PACKAGE_NAME}.desktop DESTINATION share/applications)
  install(FILES ${VEMBA_DESKTOP_ICON} DESTINATION share/icons/hicolor/48x48/apps)
endif()

# The postinst names only the programs this build installs.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(VEMBA_INSTALLED_PROGRAMS "")
foreach(program vemba8021x-client vemba8021x-cli)
  if(TARGET ${program})
    string(APPEND VEMBA_INSTALLED_PROGRAMS " ${CPACK_PACKAGING_INSTALL_PREFIX}/bin/${program}")
  endif()
endforeach()
string(STRIP "${VEMBA_INSTALLED_PROGRAMS}" VEMBA_INSTALLED_PROGRAMS)
configure_file(${CMAKE_CURRENT_LIST_DIR}/postinst.in ${CMAKE_BINARY_DIR}/packaging/postinst @ONLY)
file(CHMOD ${CMAKE_BINARY_DIR}/packaging/postinst
  PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${VEMBA_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Vemba")
set(CPACK_PACKAGE_CONTACT "${VEMBA_CONTACT_MAIL}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "802.1X wired-network login client")
set(CPACK_PACKAGE_DESCRIPTION "Logs a user on to an Ethernet port guarded by an 802.1X authenticator (EAP-MD5 over EAPOL), keeps the login alive and reconnects when the line is lost. Windowed client with a tray icon, and a terminal client.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the shared libraries the programs link (wxGTK 3.2, libpcap0.8,
# libsecret-1-0, ...) with their minimum versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# setcap (libcap2-bin) must be configured before the postinst gives the programs their
# capture capabilities, and every label of the window is Chinese: without a font with
# Chinese glyphs (none on a bare Debian) they show as boxes. Both are therefore
# dependencies, added to the libraries dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
