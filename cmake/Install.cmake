# What `cmake --install` puts under the prefix: the program, its desktop entry,
# hicolor icons, the AppStream metainfo and the licence.
include(GNUInstallDirs)

set(PANELORA_APP_ID "com.ambertide.panelora")

install(TARGETS panelora RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES packaging/${PANELORA_APP_ID}.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The window asks for the icon by the application ID, so that is its name here.
foreach(size 32 128 256)
  install(FILES icons/${size}x${size}/panelora.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
    RENAME ${PANELORA_APP_ID}.png)
endforeach()
install(FILES icons/scalable/panelora.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
  RENAME ${PANELORA_APP_ID}.svg)

# The metainfo takes the version, the release date and the web addresses from the
# build, so they are never written twice.
set(PANELORA_METAINFO_BUGTRACKER "")
if(NOT PANELORA_BUGTRACKER_URL STREQUAL "")
  set(PANELORA_METAINFO_BUGTRACKER
    "\n  <url type=\"bugtracker\">${PANELORA_BUGTRACKER_URL}</url>")
endif()
configure_file(packaging/${PANELORA_APP_ID}.metainfo.xml.in
  "${CMAKE_BINARY_DIR}/${PANELORA_APP_ID}.metainfo.xml" @ONLY)
install(FILES "${CMAKE_BINARY_DIR}/${PANELORA_APP_ID}.metainfo.xml"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# Debian looks for the licence under this name; elsewhere it is just as readable.
install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
