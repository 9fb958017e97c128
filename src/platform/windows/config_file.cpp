/*
 * Looks up and edits single values in key-file text, and keeps the client ID in a file of that
 * format. Reading and editing are pure text functions that share the same line helpers, so a line
 * that counts as the key when read is also the one replaced when written. The store class adds the
 * file access: loading reads the text and looks the value up, while saving reads the current text,
 * edits it in memory and replaces the file with the result.
 */
#include "platform/windows/config_file.hpp"

#include <vector>

#include "store/wall_files.hpp"

namespace panelora::platform {
namespace {

// Drops "\r" at the end only, which lets a line from a "\r\n" file compare equal to one from a
// "\n" file.
std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

// The views point into `text`, so they must not outlive it. A final "\n" adds no empty line:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The group a "[name]" line opens, or nullopt for any other line.
std::optional<std::string_view> group_of(std::string_view line) {
  line = trimmed(line);
  // The size check also keeps front() and back() off an empty line. Spaces inside the brackets
  // count: "[ twitch ]" opens " twitch ", not "twitch".
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  return line.substr(1, line.size() - 2);
}

// The value when the line is "key = value".
std::optional<std::string_view> value_of(std::string_view line, std::string_view key) {
  line = trimmed(line);
  if (line.empty() || line.front() == '#') return std::nullopt;
  // Splits at the first "=", so a value may hold more of them: "k = a=b" gives "a=b".
  const auto equals = line.find('=');
  if (equals == std::string_view::npos || trimmed(line.substr(0, equals)) != key) {
    return std::nullopt;
  }
  return trimmed(line.substr(equals + 1));
}

constexpr std::string_view kGroup = "twitch";
constexpr std::string_view kClientIdKey = "client_id";

}  // namespace

std::optional<std::string> key_file_value(std::string_view text, std::string_view group,
                                          std::string_view key) {
  // No early return: a later match overwrites an earlier one, also when the group is opened a
  // second time further down.
  std::optional<std::string> found;
  bool in_group = false;
  for (const auto line : lines_of(text)) {
    if (const auto opened = group_of(line)) {
      in_group = *opened == group;
    } else if (in_group) {
      if (const auto value = value_of(line, key)) found = std::string(*value);
    }
  }
  return found;
}

std::string with_key_file_value(std::string_view text, std::string_view group, std::string_view key,
                                std::string_view value) {
  const std::string line = std::string(key) + "=" + std::string(value);
  std::vector<std::string> out;
  bool in_group = false;
  bool done = false;
  std::optional<std::size_t> group_end;  // where a line for the group would go
  for (const auto original : lines_of(text)) {
    if (const auto opened = group_of(original)) {
      // Taken before the next header is pushed, so the index points at that header and an
      // insertion there lands inside the group.
      if (in_group && !done) group_end = out.size();
      in_group = *opened == group;
    } else if (in_group && value_of(original, key)) {
      if (done) continue;  // later duplicates would win on reading: they go
      out.push_back(line);
      done = true;
      continue;
    }
    out.emplace_back(original);
  }
  if (!done) {
    // The text ended inside the group, so no header has recorded its end. For "[twitch]", "",
    // "[other]" the index is 2 and steps back to 1, right under "[twitch]".
    if (in_group) group_end = out.size();
    if (group_end) {
      // Blank lines at the group's end stay after the new line.
      while (*group_end > 0 && trimmed(out[*group_end - 1]).empty()) --*group_end;
      out.insert(out.begin() + static_cast<std::ptrdiff_t>(*group_end), line);
    } else {
      out.push_back("[" + std::string(group) + "]");
      out.push_back(line);
    }
  }
  std::string result;
  // Kept lines still carry their own "\r"; a last line without "\n" gains one.
  for (const auto& kept : out) result += kept + "\n";
  return result;
}

Result<std::optional<std::string>> KeyFileClientIdStore::load() {
  auto text = store::files::read_regular(file_, kMaxConfigBytes, file_.string());
  if (!text) return text.error_value();
  // No text is not an error: the answer is a success that holds no client ID.
  if (!text.value()) return std::optional<std::string>();
  return key_file_value(*text.value(), kGroup, kClientIdKey);
}

Result<void> KeyFileClientIdStore::save(const std::string& client_id) {
  // A file that cannot be read is not overwritten: it may hold other settings.
  auto text = store::files::read_regular(file_, kMaxConfigBytes, file_.string());
  if (!text) return text.error_value();
  std::error_code error;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(file_.parent_path(), error);
  if (error) return Error{file_.parent_path().string() + ": " + error.message(), error.value()};
  const std::string updated =
      with_key_file_value(text.value().value_or(""), kGroup, kClientIdKey, client_id);
  return store::files::replace_atomically(file_, "." + file_.filename().string(), updated,
                                          file_.string());
}

}  // namespace panelora::platform
