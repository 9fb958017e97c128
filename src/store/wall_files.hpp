#pragma once
// The file system calls the wall store needs, one implementation per system
// (src/platform/posix, src/platform/windows). Each keeps the store's promises: a
// document is read only when it is a regular file, without following a link or
// waiting on it; a replacement lands whole or not at all; a move never overwrites.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.hpp"

namespace panelora::store::files {

// The file's text, or nullopt when there is none. Anything but a regular file is an
// error, as is one larger than `max_bytes` (also when it grows while being read).
// Errors start with `context`.
Result<std::optional<std::string>> read_regular(const std::filesystem::path& path,
                                                std::size_t max_bytes, std::string_view context);

// Makes `folder` the user's alone: created when `create` is set (its parent must
// exist), repaired when an earlier program made it wider. A missing folder is fine
// when `create` is not set. Errors start with `context`.
Result<void> secure_folder(const std::filesystem::path& folder, bool create,
                           std::string_view context);

// Writes `text` to a new private file beside `target` and puts it in `target`'s
// place in one step, flushed to the disk first, so a crash leaves the old or the new
// text. `stem` starts the temporary file's name. Errors start with `context`.
Result<void> replace_atomically(const std::filesystem::path& target, std::string_view stem,
                                std::string_view text, std::string_view context);

enum class MoveOutcome { kMoved, kTargetExists, kSourceMissing };

// Renames `from` to `to` unless something is already at `to`.
Result<MoveOutcome> move_no_replace(const std::filesystem::path& from,
                                    const std::filesystem::path& to);

// The current time as "20261218T012345Z", for names of set-aside files.
std::string utc_stamp();

}  // namespace panelora::store::files
