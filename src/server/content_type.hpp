#pragma once
#include <optional>
#include <string_view>

namespace panelora::server {

// Recognises a few binary formats and HTML documents by their first bytes.
std::optional<std::string_view> sniff_content_type(std::string_view body);

// The type for a file name's extension (the text after its last "."); "text/html"
// for anything unknown, including a path without a ".".
std::string_view extension_content_type(std::string_view path);

// The type to serve: the sniffed one unless the path ends in ".svg", else the
// extension's.
std::string_view content_type_for(std::string_view path, std::string_view body);

}  // namespace panelora::server
