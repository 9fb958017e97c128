#include "traffic/nettop.hpp"

#include "util/utf8.hpp"

namespace panelora::traffic {
namespace {

// The name column is at 1 and the counts at 4 and 5, so a data row needs six columns.
constexpr size_t kNameColumn = 1;
constexpr size_t kBytesInColumn = 4;
constexpr size_t kBytesOutColumn = 5;
constexpr size_t kMinColumns = 6;

// Only the first 15 characters of the web engine's process prefix are matched,
// so names that continue it with more letters (its helper processes) match too.
constexpr std::string_view kOwnNeedle = "panelora";
constexpr std::string_view kWebEngineNeedle = "com.apple.webki";

// Lower-cases a UTF-8 name for matching against ASCII needles. Full Unicode
// lower-casing only yields ASCII letters for A-Z, U+0130 (capital I with dot,
// which becomes "i" and a combining dot) and U+212A (Kelvin sign, which becomes
// "k"); every other character can be copied unchanged for this purpose.
std::string lower_for_match(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (name.substr(i, 2) == "\xC4\xB0") {
      out += "i\xCC\x87";
      i += 1;
    } else if (name.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

std::vector<std::string> split_columns(std::string_view line) {
  std::vector<std::string> columns;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    if (comma == std::string_view::npos) {
      columns.emplace_back(line.substr(start));
      return columns;
    }
    columns.emplace_back(line.substr(start, comma - start));
    start = comma + 1;
  }
}

Result<std::string> run_nettop(ProcessRunner& runner, const std::vector<std::string>& argv) {
  auto output = runner.run(argv);
  if (!output) return Error{"Failed to run nettop: " + output.error()};
  return std::move(output).value();
}

}  // namespace

std::uint64_t parse_count(std::string_view column) {
  if (column.starts_with('+')) column.remove_prefix(1);
  if (column.empty()) return 0;
  std::uint64_t value = 0;
  for (const char c : column) {
    if (c < '0' || c > '9') return 0;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

std::vector<std::vector<std::string>> data_rows(std::string_view output) {
  const std::string text = utf8_lossy(output);
  std::vector<std::vector<std::string>> rows;
  size_t start = 0;
  bool header = true;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    const bool has_newline = end != std::string::npos;
    if (!has_newline) end = text.size();
    std::string_view line(text.data() + start, end - start);
    if (has_newline && line.ends_with('\r')) line.remove_suffix(1);
    start = end + 1;
    if (header) {
      header = false;
      continue;
    }
    auto columns = split_columns(line);
    if (columns.size() >= kMinColumns) rows.push_back(std::move(columns));
  }
  return rows;
}

std::vector<NetworkStats> parse_all(std::string_view output) {
  std::vector<NetworkStats> records;
  for (auto& row : data_rows(output)) {
    const std::string lowered = lower_for_match(row[kNameColumn]);
    if (lowered.find(kOwnNeedle) == std::string::npos &&
        lowered.find(kWebEngineNeedle) == std::string::npos) {
      continue;
    }
    NetworkStats stats{std::move(row[kNameColumn]), parse_count(row[kBytesInColumn]),
                       parse_count(row[kBytesOutColumn])};
    if (stats.bytes_in == 0 && stats.bytes_out == 0) continue;
    records.push_back(std::move(stats));
  }
  return records;
}

NetworkStats parse_own(std::string_view output, long pid) {
  auto rows = data_rows(output);
  if (rows.empty()) return {"panelora." + std::to_string(pid), 0, 0};
  auto& row = rows.front();
  return {std::move(row[kNameColumn]), parse_count(row[kBytesInColumn]),
          parse_count(row[kBytesOutColumn])};
}

nlohmann::json to_json(const NetworkStats& stats) {
  // nlohmann::json keeps object keys sorted, which gives the documented order
  // "bytes_in", "bytes_out", "process_name".
  return {{"bytes_in", stats.bytes_in},
          {"bytes_out", stats.bytes_out},
          {"process_name", stats.process_name}};
}

Result<nlohmann::json> get_all_network_stats(ProcessRunner& runner) {
  auto output = run_nettop(runner, {"nettop", "-P", "-L", "1", "-x", "-n"});
  if (!output) return output.error_value();
  auto list = nlohmann::json::array();
  for (const auto& stats : parse_all(output.value())) list.push_back(to_json(stats));
  return list;
}

Result<nlohmann::json> get_network_stats(ProcessRunner& runner, long pid) {
  auto output =
      run_nettop(runner, {"nettop", "-p", std::to_string(pid), "-P", "-L", "1", "-x", "-n"});
  if (!output) return output.error_value();
  return to_json(parse_own(output.value(), pid));
}

}  // namespace panelora::traffic
