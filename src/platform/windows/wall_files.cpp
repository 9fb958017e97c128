// The wall store's file calls on Windows. %APPDATA% is the user's own (its access
// list grants the user, SYSTEM and administrators, and folders made in it inherit
// that), so the folders need no repair as their POSIX modes do; what is checked
// is that they are folders and not links elsewhere.
#include "store/wall_files.hpp"

#include <windows.h>

#include <atomic>
#include <ctime>

#include "platform/windows/wide.hpp"

namespace panelora::store::files {
namespace {

using platform::windows::last_error;
using platform::windows::windows_error;

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { close(); }
  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
  void reset(HANDLE handle) {
    close();
    handle_ = handle;
  }
  bool close() {
    const HANDLE handle = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return handle == INVALID_HANDLE_VALUE || CloseHandle(handle) != 0;
  }

 private:
  HANDLE handle_;
};

Error too_large(std::string_view context) {
  return Error{std::string(context) + ": the file is too large"};
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

}  // namespace

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_s(&parts, &now);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// FILE_FLAG_OPEN_REPARSE_POINT opens a link (a symbolic link or a junction) itself
// instead of what it points at, so a link at the document's name is seen and
// refused; FILE_FLAG_BACKUP_SEMANTICS opens a folder too, to be refused the same way. Named pipes
// do not live in the file system's folders, so nothing can make the read wait.
Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                std::size_t max_bytes, std::string_view context) {
  Handle file(CreateFileW(
      path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!file) {
    const DWORD code = GetLastError();
    if (is_missing(code)) return std::optional<std::string>();
    return windows_error(context, code);
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file.get(), &info)) return last_error(context);
  if (GetFileType(file.get()) != FILE_TYPE_DISK ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) != 0) {
    return Error{std::string(context) + ": not a regular file"};
  }
  const std::uint64_t size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  if (size > max_bytes) return too_large(context);
  std::string text;
  char buffer[8192];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) return last_error(context);
    if (got == 0) break;
    text.append(buffer, got);
    // The size was checked above, but the file may grow while we read it.
    if (text.size() > max_bytes) return too_large(context);
  }
  return std::optional<std::string>(std::move(text));
}

Result<void> secure_folder(const std::filesystem::path& folder, bool create,
                           std::string_view context) {
  if (create && !CreateDirectoryW(folder.c_str(), nullptr) &&
      GetLastError() != ERROR_ALREADY_EXISTS) {
    return last_error(context);
  }
  const DWORD attributes = GetFileAttributesW(folder.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD code = GetLastError();
    if (is_missing(code) && !create) return {};
    return windows_error(context, code);
  }
  const std::string name = folder.string();
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return Error{std::string(context) + ": " + name + " is not a folder"};
  }
  // A junction here could lead the walls into a folder another user reads.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return Error{std::string(context) + ": " + name + " is a link"};
  }
  return {};
}

Result<void> replace_atomically(const std::filesystem::path& target, std::string_view stem,
                                std::string_view text, std::string_view context) {
  // CREATE_NEW never opens a file someone else made under the name; a name taken
  // (a leftover of a crash) is passed over for the next.
  static std::atomic<unsigned> counter{0};
  std::filesystem::path temporary;
  Handle file(INVALID_HANDLE_VALUE);
  for (int attempt = 0; attempt < 100 && !file; ++attempt) {
    temporary =
        target.parent_path() / (std::string(stem) + "." + std::to_string(GetCurrentProcessId()) +
                                "-" + std::to_string(counter.fetch_add(1)) + ".tmp");
    file.reset(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && GetLastError() != ERROR_FILE_EXISTS) return last_error(context);
  }
  if (!file) return Error{std::string(context) + ": no free temporary name"};
  const auto fail = [&temporary, context](DWORD code) -> Result<void> {
    DeleteFileW(temporary.c_str());
    return windows_error(context, code);
  };
  while (!text.empty()) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1U << 20));
    if (!WriteFile(file.get(), text.data(), chunk, &written, nullptr)) {
      const DWORD code = GetLastError();
      file.close();
      return fail(code);
    }
    text.remove_prefix(written);
  }
  if (!FlushFileBuffers(file.get())) {
    const DWORD code = GetLastError();
    file.close();
    return fail(code);
  }
  if (!file.close()) return fail(GetLastError());
  // MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk, what the
  // folder's fsync does on Linux.
  if (!MoveFileExW(temporary.c_str(), target.c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(GetLastError());
  }
  return {};
}

Result<MoveOutcome> move_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING the move fails on an existing target.
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return MoveOutcome::kMoved;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return MoveOutcome::kTargetExists;
  if (is_missing(code)) return MoveOutcome::kSourceMissing;
  return windows_error("", code);
}

}  // namespace panelora::store::files
