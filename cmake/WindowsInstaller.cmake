# The Windows installer, panelora-<version>-setup.exe, made with Debian's NSIS
# (makensis) from packaging/windows/panelora.nsi: `make package-windows`, or the
# panelora_installer target of the windows preset.
find_program(PANELORA_MAKENSIS makensis)
set(PANELORA_INSTALLER "${CMAKE_BINARY_DIR}/panelora-${PROJECT_VERSION}-setup.exe")
if(PANELORA_MAKENSIS)
  add_custom_command(
    OUTPUT "${PANELORA_INSTALLER}"
    COMMAND "${PANELORA_MAKENSIS}" -V2 -NOCD
      "-DVERSION=${PROJECT_VERSION}"
      "-DOUTFILE=${PANELORA_INSTALLER}"
      "-DEXE=$<TARGET_FILE:panelora>"
      "-DLOADER=${PANELORA_WEBVIEW2_LOADER}"
      "-DICON=${PANELORA_ICO}"
      "-DLICENSE=${CMAKE_SOURCE_DIR}/LICENSE"
      "${CMAKE_SOURCE_DIR}/packaging/windows/panelora.nsi"
    DEPENDS panelora "${CMAKE_SOURCE_DIR}/packaging/windows/panelora.nsi" "${PANELORA_ICO}"
    COMMENT "Making the installer"
    VERBATIM)
  add_custom_target(panelora_installer ALL DEPENDS "${PANELORA_INSTALLER}")
else()
  message(STATUS "makensis not found: no Windows installer (Debian's nsis package)")
endif()
