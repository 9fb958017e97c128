# `make package`: a Debian package built by CPack from the install rules.
# Depends comes from the program's shared libraries (dpkg-shlibdeps) plus the media
# packages without which the web view plays no stream.
set(PANELORA_PACKAGE_MAINTAINER "Panelora developers <panelora@ambertide.com>" CACHE STRING
  "The Maintainer field of the Debian package")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "panelora")
set(CPACK_PACKAGE_VENDOR "ambertide")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# The long description, wrapped as Debian's control files expect.
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Panelora shows up to nine Twitch live streams in one window, each tile\n"
  "beside its own chat. Sign in with a Twitch account, find channels by\n"
  "searching or in the list of followed channels that are live, and add them\n"
  "to a grid that grows with the number of streams. One stream plays with\n"
  "sound, the others muted; each chat can be read and written in.")
set(CPACK_RESOURCE_FILE_LICENSE "${CMAKE_SOURCE_DIR}/LICENSE")
set(CPACK_PACKAGE_CONTACT "${PANELORA_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DIRECTORY "${CMAKE_BINARY_DIR}")

# panelora_<version>_amd64.deb
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION "video")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${PANELORA_HOMEPAGE_URL}")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "gstreamer1.0-libav, gstreamer1.0-plugins-bad, gstreamer1.0-plugins-good")
# A Secret Service keeps the sign-in across starts (without one it lasts a run);
# chat is full of emoji and of Japanese and Korean text; nine players decode on the
# GPU where it has a VA-API driver (GStreamer's va plugin is in plugins-bad).
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS
  "gnome-keyring | kwalletmanager | keepassxc, fonts-noto-color-emoji, fonts-noto-cjk, va-driver-all")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
