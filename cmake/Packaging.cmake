# Install rules and the Debian packages (scripts/package runs CPack):
#   sonavell            the player (its page is embedded), desktop entry, icons,
#                       AppStream metadata, manual page
#   sonavell-devserver  the development API server, for people who host their
#                       own catalogue
# Each package's dependencies come from the libraries its programs link
# (dpkg-shlibdeps). Installed, the programs need nothing from the checkout.
if(WIN32 OR SONAVELL_ONLY_CORE OR NOT TARGET sonavell)
  return()
endif()

include(GNUInstallDirs)
set(packaging_sources ${PROJECT_SOURCE_DIR}/packaging)
set(packaging_build ${PROJECT_BINARY_DIR}/packaging)
# The page's logo is the program's icon.
set(logo_svg ${PROJECT_SOURCE_DIR}/frontend/src/assets/logo_s_gs.svg)
set(icon_sizes 16 24 32 48 64 128 256 512)

find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(generated)
foreach(size IN LISTS icon_sizes)
  set(png ${packaging_build}/icons/${size}x${size}/sonavell.png)
  add_custom_command(OUTPUT ${png}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${packaging_build}/icons/${size}x${size}
    COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --keep-aspect-ratio --output=${png} ${logo_svg}
    DEPENDS ${logo_svg}
    VERBATIM)
  list(APPEND generated ${png})
  install(FILES ${png} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps COMPONENT app)
endforeach()

# Manual pages and the changelog go in gzipped, without a time stamp.
foreach(name sonavell.1 sonavell-devserver.1 changelog)
  add_custom_command(OUTPUT ${packaging_build}/${name}.gz
    COMMAND ${GZIP} -9nc ${packaging_sources}/${name} > ${packaging_build}/${name}.gz
    DEPENDS ${packaging_sources}/${name}
    VERBATIM)
  list(APPEND generated ${packaging_build}/${name}.gz)
endforeach()
add_custom_target(sonavell_packaging_files ALL DEPENDS ${generated})

install(TARGETS sonavell RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT app)
install(FILES ${packaging_sources}/sonavell.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications COMPONENT app)
install(FILES ${packaging_sources}/io.sonavell.Desktop.metainfo.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo COMPONENT app)
install(FILES ${logo_svg} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME sonavell.svg COMPONENT app)
install(FILES ${packaging_build}/sonavell.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT app)

set(components app)
if(TARGET sonavell-devserver)
  install(TARGETS sonavell-devserver RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT devserver)
  install(FILES ${packaging_build}/sonavell-devserver.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT devserver)
  list(APPEND components devserver)
endif()

foreach(component IN LISTS components)
  set(package sonavell)
  if(component STREQUAL "devserver")
    set(package sonavell-devserver)
  endif()
  install(FILES ${packaging_sources}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
  # The version has no Debian revision: a native package's changelog.
  install(FILES ${packaging_build}/changelog.gz DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME sonavell)
set(CPACK_PACKAGE_VENDOR Sonavell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_COMPONENTS_ALL ${components})
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Sonavell <packages@sonavell.io>")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://sonavell.io/)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_DEBIAN_APP_PACKAGE_NAME sonavell)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_NAME sonavell-devserver)
set(CPACK_DEBIAN_DEVSERVER_PACKAGE_SECTION net)
# The first line is the summary; CPack indents the rest.
set(CPACK_COMPONENT_APP_DESCRIPTION "adaptive music player
Sonavell plays adaptive tracks: every track is a set of loops grouped in
intensity levels that play in step, and the level follows your typing and
clicking. It browses the catalogue of its API server, downloads tracks,
keeps playlists and turns your own songs into adaptive tracks.")
set(CPACK_COMPONENT_DEVSERVER_DESCRIPTION "development API server for the Sonavell player
Serves accounts, the track catalogue, playlists, pre-signed downloads and
conversions from a SQLite database and a file store, for development and
for people who host their own catalogue.")
include(CPack)
