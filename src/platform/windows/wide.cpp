/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into Error values. Both
 * conversions call the system twice, first to measure and then to fill a string of that size.
 */
#include "platform/windows/wide.hpp"

namespace panelora::platform::windows {

std::wstring to_wide(std::string_view utf8) {
  // The system call treats a length of 0 as an error, so empty text is answered here.
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), length);
  return out;
}

std::string to_utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int size = static_cast<int>(wide.size());
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, out.data(), length, nullptr, nullptr);
  return out;
}

Error windows_error(std::string_view context, DWORD code) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence the
  // cast and the LocalFree below. IGNORE_INSERTS leaves placeholders such as %1 alone, as there
  // are no arguments to fill them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (length > 0 && text != nullptr) {
    message = to_utf8(std::wstring_view(text, length));
    // The system's texts end with a full stop and a line break; ours do not.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == ' ' || message.back() == '.')) {
      message.pop_back();
    }
  }
  if (text != nullptr) LocalFree(text);
  // A code the system has no text for still gives a message: "Windows error 12345".
  if (message.empty()) message = "Windows error " + std::to_string(code);
  if (context.empty()) return {std::move(message), static_cast<int>(code)};
  return {std::string(context) + ": " + message, static_cast<int>(code)};
}

Error last_error(std::string_view context) { return windows_error(context, GetLastError()); }

}  // namespace panelora::platform::windows
