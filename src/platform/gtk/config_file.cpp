#include "platform/gtk/config_file.hpp"

#include <glib/gstdio.h>

#include <cerrno>
#include <memory>

#include "platform/gtk/glib_ptr.hpp"

namespace panelora::platform {
namespace {

constexpr const char* kGroup = "twitch";
constexpr const char* kClientIdKey = "client_id";
// The folder may later hold other per-user files; it is the user's alone.
constexpr int kFolderMode = 0700;

using KeyFilePtr = OwnedPtr<GKeyFile, g_key_file_unref>;

// Reads the file; a missing file is an empty one.
Result<KeyFilePtr> read_key_file(const std::filesystem::path& path) {
  KeyFilePtr file(g_key_file_new());
  GError* raw = nullptr;
  if (!g_key_file_load_from_file(
          file.get(), path.c_str(),
          static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS),
          &raw)) {
    GErrorPtr error(raw);
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return file;
    return Error{path.string() + ": " + message_of(error.get())};
  }
  return file;
}

}  // namespace

std::filesystem::path user_config_file() {
  return std::filesystem::path(g_get_user_config_dir()) / "panelora" / "panelora.conf";
}

Result<std::optional<std::string>> KeyFileClientIdStore::load() {
  auto file = read_key_file(file_);
  if (!file) return Error{file.error()};
  GError* raw = nullptr;
  GCharPtr value(g_key_file_get_string(file.value().get(), kGroup, kClientIdKey, &raw));
  GErrorPtr error(raw);
  if (!value) return std::optional<std::string>();
  return std::optional<std::string>(value.get());
}

Result<void> KeyFileClientIdStore::save(const std::string& client_id) {
  // A file that cannot be read is not overwritten: it may hold other settings.
  auto file = read_key_file(file_);
  if (!file) return Error{file.error()};
  g_key_file_set_string(file.value().get(), kGroup, kClientIdKey, client_id.c_str());
  if (g_mkdir_with_parents(file_.parent_path().c_str(), kFolderMode) != 0) {
    return Error{file_.parent_path().string() + ": " + g_strerror(errno)};
  }
  GError* raw = nullptr;
  // Written to a temporary file and renamed, so a crash never leaves half a file.
  if (!g_key_file_save_to_file(file.value().get(), file_.c_str(), &raw)) {
    GErrorPtr error(raw);
    return Error{message_of(error.get())};
  }
  return {};
}

}  // namespace panelora::platform
