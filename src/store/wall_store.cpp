#include "store/wall_store.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "util/bounded_json.hpp"
#include "util/fd.hpp"

namespace panelora::store {
namespace {

// Longer than any Twitch id, short enough to be a harmless file name.
constexpr std::size_t kMaxUserIdLength = 32;
// Set-aside names carry a time stamp; this many files within one second is plenty.
constexpr int kMaxSetAsideAttempts = 100;

constexpr std::string_view kReadFailed = "Failed to read the saved wall";
constexpr std::string_view kSaveFailed = "Failed to save the wall";
constexpr std::string_view kSetAsideFailed = "Failed to set the saved wall aside";

bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Renames without ever replacing an existing file. Falls back to link + unlink on
// file systems that do not know RENAME_NOREPLACE; both fail with EEXIST.
int rename_no_replace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (::link(from, to) != 0) return errno;
  if (::unlink(from) != 0) return errno;
  return 0;
}

// Reads a document without following a link and without waiting: opening a FIFO
// for reading would otherwise block until something writes to it, and this runs
// on the UI thread. Anything but a regular file is refused once it is open.
Result<std::optional<std::string>> read_document(const std::filesystem::path& path) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error::from_errno(kReadFailed, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error::from_errno(kReadFailed, errno);
  if (!S_ISREG(info.st_mode)) return Error{std::string(kReadFailed) + ": not a regular file"};
  if (static_cast<std::size_t>(info.st_size) > kMaxWallBytes) {
    return Error{std::string(kReadFailed) + ": the file is too large"};
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(kReadFailed, errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The size was checked above, but the file may grow while we read it.
    if (text.size() > kMaxWallBytes)
      return Error{std::string(kReadFailed) + ": the file is too large"};
  }
  return std::optional<std::string>(std::move(text));
}

// The document's `version`; 0 when it has none.
double version_of(const nlohmann::json& document) {
  const auto version = document.is_object() ? document.find("version") : document.end();
  return version != document.end() && version->is_number() ? version->get<double>() : 0;
}

// Whether the document at `path` was written by a newer version than `replacement`.
// One that cannot be read or parsed is not: the page sets those aside itself.
bool written_by_newer_version(const std::filesystem::path& path,
                              const nlohmann::json& replacement) {
  const auto existing = read_document(path);
  if (!existing || !existing.value()) return false;
  const auto parsed = parse_bounded_json(*existing.value(), {kMaxWallBytes, kMaxWallDepth});
  return parsed && version_of(parsed.value()) > version_of(replacement);
}

}  // namespace

bool is_valid_user_id(std::string_view user_id) {
  if (user_id.empty() || user_id.size() > kMaxUserIdLength) return false;
  for (const char c : user_id) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::filesystem::path WallStore::document_path(std::string_view user_id) const {
  return folder_ / (std::string(user_id) + ".json");
}

Result<void> WallStore::secure_folders(bool create) const {
  const std::string_view failed = create ? kSaveFailed : kReadFailed;
  if (create) {
    // The user's data folder itself is theirs to arrange; only ours is made private.
    std::error_code error;
    std::filesystem::create_directories(data_folder_.parent_path(), error);
    if (error) return Error{std::string(failed) + ": " + error.message(), error.value()};
  }
  // The walls reveal what the user watches, and the program's folder also holds the
  // web view's data: both are the user's alone, also when an earlier build or
  // another program made them with a wider mode.
  for (const auto* folder : {&data_folder_, &folder_}) {
    if (create && ::mkdir(folder->c_str(), S_IRWXU) != 0 && errno != EEXIST) {
      return Error::from_errno(failed, errno);
    }
    struct stat info {};
    if (::stat(folder->c_str(), &info) != 0) {
      if (errno == ENOENT && !create) return {};
      return Error::from_errno(failed, errno);
    }
    const std::string name = folder->string();
    if (!S_ISDIR(info.st_mode))
      return Error{std::string(failed) + ": " + name + " is not a folder"};
    if (info.st_uid != ::geteuid()) {
      return Error{std::string(failed) + ": " + name + " belongs to another user"};
    }
    if ((info.st_mode & 07777) != S_IRWXU && ::chmod(folder->c_str(), S_IRWXU) != 0) {
      return Error::from_errno(failed, errno);
    }
  }
  return {};
}

Result<std::optional<std::string>> WallStore::load(std::string_view user_id) const {
  if (!is_valid_user_id(user_id)) return Error{"Invalid user id"};
  if (auto secured = secure_folders(/*create=*/false); !secured) return secured.error_value();
  return read_document(document_path(user_id));
}

Result<void> WallStore::save(std::string_view user_id, const nlohmann::json& document) {
  if (!is_valid_user_id(user_id)) return Error{"Invalid user id"};
  if (!document.is_object()) return Error{"Failed to save the wall: the document is not an object"};
  const std::string text =
      document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  if (text.size() > kMaxWallBytes)
    return Error{"Failed to save the wall: the document is too large"};
  if (auto secured = secure_folders(/*create=*/true); !secured) return secured.error_value();
  if (written_by_newer_version(document_path(user_id), document)) {
    return Error{"Failed to save the wall: the saved wall is from a newer version"};
  }

  const std::string target = document_path(user_id).string();
  // mkstemp makes the file with mode 0600 and a name no other writer can have.
  std::string temporary = (folder_ / ("." + std::string(user_id) + ".json.XXXXXX")).string();
  Fd fd(::mkstemp(temporary.data()));
  if (!fd) return Error::from_errno(kSaveFailed, errno);
  const auto fail = [&temporary](int code) -> Result<void> {
    ::unlink(temporary.c_str());
    return Error::from_errno(kSaveFailed, code);
  };
  if (!write_all(fd.get(), text)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself is only durable once the folder is written out.
  Fd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return {};
}

Result<std::string> WallStore::set_aside(std::string_view user_id) {
  if (!is_valid_user_id(user_id)) return Error{"Invalid user id"};
  const std::string from = document_path(user_id).string();
  const std::string base = std::string(user_id) + ".kept-" + utc_stamp();
  for (int attempt = 1; attempt <= kMaxSetAsideAttempts; ++attempt) {
    const std::string name = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".json";
    const std::string to = (folder_ / name).string();
    const int code = rename_no_replace(from.c_str(), to.c_str());
    if (code == 0) return to;
    if (code == EEXIST) continue;
    if (code == ENOENT) return Error{"Failed to set the saved wall aside: there is none"};
    return Error::from_errno(kSetAsideFailed, code);
  }
  return Error{"Failed to set the saved wall aside: too many kept files"};
}

}  // namespace panelora::store
