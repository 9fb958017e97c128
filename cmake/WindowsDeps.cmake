# What the Windows program needs that Debian does not package for mingw-w64, fetched
# at configure time into the build folder and reused by later configures:
#  - the WebView2 SDK (headers and the x64 loader DLL), the pinned NuGet package that
#    cmake/webview2/webview2-sdk.csproj names, through `dotnet restore` and the
#    machine's own NuGet source;
#  - the sources of Brotli's decoder and of cpp-httplib, Debian's own source packages
#    of the versions the Linux build links (with Debian's patches applied), through
#    cmake/debian-source.sh.

set(PANELORA_WEBVIEW2_VERSION "1.0.2903.40")
set(_panelora_nuget "${CMAKE_BINARY_DIR}/nuget")
set(PANELORA_WEBVIEW2_DIR
  "${_panelora_nuget}/microsoft.web.webview2/${PANELORA_WEBVIEW2_VERSION}/build/native")

if(NOT EXISTS "${PANELORA_WEBVIEW2_DIR}/include/WebView2.h")
  find_program(PANELORA_DOTNET dotnet)
  if(NOT PANELORA_DOTNET)
    message(FATAL_ERROR "the .NET SDK (dotnet) is missing: it fetches the WebView2 SDK")
  endif()
  execute_process(
    COMMAND "${PANELORA_DOTNET}" restore "${CMAKE_SOURCE_DIR}/cmake/webview2/webview2-sdk.csproj"
      "-p:RestorePackagesPath=${_panelora_nuget}"
      "-p:BaseIntermediateOutputPath=${CMAKE_BINARY_DIR}/nuget-obj/"
      --nologo --verbosity quiet
    RESULT_VARIABLE _panelora_restore)
  if(NOT _panelora_restore EQUAL 0 OR NOT EXISTS "${PANELORA_WEBVIEW2_DIR}/include/WebView2.h")
    message(FATAL_ERROR "dotnet restore did not bring the WebView2 SDK ${PANELORA_WEBVIEW2_VERSION}")
  endif()
endif()
set(PANELORA_WEBVIEW2_LOADER "${PANELORA_WEBVIEW2_DIR}/x64/WebView2Loader.dll")

# Debian's source packages, unpacked under <build>/debian-sources/<name>.
function(panelora_debian_source package out_dir)
  set(_dir "${CMAKE_BINARY_DIR}/debian-sources/${package}")
  if(NOT EXISTS "${_dir}/debian/control")
    execute_process(
      COMMAND bash "${CMAKE_SOURCE_DIR}/cmake/debian-source.sh" "${package}" "${_dir}"
      RESULT_VARIABLE _status)
    if(NOT _status EQUAL 0)
      message(FATAL_ERROR "could not fetch Debian's source package ${package}")
    endif()
  endif()
  set(${out_dir} "${_dir}" PARENT_SCOPE)
endfunction()

panelora_debian_source(brotli PANELORA_BROTLI_SOURCE_DIR)
panelora_debian_source(cpp-httplib PANELORA_HTTPLIB_SOURCE_DIR)
