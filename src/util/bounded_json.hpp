#pragma once
// Parses JSON that comes from outside the program with limits on its size and on
// how deeply it nests. nlohmann's parser itself does not recurse, but copying a
// value, dumping it and comparing it do, once per level: 100,000 nested `[` in a
// 200 KB message overflow the stack. A value parsed here can be copied and dumped
// anywhere.
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string_view>

#include "util/result.hpp"

namespace panelora {

struct JsonLimits {
  std::size_t max_bytes;
  // Arrays and objects inside one another; a scalar alone has depth 0.
  int max_depth;
};

// Fails with "larger than <n> bytes", "nested deeper than <n> levels" or "not JSON".
// The size is checked before anything is parsed, and the depth while parsing: the
// parser stops at the first level too deep.
Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits);

}  // namespace panelora
