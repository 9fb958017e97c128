# The Windows build (the `windows` preset, cross-built with mingw-w64): the portable
# core, the Windows platform pieces, the UI servers and the WebView2 shell as
# panelora.exe, and their units, all static .exe files.

# nlohmann's JSON is header-only; the build machine's copy is used as it is, from a
# folder of its own so that no other Linux header reaches the Windows compiler.
set(PANELORA_HOST_INCLUDE_DIR "/usr/include" CACHE PATH
  "Where the build machine's nlohmann/json.hpp is")
set(_panelora_third_party "${CMAKE_BINARY_DIR}/third_party/include")
if(NOT EXISTS "${PANELORA_HOST_INCLUDE_DIR}/nlohmann/json.hpp")
  message(FATAL_ERROR "nlohmann/json.hpp not found under ${PANELORA_HOST_INCLUDE_DIR}")
endif()
file(COPY "${PANELORA_HOST_INCLUDE_DIR}/nlohmann" DESTINATION "${_panelora_third_party}")

# Unicode (the W functions), Windows 10 and later, no min/max macros.
set(PANELORA_WINDOWS_DEFINITIONS UNICODE _UNICODE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)

find_package(Threads REQUIRED)

add_library(panelora_core STATIC
  ${PANELORA_CORE_SOURCES}
  src/platform/windows/wall_files.cpp
  src/platform/windows/wide.cpp
)
target_include_directories(panelora_core PUBLIC src)
target_include_directories(panelora_core SYSTEM PUBLIC "${_panelora_third_party}")
target_compile_definitions(panelora_core PUBLIC ${PANELORA_WINDOWS_DEFINITIONS})
target_link_libraries(panelora_core PUBLIC Threads::Threads)

add_library(panelora_windows STATIC
  src/platform/windows/app_folders.cpp
  src/platform/windows/config_file.cpp
  src/platform/windows/credential_token_store.cpp
  src/platform/windows/listen_socket.cpp
  src/platform/windows/shell_url_opener.cpp
  src/platform/windows/single_instance.cpp
  src/platform/windows/tcp_table.cpp
)
target_link_libraries(panelora_windows PUBLIC
  panelora_core advapi32 shell32 ole32 iphlpapi ws2_32)

include(cmake/WindowsDeps.cmake)
enable_language(C)

# Brotli's decoder, from Debian's source package, for the bundle's answers.
file(GLOB _panelora_brotli_sources
  "${PANELORA_BROTLI_SOURCE_DIR}/c/common/*.c" "${PANELORA_BROTLI_SOURCE_DIR}/c/dec/*.c")
add_library(panelora_brotlidec STATIC ${_panelora_brotli_sources})
target_include_directories(panelora_brotlidec SYSTEM PUBLIC "${PANELORA_BROTLI_SOURCE_DIR}/c/include")
set_target_properties(panelora_brotlidec PROPERTIES C_STANDARD 99)
target_compile_options(panelora_brotlidec PRIVATE -w)

# cpp-httplib in its single-header form, as its source package ships it.
file(COPY "${PANELORA_HTTPLIB_SOURCE_DIR}/httplib.h" DESTINATION "${_panelora_third_party}")

# The bundle generator runs on the build machine: built with its own compiler at
# configure time (it needs only Brotli's encoder, from Debian's libbrotli-dev).
set(_panelora_bundle_tool "${CMAKE_BINARY_DIR}/host/panelora_bundle_tool")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/bundle/main.cpp")
file(MAKE_DIRECTORY "${CMAKE_BINARY_DIR}/host")
execute_process(
  COMMAND c++ -std=c++20 -O2 -o "${_panelora_bundle_tool}" "${CMAKE_SOURCE_DIR}/tools/bundle/main.cpp"
    -lbrotlienc
  RESULT_VARIABLE _panelora_tool_status)
if(NOT _panelora_tool_status EQUAL 0)
  message(FATAL_ERROR "could not build the bundle generator for the build machine")
endif()
add_executable(panelora_bundle_tool IMPORTED)
set_target_properties(panelora_bundle_tool PROPERTIES IMPORTED_LOCATION "${_panelora_bundle_tool}")
include(cmake/PageBundle.cmake)

add_library(panelora_server STATIC
  src/server/asset_bundle.cpp src/server/ui_server.cpp src/server/player_host_tickets.cpp)
