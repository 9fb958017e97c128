/*
 * Gives a test its own directory, named from the process id and a counter so that processes and
 * objects do not collide. Copying is deleted because two owners would remove the same tree.
 */
#pragma once
// A fresh folder under the system's temporary folder, removed with everything in it.
#include <windows.h>

#include <filesystem>
#include <string>

namespace panelora::testing {

class TestFolder {
 public:
  TestFolder() {
    wchar_t base[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, base);
    static int count = 0;
    path_ =
        std::filesystem::path(base) /
        ("panelora-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count));
    std::filesystem::create_directories(path_);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;
  ~TestFolder() {
    // Taking an error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace panelora::testing
