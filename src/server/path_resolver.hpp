#pragma once
// Maps a request target to an asset of the bundle, with the page's fallbacks:
// the path itself, then ".html", then "/index.html", then the entry page.
#include <optional>
#include <string>
#include <string_view>

#include "server/asset_bundle.hpp"

namespace panelora::server {

// The path of a request target, split at the first "?". Query and fragment are
// dropped and an empty path counts as "/"; a target that is not a valid URI is
// used whole. The query may also hold the characters that browsers send
// unencoded there ({ } | ^ ` and the backslash).
std::string target_path(std::string_view target);

// Percent-decodes a path; the result is valid UTF-8 (invalid sequences become U+FFFD).
std::string percent_decode(std::string_view path);

struct ResolvedAsset {
  const BundleEntry* entry;
  // The decoded request path without its leading "/" ("index.html" for the root).
  // The content type is decided from this path, not from the key that was found.
  std::string path;
};

std::optional<ResolvedAsset> resolve_asset(const AssetBundle& bundle, std::string_view target);

}  // namespace panelora::server
