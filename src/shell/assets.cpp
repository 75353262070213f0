/*
 * Looks assets up by exact path in a linear scan, unpacks their brotli bytes into a buffer of the
 * recorded size, and picks a MIME type from the path's last extension.
 */
#include "shell/assets.hpp"

#include <brotli/decode.h>

#include <array>
#include <utility>

namespace quorvel::shell {

const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
    if (path.empty() || path == "/") {
        path = "/index.html";
    }
    for (const Asset& asset : assets) {
        if (asset.path == path) {
            return &asset;
        }
    }
    return nullptr;
}

std::expected<std::vector<std::uint8_t>, std::string> unpack_asset(const Asset& asset) {
    // The buffer is exactly the recorded size. Output that would be larger fails decoding, and
    // shorter output fails the size check.
    std::vector<std::uint8_t> bytes(asset.size);
    std::size_t size = bytes.size();
    const BrotliDecoderResult result = BrotliDecoderDecompress(
        asset.compressed.size(), asset.compressed.data(), &size, bytes.data());
    if (result != BROTLI_DECODER_RESULT_SUCCESS || size != asset.size) {
        return std::unexpected("Corrupt embedded asset " + std::string(asset.path));
    }
    return bytes;
}

std::string_view content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".txt", "text/plain"},
        {".webp", "image/webp"},
    }};
    const auto slash = path.rfind('/');
    const auto dot = path.rfind('.');
    // Only a dot after the last slash starts an extension: "/a.b/file" has none, and "/x.tar.js"
    // gives ".js". Matching is case-sensitive, so ".PNG" falls back to bytes.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view extension = path.substr(dot);
        for (const auto& [suffix, type] : types) {
            if (extension == suffix) {
                return type;
            }
        }
    }
    return "application/octet-stream";
}

}  // namespace quorvel::shell
