#include "store/wall_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "platform/posix/fd.hpp"

namespace panelora::store::files {
namespace {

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

Error too_large(std::string_view context) {
  return Error{std::string(context) + ": the file is too large"};
}

}  // namespace

std::string utc_stamp() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &parts);
  return text;
}

// Falls back to link + unlink on file systems that do not know RENAME_NOREPLACE;
// both fail with EEXIST.
Result<MoveOutcome> move_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return MoveOutcome::kMoved;
  }
  int code = errno;
  if (code == EINVAL || code == ENOSYS) {
    code = ::link(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    if (code == 0 && ::unlink(from.c_str()) != 0) code = errno;
  }
  if (code == 0) return MoveOutcome::kMoved;
  if (code == EEXIST) return MoveOutcome::kTargetExists;
  if (code == ENOENT) return MoveOutcome::kSourceMissing;
  return Error::from_errno("", code);
}

// Opening a FIFO for reading would otherwise block until something writes to it,
// and this runs on the UI thread: O_NONBLOCK, and anything but a regular file is
// refused once it is open.
Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                std::size_t max_bytes, std::string_view context) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (!fd) {
    if (errno == ENOENT) return std::optional<std::string>();
    return Error::from_errno(context, errno);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return Error::from_errno(context, errno);
  if (!S_ISREG(info.st_mode)) return Error{std::string(context) + ": not a regular file"};
  if (static_cast<std::size_t>(info.st_size) > max_bytes) return too_large(context);
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return Error::from_errno(context, errno);
    }
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The size was checked above, but the file may grow while we read it.
    if (text.size() > max_bytes) return too_large(context);
  }
  return std::optional<std::string>(std::move(text));
}

// The walls reveal what the user watches, and the program's folder also holds the
// web view's data: both are the user's alone (mode 0700), also when an earlier build
// or another program made them with a wider mode.
Result<void> secure_folder(const std::filesystem::path& folder, bool create,
                           std::string_view context) {
  if (create && ::mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
    return Error::from_errno(context, errno);
  }
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) {
    if (errno == ENOENT && !create) return {};
    return Error::from_errno(context, errno);
  }
  const std::string name = folder.string();
  if (!S_ISDIR(info.st_mode)) return Error{std::string(context) + ": " + name + " is not a folder"};
  if (info.st_uid != ::geteuid()) {
    return Error{std::string(context) + ": " + name + " belongs to another user"};
  }
  if ((info.st_mode & 07777) != S_IRWXU && ::chmod(folder.c_str(), S_IRWXU) != 0) {
    return Error::from_errno(context, errno);
  }
  return {};
}

Result<void> replace_atomically(const std::filesystem::path& target, std::string_view stem,
                                std::string_view text, std::string_view context) {
  // mkstemp makes the file with mode 0600 and a name no other writer can have.
  std::string temporary = (target.parent_path() / (std::string(stem) + ".XXXXXX")).string();
  Fd fd(::mkstemp(temporary.data()));
  if (!fd) return Error::from_errno(context, errno);
  const auto fail = [&temporary, context](int code) -> Result<void> {
    ::unlink(temporary.c_str());
    return Error::from_errno(context, code);
  };
  if (!write_all(fd.get(), text)) return fail(errno);
  if (::fsync(fd.get()) != 0) return fail(errno);
  if (!fd.close()) return fail(errno);
  if (::rename(temporary.c_str(), target.c_str()) != 0) return fail(errno);
  // The rename itself is only durable once the folder is written out.
  Fd folder(::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder) ::fsync(folder.get());
  return {};
}

}  // namespace panelora::store::files
