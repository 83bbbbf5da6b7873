# Run by `cmake --install` and cpack: installs the service of the terminal client with
# its ExecStart pointing at the installed program. Under the /usr prefix (the Debian
# package) the unit goes to /lib/systemd/system, where Debian 12 keeps units; under any
# other prefix to PREFIX/lib/systemd/system (systemd also reads /usr/local/lib/systemd/system).
# Expects vemba_unit_source (the unit as written for the package, naming /usr/bin/) and
# vemba_unit_staging (a folder of the build tree for the adjusted copy).
if(CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  set(vemba_unit_dir "/lib/systemd/system")
else()
  set(vemba_unit_dir "${CMAKE_INSTALL_PREFIX}/lib/systemd/system")
endif()
file(READ "${vemba_unit_source}" vemba_unit)
string(REPLACE "ExecStart=/usr/bin/" "ExecStart=${CMAKE_INSTALL_PREFIX}/bin/" vemba_unit "${vemba_unit}")
get_filename_component(vemba_unit_name "${vemba_unit_source}" NAME)
set(vemba_unit_staged "${vemba_unit_staging}/${vemba_unit_name}")
file(WRITE "${vemba_unit_staged}" "${vemba_unit}")
# file(INSTALL) puts DESTDIR (set by cpack and by `make install DESTDIR=...`) in front itself.
file(INSTALL DESTINATION "${vemba_unit_dir}" TYPE FILE
     PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ FILES "${vemba_unit_staged}")
