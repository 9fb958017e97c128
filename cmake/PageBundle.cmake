# Builds the page with Vite into <build>/page, and the player host (the page that runs
# Twitch's embed script on a port of its own) into <build>/player-host, and compiles
# every file of each output, Brotli-compressed, into a generated source of the program:
# two bundles, so that each port can only ever serve its own files.
find_program(PANELORA_NPX npx REQUIRED)

set(PANELORA_PAGE_DIR "${CMAKE_BINARY_DIR}/page")
set(PANELORA_PAGE_STAMP "${CMAKE_BINARY_DIR}/page.stamp")
set(PANELORA_BUNDLE_CPP "${PANELORA_GENERATED_DIR}/page_bundle.cpp")
set(PANELORA_HOST_DIR "${CMAKE_BINARY_DIR}/player-host")
set(PANELORA_HOST_STAMP "${CMAKE_BINARY_DIR}/player-host.stamp")
set(PANELORA_HOST_BUNDLE_CPP "${PANELORA_GENERATED_DIR}/player_host_bundle.cpp")

# The settings the page is built with. Written only when they change, so that a
# new client ID or host rebuilds the page and nothing else does.
set(PANELORA_PAGE_ENV
  "PANELORA_TWITCH_CLIENT_ID=${PANELORA_TWITCH_CLIENT_ID}"
  "PANELORA_HELIX_URL=${PANELORA_HELIX_URL}"
  "PANELORA_OAUTH_URL=${PANELORA_OAUTH_URL}"
  "PANELORA_EVENTSUB_URL=${PANELORA_EVENTSUB_URL}"
  "PANELORA_PLAYER_URL=${PANELORA_PLAYER_URL}"
  "PANELORA_CDN_URL=${PANELORA_CDN_URL}"
  "PANELORA_SEVENTV_URL=${PANELORA_SEVENTV_URL}"
  "PANELORA_BTTV_URL=${PANELORA_BTTV_URL}"
  "PANELORA_BTTV_CDN_URL=${PANELORA_BTTV_CDN_URL}"
  "PANELORA_FFZ_URL=${PANELORA_FFZ_URL}"
  "PANELORA_SEVENTV_EVENTS_URL=${PANELORA_SEVENTV_EVENTS_URL}"
  "PANELORA_RECENT_MESSAGES_URL=${PANELORA_RECENT_MESSAGES_URL}"
  "PANELORA_VERSION=${PROJECT_VERSION}"
  "PANELORA_HOMEPAGE_URL=${PANELORA_HOMEPAGE_URL}")
set(PANELORA_PAGE_SETTINGS "${CMAKE_BINARY_DIR}/page-settings.txt")
list(JOIN PANELORA_PAGE_ENV "\n" _panelora_page_env_text)
file(CONFIGURE OUTPUT "${PANELORA_PAGE_SETTINGS}" CONTENT "${_panelora_page_env_text}\n")

file(GLOB_RECURSE PANELORA_PAGE_INPUTS CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/ui/*"
  "${CMAKE_SOURCE_DIR}/assets/*")

add_custom_command(
  OUTPUT "${PANELORA_PAGE_STAMP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${PANELORA_PAGE_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E env ${PANELORA_PAGE_ENV}
    "${PANELORA_NPX}" vite build --logLevel warn --outDir "${PANELORA_PAGE_DIR}" --emptyOutDir
  COMMAND "${CMAKE_COMMAND}" -E touch "${PANELORA_PAGE_STAMP}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  DEPENDS ${PANELORA_PAGE_INPUTS} "${PANELORA_PAGE_SETTINGS}"
    "${CMAKE_SOURCE_DIR}/package.json" "${CMAKE_SOURCE_DIR}/vite.config.ts"
    "${CMAKE_SOURCE_DIR}/tsconfig.json"
  COMMENT "Building the page"
  VERBATIM)

add_custom_command(
  OUTPUT "${PANELORA_BUNDLE_CPP}"
  COMMAND panelora_bundle_tool "${PANELORA_PAGE_DIR}" "${PANELORA_BUNDLE_CPP}"
  DEPENDS "${PANELORA_PAGE_STAMP}" panelora_bundle_tool
  COMMENT "Compressing the page into the asset bundle"
  VERBATIM)

add_custom_command(
  OUTPUT "${PANELORA_HOST_STAMP}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${PANELORA_HOST_DIR}"
  COMMAND "${CMAKE_COMMAND}" -E env ${PANELORA_PAGE_ENV}
    "${PANELORA_NPX}" vite build --mode player-host --logLevel warn --outDir "${PANELORA_HOST_DIR}" --emptyOutDir
  COMMAND "${CMAKE_COMMAND}" -E touch "${PANELORA_HOST_STAMP}"
  WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}"
  DEPENDS ${PANELORA_PAGE_INPUTS} "${PANELORA_PAGE_SETTINGS}"
    "${CMAKE_SOURCE_DIR}/package.json" "${CMAKE_SOURCE_DIR}/vite.config.ts"
    "${CMAKE_SOURCE_DIR}/tsconfig.json"
  COMMENT "Building the player host"
  VERBATIM)

add_custom_command(
  OUTPUT "${PANELORA_HOST_BUNDLE_CPP}"
  COMMAND panelora_bundle_tool "${PANELORA_HOST_DIR}" "${PANELORA_HOST_BUNDLE_CPP}" embedded_player_host_bundle
  DEPENDS "${PANELORA_HOST_STAMP}" panelora_bundle_tool
  COMMENT "Compressing the player host into its bundle"
  VERBATIM)
