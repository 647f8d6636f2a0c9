# The Debian package, made by `cpack` in a build configured with the package preset (see
# tools/make_deb.sh): murrelin_VERSION_ARCH.deb. Its dependencies are what dpkg-shlibdeps finds
# in the programs' libraries, and by name what they load or use while they run: SDL2 (opened by
# dlopen for the window), the fonts the device draws with, the certificates a sync checks.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME murrelin)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGE_CONTACT "Murrelin developers <murrelin@example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-form task list on an emulated Pocket PC")
# cpack puts the summary first and indents the lines below it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Murrelin shows your tasks grouped under their categories, with an entry row
for adding a task quickly, on an emulated 240 x 320 Pocket PC screen: in a
window, or in the terminal. murrelin-store lists, adds, changes, imports and
exports the same tasks from the command line (JSON lines, iCalendar) and syncs
them both ways with a CalDAV server.")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsdl2-2.0-0, libchafa0, fontconfig, fonts-dejavu-core, fonts-ipafont-gothic | fonts-japanese-gothic")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "ca-certificates")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION TRUE)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR})
include(CPack)
