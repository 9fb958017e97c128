#pragma once
// The two traffic commands: run the external `nettop` once and turn its
// comma-separated rows into NetworkStats records.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.hpp"

namespace panelora::traffic {

struct NetworkStats {
  std::string process_name;
  std::uint64_t bytes_in = 0;
  std::uint64_t bytes_out = 0;

  bool operator==(const NetworkStats&) const = default;
};

// Starts a program found on the search path and collects its standard output.
// The error is the system's description of why it could not start; it is
// "program not found" when no program of that name is on the search path.
class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;
  virtual Result<std::string> run(const std::vector<std::string>& argv) = 0;
  // Whether a program of that name is on the search path now.
  virtual bool on_search_path(const std::string& program) = 0;
};

// A count column: digits with at most one leading "+", fitting 64 bits; else 0.
std::uint64_t parse_count(std::string_view column);

// Lines after the header that have six or more comma-separated columns.
std::vector<std::vector<std::string>> data_rows(std::string_view output);

// Rows whose name contains "panelora" or the 15-character web engine prefix, in
// any letter case, with at least one non-zero count.
std::vector<NetworkStats> parse_all(std::string_view output);

// The first data row, or a zero record named "panelora.<pid>".
NetworkStats parse_own(std::string_view output, long pid);

nlohmann::json to_json(const NetworkStats& stats);

Result<nlohmann::json> get_all_network_stats(ProcessRunner& runner);
Result<nlohmann::json> get_network_stats(ProcessRunner& runner, long pid);

}  // namespace panelora::traffic
