/*
 * Checks the embedded asset table: find_asset looks an entry up by absolute path, unpack_asset
 * decompresses its Brotli bytes and compares the result with the size recorded beside them, and
 * content_type_for picks a MIME type from the file extension. Also checks local_data_dir, which
 * chooses the per-user data directory.
 */
#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <array>
#include <string>
#include <vector>

#include "shell/assets.hpp"
#include "shell/paths.hpp"

namespace quorvel::shell {
namespace {

std::vector<std::uint8_t> packed(const std::string& text) {
    // Brotli's worst-case bound for this input; size goes into the call as the capacity and comes
    // back as the bytes written.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                          text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                          out.data());
    out.resize(size);
    return out;
}

TEST(Assets, FoundByPathAndUnpackedToTheirRecordedSize) {
    const std::string page = "<!doctype html><title>Quorvel</title>";
    const auto bytes = packed(page);
    const std::array<Asset, 2> table{{
        {"/index.html", bytes, page.size()},
        {"/broken.svg", bytes, page.size() + 1},
    }};
    // "/" resolves to the index entry, and every lookup needs the leading slash.
    ASSERT_EQ(find_asset(table, "/"), &table[0]);
    ASSERT_EQ(find_asset(table, "/index.html"), &table[0]);
    EXPECT_EQ(find_asset(table, "/missing.js"), nullptr);
    EXPECT_EQ(find_asset(table, "index.html"), nullptr);

    const auto unpacked = unpack_asset(table[0]);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(std::string(unpacked->begin(), unpacked->end()), page);
    EXPECT_FALSE(unpack_asset(table[1]));
}

TEST(Assets, ContentTypeByExtension) {
    EXPECT_EQ(content_type_for("/index.html"), "text/html");
    EXPECT_EQ(content_type_for("/assets/index-3f.js"), "text/javascript");
    EXPECT_EQ(content_type_for("/assets/index-3f.css"), "text/css");
    EXPECT_EQ(content_type_for("/quorvel.svg"), "image/svg+xml");
    EXPECT_EQ(content_type_for("/branding/quorvel-icon-64.png"), "image/png");
    // The dot in the directory name is not taken as an extension; a file with none gets the
    // generic binary type.
    EXPECT_EQ(content_type_for("/a.d/README"), "application/octet-stream");
}

TEST(Paths, XdgDataHomeThenHome) {
    EXPECT_EQ(local_data_dir("/x/data", "/home/u").value(), "/x/data");
    // An absolute XDG_DATA_HOME is used as is; a relative or missing one falls back to HOME plus
    // .local/share, and with neither usable the result is an error.
    EXPECT_EQ(local_data_dir("relative", "/home/u").value(), "/home/u/.local/share");
    EXPECT_EQ(local_data_dir(nullptr, "/home/u").value(), "/home/u/.local/share");
    EXPECT_FALSE(local_data_dir(nullptr, nullptr));
    EXPECT_FALSE(local_data_dir("", ""));
}

}  // namespace
}  // namespace quorvel::shell
