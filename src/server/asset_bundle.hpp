#pragma once
// The page's files, Brotli-compressed, keyed by "/<path below the page build>".
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "util/result.hpp"

namespace panelora::server {

struct BundleEntry {
  std::string_view key;
  std::span<const unsigned char> compressed;
  std::size_t size;  // bytes after decompression
};

class AssetBundle {
 public:
  explicit AssetBundle(std::span<const BundleEntry> entries);

  // Exact match on the key text; nullptr when there is no such asset.
  [[nodiscard]] const BundleEntry* find(std::string_view key) const;
  [[nodiscard]] std::size_t size() const { return index_.size(); }

 private:
  std::unordered_map<std::string_view, const BundleEntry*> index_;
};

// Decompresses one asset. Bodies are decompressed per request and never cached,
// so the program keeps only the compressed copy in memory.
Result<std::string> decompress(const BundleEntry& entry);

// Defined in the sources that the build generates from the page build and from the
// player host's build.
std::span<const BundleEntry> embedded_page_bundle();
std::span<const BundleEntry> embedded_player_host_bundle();

}  // namespace panelora::server
