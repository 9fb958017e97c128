#include "util/bounded_json.hpp"

#include <string>

namespace panelora {
namespace {

// Thrown from the parser's callback: the one way to stop nlohmann's parser early.
struct TooDeep {};

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, const JsonLimits& limits) {
  using Json = nlohmann::json;
  if (text.size() > limits.max_bytes) {
    return Error{"larger than " + std::to_string(limits.max_bytes) + " bytes"};
  }
  // The callback sees the number of arrays and objects already open around the
  // one that starts.
  const auto guard = [&limits](int depth, Json::parse_event_t event, Json&) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= limits.max_depth) throw TooDeep{};
    return true;
  };
  Json value;
  try {
    value = Json::parse(text, guard, /*allow_exceptions=*/false);
  } catch (const TooDeep&) {
    return Error{"nested deeper than " + std::to_string(limits.max_depth) + " levels"};
  }
  if (value.is_discarded()) return Error{"not JSON"};
  return value;
}

}  // namespace panelora
