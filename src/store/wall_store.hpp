#pragma once
// The saved wall: one small JSON document per Twitch account, in a folder of the
// program's own data. The page owns the document's format; this store only reads,
// writes and sets aside whole files, and the page can name nothing but an account
// id, so no call can reach a file outside the folder.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace panelora::store {

// A saved wall is a few hundred bytes; anything far larger is not ours.
inline constexpr std::size_t kMaxWallBytes = std::size_t{256} * 1024;
// A wall nests four levels (document, stream list, stream, channel).
inline constexpr int kMaxWallDepth = 16;

// Twitch account ids are decimal numbers. Nothing else may become a file name.
bool is_valid_user_id(std::string_view user_id);

class WallStore {
 public:
  // `data_folder` is the program's own folder in the user's data (…/panelora); the
  // walls live in its `walls/`. Neither need exist yet: both are created at the
  // first save, mode 0700, and repaired to 0700 whenever the store touches them.
  explicit WallStore(const std::filesystem::path& data_folder)
      : data_folder_(data_folder), folder_(data_folder / "walls") {}

  // The document's text, or nullopt when the account has no saved wall. Anything
  // but a regular file at the document's name (a link, a FIFO, a folder) is an
  // error, found without waiting on it.
  Result<std::optional<std::string>> load(std::string_view user_id) const;

  // Replaces the account's document in one step (temporary file, then rename), so
  // a crash leaves either the old or the new document, never half of one. A
  // document whose `version` is higher than the new one's is never replaced: a
  // newer program wrote it, and going back to that program must find it.
  Result<void> save(std::string_view user_id, const nlohmann::json& document);

  // Moves the account's document out of the way under a new name that no other
  // file has, and answers that name. Nothing is ever overwritten.
  Result<std::string> set_aside(std::string_view user_id);

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path document_path(std::string_view user_id) const;
  // Gives both folders mode 0700, creating them when `create` is set.
  Result<void> secure_folders(bool create) const;

  std::filesystem::path data_folder_;
  std::filesystem::path folder_;
};

}  // namespace panelora::store
