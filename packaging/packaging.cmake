# Desktop integration and the Debian package: `cmake --install` puts the programs in
# bin/, the launcher in share/applications/, the AppStream metadata in share/metainfo/,
# icons of every theme size made from the program's own icon pixels in the hicolor
# theme, the manual pages (gzip -9n) in share/man/, the terminal client's systemd
# service, and the copyright and changelog in share/doc/; `cpack` (DEB) turns the same
# tree into vemba8021x-client_1.0.374_<arch>.deb (programs stripped, their debugging
# symbols in vemba8021x-client-dbgsym_1.0.374_<arch>.ddeb) whose postinst grants the
# capture capabilities.
set(VEMBA_PACKAGE_NAME vemba8021x-client)
set(VEMBA_APPSTREAM_ID org.example.vemba.Vemba8021xClient)
set(VEMBA_MAINTAINER_NAME "Vemba 802.1x Client Maintainers" CACHE STRING "Name in the package's Maintainer field")
set(VEMBA_DOC_DIR share/doc/${VEMBA_PACKAGE_NAME})
set(VEMBA_PACKAGING_OUT ${CMAKE_BINARY_DIR}/packaging)
file(MAKE_DIRECTORY ${VEMBA_PACKAGING_OUT}/man)

find_program(VEMBA_GZIP gzip REQUIRED)

# The changelog's newest entry names the version being packaged and gives the release
# date to the AppStream metadata; a version bump without an entry stops here.
configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${VEMBA_PACKAGING_OUT}/changelog @ONLY)
file(STRINGS ${VEMBA_PACKAGING_OUT}/changelog vemba_changelog_head LIMIT_COUNT 1)
file(STRINGS ${VEMBA_PACKAGING_OUT}/changelog vemba_changelog_sign REGEX "^ -- " LIMIT_COUNT 1)
if(NOT vemba_changelog_head MATCHES "^${VEMBA_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/changelog.in: the newest entry is '${vemba_changelog_head}', "
                      "not version ${PROJECT_VERSION}; add an entry for it")
