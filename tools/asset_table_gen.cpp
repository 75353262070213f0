// Build-time generator of the embedded asset table: compresses every file of
// the page's distribution folder with brotli and writes a C++ source that
// embeds the compressed files (by .incbin) in the table's order.
//   asset_table_gen DIST_DIR OUT_DIR
#include <brotli/encode.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The table's order; the script and the style sheet carry content-hashed
// names and are placed by their extension. Files not listed follow in name order.
constexpr std::array<std::string_view, 13> table_order{
    "/quorvel-citadel.png",
    "/branding/quorvel-icon-64.png",
    "/index.html",
    "/quorvel-wordmark-fantasy.svg",
    "/quorvel-metal.svg",
    "/quorvel.svg",
    "/quorvel-wordmark.svg",
    "/quorvel-corner.svg",
    "/assets/*.js",
    "/assets/*.css",
    "/branding/quorvel-icon-32.png",
    "/quorvel-workspace.svg",
    "/branding/quorvel-icon-128.png",
};

bool matches(std::string_view pattern, std::string_view path) {
    if (pattern.starts_with("/assets/*")) {
        const std::string_view suffix = pattern.substr(9);
        return path.starts_with("/assets/") && path.ends_with(suffix) &&
               path.find('/', 8) == std::string_view::npos;
    }
    return pattern == path;
}

std::size_t rank(std::string_view path) {
    for (std::size_t i = 0; i < table_order.size(); ++i) {
        if (matches(table_order[i], path)) {
            return i;
        }
    }
    return table_order.size();
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool compressible(std::string_view path) {
    return !path.ends_with(".png") && !path.ends_with(".woff2");
}

std::string escaped(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: asset_table_gen DIST_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path dist = argv[1];
    const fs::path out = argv[2];
    fs::create_directories(out / "blobs");

    std::vector<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) {
            paths.push_back("/" + fs::relative(entry.path(), dist).generic_string());
        }
    }
    std::ranges::sort(paths, [](const std::string& a, const std::string& b) {
        const std::size_t ra = rank(a);
        const std::size_t rb = rank(b);
        return ra != rb ? ra < rb : a < b;
    });
    if (std::ranges::find(paths, "/index.html") == paths.end()) {
        std::fprintf(stderr, "asset_table_gen: %s has no index.html\n", dist.c_str());
        return 1;
    }

    std::string blobs;
    std::string table;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::vector<std::uint8_t> bytes = read_file(dist / paths[i].substr(1));
        std::vector<std::uint8_t> packed(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
        std::size_t packed_size = packed.size();
        // Images are already compressed: a quick pass keeps the build fast.
        const int quality = compressible(paths[i]) ? BROTLI_MAX_QUALITY : 5;
        if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                   bytes.size(), bytes.data(), &packed_size, packed.data())) {
            std::fprintf(stderr, "asset_table_gen: cannot compress %s\n", paths[i].c_str());
            return 1;
        }
        const fs::path blob = out / "blobs" / ("asset" + std::to_string(i) + ".br");
        std::ofstream(blob, std::ios::binary)
            .write(reinterpret_cast<const char*>(packed.data()),
                   static_cast<std::streamsize>(packed_size));
        const std::string name = "quorvel_asset_" + std::to_string(i);
        blobs += "    \".balign 16\\n" + name + ":\\n.incbin \\\"" + escaped(blob.string()) +
                 "\\\"\\n\"\n";
        table += "    {\"" + escaped(paths[i]) + "\", {" + name + ", " +
                 std::to_string(packed_size) + "}, " + std::to_string(bytes.size()) + "},\n";
    }

    std::string decls;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        decls += "extern \"C\" const std::uint8_t quorvel_asset_" + std::to_string(i) + "[];\n";
    }
    std::ofstream source(out / "asset_table.cpp");
    source << "// Generated from the page's distribution folder; do not edit.\n"
           << "#include \"app/asset_table.hpp\"\n\n"
           << "asm(\".section .rodata\\n\"\n"
           << blobs << "    \".previous\\n\");\n\n"
           << decls << "\nnamespace quorvel::app {\n\n"
           << "namespace {\nconst shell::Asset table[] = {\n"
           << table << "};\n}  // namespace\n\n"
           << "std::span<const shell::Asset> asset_table() { return table; }\n\n"
           << "}  // namespace quorvel::app\n";
    return source ? 0 : 1;
}
