/*
 * Parses minisign public-key and signature text into fixed-size fields and checks a signature with
 * libsodium's Ed25519 routines. Both parsers split the text with lines_of, decode base64 lines
 * with decode_base64, and copy the decoded bytes into the structs at fixed offsets.
 * verify_minisign takes the parsed key, the parsed signature and a 64-byte hash of the file that
 * the caller computed. It checks the algorithm, the key id, the file signature and the global
 * signature, in that order, and stops at the first that fails.
 */
#include "shell/updater/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace quorvel::shell::updater {
namespace {

constexpr std::string_view untrusted_prefix = "untrusted comment: ";
constexpr std::string_view trusted_prefix = "trusted comment: ";

// Strips trailing carriage returns and spaces only, so a file with CRLF line endings parses like
// one with LF endings; leading whitespace is kept.
std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
        line.remove_suffix(1);
    }
    return line;
}

// Splits on '\n' into views of `text`, so the result is valid only while the storage behind `text`
// lives. Trailing empty lines are dropped: "a\nb\n\n" gives {"a", "b"}, and an empty text gives no
// lines.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t nl = text.find('\n');
        lines.push_back(trim_line(text.substr(0, nl)));
        if (nl == std::string_view::npos) {
            break;
        }
        text.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) {
        lines.pop_back();
    }
    return lines;
}

}  // namespace

std::expected<std::string, std::string> decode_base64(std::string_view text) {
    if (sodium_init() < 0) {
        return std::unexpected("Signature library unavailable");
    }
    // Every 4 base64 characters carry at most 3 bytes, and 3 spare bytes cover a partial group; a
    // 56-character key line gets a 45-byte buffer and decodes to 42 bytes.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Decoding stops at the first character outside the alphabet, so `end` must reach the end of
    // the text; trailing junk makes the whole text invalid instead of being ignored.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return std::unexpected("Invalid base64 text");
    }
    out.resize(length);
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    // Owns the decoded key file when the input was its base64, because lines_of then returns views
    // into this string; it must outlive `lines`.
    std::string storage;
    auto lines = lines_of(text);
    if (lines.size() == 1 && !lines[0].starts_with(untrusted_prefix)) {
        // Either the bare key line, or the base64 of a whole key file.
        auto decoded = decode_base64(lines[0]);
        // Only a decoding that starts with the untrusted comment counts as a whole key file;
        // otherwise the single line is kept as the bare key line for the steps below.
        if (decoded && decoded->starts_with(untrusted_prefix)) {
            storage = std::move(*decoded);
            lines = lines_of(storage);
        }
    }
    // A key file is a comment line followed by a key line; the comment is dropped so that exactly
    // one line remains.
    if (lines.size() == 2 && lines[0].starts_with(untrusted_prefix)) {
        lines.erase(lines.begin());
    }
    if (lines.size() != 1) {
        return std::unexpected("Invalid update public key");
    }
    auto raw = decode_base64(lines[0]);
    // The key line decodes to 42 bytes: 2 algorithm bytes, which must be "Ed", then 8 bytes of key
    // id and 32 bytes of Ed25519 public key.
    if (!raw || raw->size() != 42 || (*raw)[0] != 'E' || (*raw)[1] != 'd') {
        return std::unexpected("Invalid update public key");
    }
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), raw->data() + 2, 8);
    std::memcpy(key.key.data(), raw->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    auto lines = lines_of(text);
    // A signature file has exactly four lines: untrusted comment, base64 signature, trusted
    // comment, base64 global signature.
    if (lines.size() != 4 || !lines[0].starts_with(untrusted_prefix) ||
        !lines[2].starts_with(trusted_prefix)) {
        return std::unexpected("Invalid update signature");
    }
    auto raw = decode_base64(lines[1]);
    auto global = decode_base64(lines[3]);
    // The signature line decodes to 74 bytes: 2 algorithm bytes, 8 bytes of key id and 64 bytes of
    // signature. The algorithm is not checked here; verify_minisign checks it.
    if (!raw || raw->size() != 74 || !global || global->size() != 64) {
        return std::unexpected("Invalid update signature");
    }
    MinisignSignature signature;
    std::memcpy(signature.algorithm.data(), raw->data(), 2);
    std::memcpy(signature.key_id.data(), raw->data() + 2, 8);
    std::memcpy(signature.signature.data(), raw->data() + 10, 64);
    // Stored without its prefix, which is the form the global signature covers.
    signature.trusted_comment = std::string(lines[2].substr(trusted_prefix.size()));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& file_hash) {
    if (sodium_init() < 0) {
        return std::unexpected("Signature library unavailable");
    }
    // Only the prehashed form: the legacy "Ed" form signs the whole file unhashed.
    if (signature.algorithm[0] != 'E' || signature.algorithm[1] != 'D') {
        return std::unexpected("Unsupported signature algorithm");
    }
    // A signature made by another key is reported as such, not as a mismatch.
    if (signature.key_id != key.key_id) {
        return std::unexpected("Signature made with another key");
    }
    if (crypto_sign_verify_detached(signature.signature.data(), file_hash.data(), file_hash.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("Signature does not match the package");
    }
    // The global signature covers the 64 signature bytes followed directly by the trusted comment
    // text, so a changed comment fails here even when the file signature matched.
    std::vector<std::uint8_t> global(signature.signature.begin(), signature.signature.end());
    global.insert(global.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (crypto_sign_verify_detached(signature.global_signature.data(), global.data(), global.size(),
                                    key.key.data()) != 0) {
        return std::unexpected("Trusted comment signature does not match");
    }
    return {};
}

}  // namespace quorvel::shell::updater
