# Run by cpack after it has written the packages (CPACK_POST_BUILD_SCRIPTS). The -dbgsym
# package of CMake 3.25 lists its files in DEBIAN/md5sums by the absolute paths of cpack's
# staging folder, which dpkg cannot match to what it installs; and it has no
# /usr/share/doc entry; its symbol files are marked executable. Here it is unpacked, given md5sums of its real paths and the
# link usr/share/doc/<package>-dbgsym -> <package> that Debian's own -dbgsym packages
# carry (so the copyright and changelog are the main package's), and packed again.
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package_file MATCHES "/([^/_]+)-dbgsym_[^/]*\\.ddeb$")
    continue()
  endif()
  set(main_package ${CMAKE_MATCH_1})
  set(tree "${package_file}.tree")
  file(REMOVE_RECURSE "${tree}")
  execute_process(COMMAND dpkg-deb --raw-extract "${package_file}" "${tree}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --raw-extract ${package_file} failed")
  endif()
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${tree}" "${tree}/usr/*")
  list(SORT files)
  set(md5sums "")
  foreach(path IN LISTS files)
    file(CHMOD "${tree}/${path}" PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)  # data, not programs
    file(MD5 "${tree}/${path}" sum)
    string(APPEND md5sums "${sum}  ${path}\n")
  endforeach()
  file(WRITE "${tree}/DEBIAN/md5sums" "${md5sums}")
  file(MAKE_DIRECTORY "${tree}/usr/share/doc")
  file(CREATE_LINK ${main_package} "${tree}/usr/share/doc/${main_package}-dbgsym" SYMBOLIC)
  execute_process(COMMAND dpkg-deb --root-owner-group --build "${tree}" "${package_file}"
                  OUTPUT_QUIET RESULT_VARIABLE rc)
  file(REMOVE_RECURSE "${tree}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-deb --build ${package_file} failed")
  endif()
endforeach()
