// The URL opener on Windows: the scope rules before ShellExecuteW, and one real
// hand-over through ShellExecuteW to a registered handler.
#include "platform/windows/shell_url_opener.hpp"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/windows/wide.hpp"
#include "test_folder.hpp"

namespace panelora::platform::windows {
namespace {

std::filesystem::path beside_this_program(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  return std::filesystem::path(self).parent_path() / name;
}

TEST(ShellUrlOpener, HandsOverOnlyWhatTheScopeAllows) {
  std::vector<std::wstring> handed;
  ShellUrlOpener opener([&handed](const std::wstring& url) -> std::intptr_t {
    handed.push_back(url);
    return 33;
  });
  const struct {
    const char* url;
    bool opened;
  } cases[] = {
      {"https://www.twitch.tv/somechannel", true},
      {"http://example.com/a?b=c", true},
      {"mailto:someone@example.com", true},
      {"tel:+4930123456", true},
      {"file:///C:/Windows/System32/calc.exe", false},
      {"C:\\Windows\\System32\\calc.exe", false},
      {"calc.exe", false},
      {"\\\\server\\share\\run.exe", false},
      {"javascript:alert(1)", false},
      {"ms-settings:privacy", false},
      {"https://example.com/\r\nx", false},
  };
  for (const auto& c : cases) {
    handed.clear();
    const auto result = opener.open(c.url);
    EXPECT_EQ(result.ok(), c.opened) << c.url;
    EXPECT_EQ(handed.size(), c.opened ? 1U : 0U) << c.url;
    if (c.opened && !handed.empty()) {
      EXPECT_EQ(handed[0], to_wide(c.url));
    }
  }
}

TEST(ShellUrlOpener, ReportsWhatTheShellRefused) {
  ShellUrlOpener opener([](const std::wstring&) -> std::intptr_t {
    SetLastError(ERROR_NO_ASSOCIATION);
    return 31;  // SE_ERR_NOASSOC
  });
  const auto result = opener.open("tel:123");
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to open tel:123: ")) << result.error();
}

// Registers the probe as the handler of tel:, opens a tel: URL through the real
// ShellExecuteW and reads what the probe was given. The handler goes into
// HKEY_CLASSES_ROOT: Wine's view of it leaves out the user's own classes, and the
// test's Wine prefix is its own. A machine with a tel: handler keeps it untouched.
TEST(ShellUrlOpener, ShellExecuteHandsTheUrlToTheRegisteredHandler) {
  HKEY existing = nullptr;
  if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"tel", 0, KEY_READ, &existing) == ERROR_SUCCESS) {
    RegCloseKey(existing);
    GTEST_SKIP() << "this system has a tel: handler of its own; the test leaves it alone";
  }
  testing::TestFolder folder;
  const auto out = folder.path() / "handed.txt";
  const std::wstring command = L"\"" + beside_this_program(L"panelora_url_probe.exe").wstring() +
                               L"\" \"" + out.wstring() + L"\" \"%1\"";
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tel\\shell\\open\\command", 0, nullptr, 0, KEY_WRITE,
                      nullptr, &key, nullptr) != ERROR_SUCCESS) {
    GTEST_SKIP() << "registering a handler needs an administrator on this system";
  }
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                 static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(key);
  HKEY tel = nullptr;
  RegCreateKeyExW(HKEY_CLASSES_ROOT, L"tel", 0, nullptr, 0, KEY_WRITE, nullptr, &tel, nullptr);
  const wchar_t protocol[] = L"";
  RegSetValueExW(tel, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(protocol),
                 sizeof protocol);
  RegCloseKey(tel);

  ShellUrlOpener opener;
  const auto opened = opener.open("tel:+4930123456");
  std::string handed;
  for (int i = 0; i < 100 && handed.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::ifstream in(out);
    std::getline(in, handed);
  }
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L"tel");
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(handed, "tel:+4930123456");
}

}  // namespace
}  // namespace panelora::platform::windows
