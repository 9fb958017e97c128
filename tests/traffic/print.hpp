#pragma once
// Readable test failures for traffic records.
#include <ostream>

#include "traffic/nettop.hpp"

namespace panelora::traffic {

inline void PrintTo(const NetworkStats& stats, std::ostream* out) {
  *out << "{" << stats.process_name << " in " << stats.bytes_in << " out " << stats.bytes_out
       << "}";
}

}  // namespace panelora::traffic
