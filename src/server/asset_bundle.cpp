#include "server/asset_bundle.hpp"

#include <brotli/decode.h>

namespace panelora::server {

AssetBundle::AssetBundle(std::span<const BundleEntry> entries) {
  for (const auto& entry : entries) {
    if (!entry.key.empty()) index_.emplace(entry.key, &entry);
  }
}

const BundleEntry* AssetBundle::find(std::string_view key) const {
  const auto it = index_.find(key);
  return it == index_.end() ? nullptr : it->second;
}

Result<std::string> decompress(const BundleEntry& entry) {
  std::string out(entry.size, '\0');
  size_t decoded = out.size();
  // An empty file compresses to a stream that still needs decoding; give the
  // decoder a one-byte scratch buffer so it never sees a null pointer.
  uint8_t scratch = 0;
  uint8_t* target = out.empty() ? &scratch : reinterpret_cast<uint8_t*>(out.data());
  if (out.empty()) decoded = 0;
  const auto status =
      BrotliDecoderDecompress(entry.compressed.size(), entry.compressed.data(), &decoded, target);
  if (status != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.size) {
    return Error{"corrupt asset " + std::string(entry.key)};
  }
  return out;
}

}  // namespace panelora::server
