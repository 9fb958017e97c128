#include "store/wall_store.hpp"

#include "store/wall_files.hpp"
#include "util/bounded_json.hpp"

namespace panelora::store {
namespace {

// Longer than any Twitch id, short enough to be a harmless file name.
constexpr std::size_t kMaxUserIdLength = 32;
// Set-aside names carry a time stamp; this many files within one second is plenty.
constexpr int kMaxSetAsideAttempts = 100;

constexpr std::string_view kReadFailed = "Failed to read the saved wall";
constexpr std::string_view kSaveFailed = "Failed to save the wall";
constexpr std::string_view kSetAsideFailed = "Failed to set the saved wall aside";

Result<std::optional<std::string>> read_document(const std::filesystem::path& path) {
  return files::read_regular(path, kMaxWallBytes, kReadFailed);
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
  for (const auto* folder : {&data_folder_, &folder_}) {
    if (auto secured = files::secure_folder(*folder, create, failed); !secured) return secured;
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

  return files::replace_atomically(document_path(user_id), "." + std::string(user_id) + ".json",
                                   text, kSaveFailed);
}

Result<std::string> WallStore::set_aside(std::string_view user_id) {
  if (!is_valid_user_id(user_id)) return Error{"Invalid user id"};
  const std::filesystem::path from = document_path(user_id);
  const std::string base = std::string(user_id) + ".kept-" + files::utc_stamp();
  for (int attempt = 1; attempt <= kMaxSetAsideAttempts; ++attempt) {
    const std::string name = base + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + ".json";
    const std::filesystem::path to = folder_ / name;
    const auto moved = files::move_no_replace(from, to);
    if (!moved) return moved.error_value().prefixed(kSetAsideFailed);
    switch (moved.value()) {
      case files::MoveOutcome::kMoved:
        return to.string();
      case files::MoveOutcome::kTargetExists:
        continue;
      case files::MoveOutcome::kSourceMissing:
        return Error{"Failed to set the saved wall aside: there is none"};
    }
  }
  return Error{"Failed to set the saved wall aside: too many kept files"};
}

}  // namespace panelora::store
