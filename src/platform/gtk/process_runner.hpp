#pragma once
#include "traffic/nettop.hpp"

namespace panelora::platform {

// Runs a program with an argument vector (no shell) as a GIO subprocess,
// with empty standard input, and waits for it to end; the whole standard output
// is the answer, NUL bytes included.
class GlibProcessRunner final : public traffic::ProcessRunner {
 public:
  Result<std::string> run(const std::vector<std::string>& argv) override;
  bool on_search_path(const std::string& program) override;
};

}  // namespace panelora::platform