target_link_libraries(panelora_server PUBLIC panelora_windows panelora_brotlidec ws2_32)
# The HTTP layer's Windows part wants Windows 10's socket calls, and no wide-string
# overloads of its own.
target_compile_definitions(panelora_server PRIVATE CPPHTTPLIB_USE_POLL)

# The WebView2 SDK's header names EventToken.h, which mingw-w64 spells in lower case.
set(_panelora_webview2_shim "${CMAKE_BINARY_DIR}/webview2-shim")
file(WRITE "${_panelora_webview2_shim}/EventToken.h" "#include <eventtoken.h>\n")
# Its interface ids in the form mingw-w64's __uuidof reads.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
execute_process(
  COMMAND "${Python3_EXECUTABLE}" "${CMAKE_SOURCE_DIR}/tools/windows/webview2_uuids.py"
    "${PANELORA_WEBVIEW2_DIR}/include/WebView2.h" "${_panelora_webview2_shim}/webview2_uuids.h"
  RESULT_VARIABLE _panelora_uuids_status)
if(NOT _panelora_uuids_status EQUAL 0)
  message(FATAL_ERROR "could not read the interface ids of WebView2.h")
endif()

add_library(panelora_webview2 STATIC
  src/platform/windows/webview2/web_view_rules.cpp
  src/platform/windows/webview2/runtime.cpp
  src/platform/windows/webview2/main_window.cpp
  src/platform/windows/webview2/tray_notifier.cpp
  src/platform/windows/webview2/traffic_worker.cpp
)
target_include_directories(panelora_webview2 SYSTEM PUBLIC
  "${PANELORA_WEBVIEW2_DIR}/include" "${_panelora_webview2_shim}")
target_include_directories(panelora_webview2 PUBLIC "${PANELORA_GENERATED_DIR}")
target_link_libraries(panelora_webview2 PUBLIC panelora_windows user32 gdi32 ole32 uuid)

# The program's icon (from the same PNGs as on Linux), manifest and version.
set(PANELORA_ICO "${CMAKE_BINARY_DIR}/panelora.ico")
add_custom_command(
  OUTPUT "${PANELORA_ICO}"
  COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tools/windows/make_ico.py" "${PANELORA_ICO}"
    "${CMAKE_SOURCE_DIR}/icons/32x32/panelora.png" "${CMAKE_SOURCE_DIR}/icons/128x128/panelora.png"
    "${CMAKE_SOURCE_DIR}/icons/256x256/panelora.png"
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/windows/make_ico.py"
    "${CMAKE_SOURCE_DIR}/icons/32x32/panelora.png" "${CMAKE_SOURCE_DIR}/icons/128x128/panelora.png"
    "${CMAKE_SOURCE_DIR}/icons/256x256/panelora.png"
  COMMENT "Packing the program's icon"
  VERBATIM)
set(PANELORA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(PANELORA_VERSION_4 "${PROJECT_VERSION}.0")
set(PANELORA_MANIFEST "${CMAKE_BINARY_DIR}/panelora.manifest")
configure_file(packaging/windows/panelora.manifest "${PANELORA_MANIFEST}" @ONLY)
configure_file(packaging/windows/panelora.rc.in "${CMAKE_BINARY_DIR}/panelora.rc" @ONLY)
set_source_files_properties("${CMAKE_BINARY_DIR}/panelora.rc" PROPERTIES
  OBJECT_DEPENDS "${PANELORA_ICO};${PANELORA_MANIFEST}")

add_executable(panelora WIN32
  src/platform/windows/webview2/windows_app.cpp
  "${PANELORA_BUNDLE_CPP}" "${PANELORA_HOST_BUNDLE_CPP}"
  "${CMAKE_BINARY_DIR}/panelora.rc")
target_link_libraries(panelora PRIVATE panelora_webview2 panelora_server)
target_link_options(panelora PRIVATE -municode)
# The loader is loaded from beside the program, by its full path.
add_custom_command(TARGET panelora POST_BUILD
  COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${PANELORA_WEBVIEW2_LOADER}"
    "$<TARGET_FILE_DIR:panelora>/WebView2Loader.dll"
  VERBATIM)

include(cmake/WindowsInstaller.cmake)

if(PANELORA_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
