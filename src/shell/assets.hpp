// Serving the embedded asset table: lookup by path, brotli decompression and
// the content type that goes with a path.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "shell/context.hpp"

namespace quorvel::shell {

// The asset at `path` ("/" stands for "/index.html"), or null.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

// The unpacked bytes; an entry whose bytes do not unpack to its recorded size
// is an error.
std::expected<std::vector<std::uint8_t>, std::string> unpack_asset(const Asset& asset);

// The MIME type for a path's extension; unknown ones are served as bytes.
std::string_view content_type_for(std::string_view path);

}  // namespace quorvel::shell
