#pragma once
// UTF-8 (what the core speaks) to and from UTF-16 (what the W functions take), and
// the text of a Windows error code.
#include <windows.h>

#include <string>
#include <string_view>

#include "util/result.hpp"

namespace panelora::platform::windows {

// Invalid UTF-8 becomes U+FFFD, as the core's own lossy decoding does.
std::wstring to_wide(std::string_view utf8);
// Unpaired surrogates become U+FFFD.
std::string to_utf8(std::wstring_view wide);

// "<context>: <the system's text for code>", with the code kept. The code is a
// Windows error (GetLastError), not an errno.
Error windows_error(std::string_view context, DWORD code);
// The same for GetLastError() as it is now.
Error last_error(std::string_view context);

}  // namespace panelora::platform::windows