endif()
set(vemba_months_by_name Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
if(NOT vemba_changelog_sign MATCHES ">  [A-Z][a-z][a-z], ([0-9][0-9]?) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog.in: no date in '${vemba_changelog_sign}'")
endif()
# Day and month as two digits: 100 + n, less its leading 1.
math(EXPR vemba_day "${CMAKE_MATCH_1} + 100")
list(FIND vemba_months_by_name ${CMAKE_MATCH_2} vemba_month)
math(EXPR vemba_month "${vemba_month} + 101")
set(vemba_year ${CMAKE_MATCH_3})
string(SUBSTRING ${vemba_day} 1 2 vemba_day)
string(SUBSTRING ${vemba_month} 1 2 vemba_month)
set(VEMBA_RELEASE_DATE "${vemba_year}-${vemba_month}-${vemba_day}")

# Compressed copies for share/man and share/doc: gzip -9n stores neither name nor time,
# so the same text always gives the same bytes.
set(VEMBA_GZIPPED "")
function(vemba_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${VEMBA_GZIP} -9nf ${dir}/${name}
    DEPENDS ${source}
    COMMENT "Compressing ${name}" VERBATIM)
  set(VEMBA_GZIPPED ${VEMBA_GZIPPED} ${output} PARENT_SCOPE)
endfunction()

vemba_gzip(${VEMBA_PACKAGING_OUT}/changelog ${VEMBA_PACKAGING_OUT}/doc/changelog.gz)
install(FILES ${VEMBA_PACKAGING_OUT}/doc/changelog.gz DESTINATION ${VEMBA_DOC_DIR})
configure_file(${CMAKE_CURRENT_LIST_DIR}/copyright.in ${VEMBA_PACKAGING_OUT}/doc/copyright @ONLY)
install(FILES ${VEMBA_PACKAGING_OUT}/doc/copyright DESTINATION ${VEMBA_DOC_DIR})

# Manual pages of the programs this build makes, and of the service.
set(vemba_man_pages vemba8021x-cli.1 vemba8021x-cli@.service.8)
if(VEMBA_BUILD_GUI)
  list(APPEND vemba_man_pages vemba8021x-client.1)
endif()
foreach(page IN LISTS vemba_man_pages)
  string(REGEX MATCH "[0-9]$" section ${page})
  vemba_gzip(${CMAKE_CURRENT_LIST_DIR}/man/${page} ${VEMBA_PACKAGING_OUT}/man/${page}.gz)
  install(FILES ${VEMBA_PACKAGING_OUT}/man/${page}.gz DESTINATION share/man/man${section})
endforeach()
add_custom_target(vemba_compressed_docs ALL DEPENDS ${VEMBA_GZIPPED})

# The terminal client's service, with ExecStart naming the installed program.
install(CODE "set(vemba_unit_source \"${CMAKE_CURRENT_LIST_DIR}/systemd/vemba8021x-cli@.service\")
set(vemba_unit_staging \"${VEMBA_PACKAGING_OUT}/unit\")
include(\"${CMAKE_CURRENT_LIST_DIR}/install_unit.cmake\")")

if(VEMBA_BUILD_GUI)
  find_package(ZLIB REQUIRED)
  add_executable(vemba_make_desktop_icon ${CMAKE_CURRENT_LIST_DIR}/make_desktop_icon.cpp)
  target_link_libraries(vemba_make_desktop_icon PRIVATE vemba_resources_data ZLIB::ZLIB)

  # The sizes software centres and panels ask the hicolor theme for.
  set(VEMBA_ICON_SIZES 16 24 32 48 64 128 256)
  set(vemba_icons "")
  foreach(size IN LISTS VEMBA_ICON_SIZES)
    set(icon ${VEMBA_PACKAGING_OUT}/icons/${size}x${size}/${VEMBA_PACKAGE_NAME}.png)
    add_custom_command(OUTPUT ${icon}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${VEMBA_PACKAGING_OUT}/icons/${size}x${size}
      COMMAND vemba_make_desktop_icon ${icon} ${size}
      DEPENDS vemba_make_desktop_icon
      COMMENT "Writing the ${size}x${size} desktop icon" VERBATIM)
    list(APPEND vemba_icons ${icon})
    install(FILES ${icon} DESTINATION share/icons/hicolor/${size}x${size}/apps)
  endforeach()
  add_custom_target(vemba_desktop_icon ALL DEPENDS ${vemba_icons})

  install(FILES ${CMAKE_CURRENT_LIST_DIR}/${VEMBA_PACKAGE_NAME}.desktop DESTINATION share/applications)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/${VEMBA_APPSTREAM_ID}.metainfo.xml.in
                 ${VEMBA_PACKAGING_OUT}/${VEMBA_APPSTREAM_ID}.metainfo.xml @ONLY)
  install(FILES ${VEMBA_PACKAGING_OUT}/${VEMBA_APPSTREAM_ID}.metainfo.xml DESTINATION share/metainfo)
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
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VEMBA_MAINTAINER_NAME} <${VEMBA_CONTACT_MAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "802.1X wired-network login client")
# The extended description, one Debian line per line (at most 80 columns).
set(CPACK_PACKAGE_DESCRIPTION [=[
Logs a user on to an Ethernet port guarded by an 802.1X authenticator
(EAP-MD5 over EAPOL), keeps the login alive and reconnects when the line
is lost. A windowed client with a tray icon, and a terminal client that
also runs as the systemd service vemba8021x-cli@IFACE.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# dpkg-shlibdeps names the shared libraries the programs link (wxGTK 3.2, libpcap0.8,
# libsecret-1-0, ...) with their minimum versions.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The programs are stripped into the package; their debugging symbols go to the
# -dbgsym package, found by build id under /usr/lib/debug/.build-id.
set(CPACK_DEBIAN_DEBUGINFO_PACKAGE ON)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/repair_dbgsym.cmake)
# setcap (libcap2-bin) must be configured before the postinst gives the programs their
# capture capabilities, and every label of the window is Chinese: without a font with
# Chinese glyphs (none on a bare Debian) they show as boxes. Both are therefore
# dependencies, added to the libraries dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, fonts-wqy-microhei | fonts-noto-cjk | fonts-wqy-zenhei")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/packaging/postinst)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://${VEMBA_HOMEPAGE_HOST}/")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
include(CPack)
