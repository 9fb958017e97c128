# The Windows build (the `windows` preset, cross-built with mingw-w64): the portable
# core, the Windows platform pieces and their units as static .exe files. There is
# no shell here yet: the WebView2 host is planned in docs/windows.md.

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

if(PANELORA_BUILD_TESTS)
  add_subdirectory(tests/windows)
endif()
