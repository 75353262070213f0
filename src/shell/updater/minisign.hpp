// Verification of minisign signatures (Ed25519 over the BLAKE2b-512 hash of the
// file, the prehashed "ED" form only) with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quorvel::shell::updater {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    std::array<std::uint8_t, 2> algorithm{};
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// Accepts the key line of a public-key file, the whole file, or the base64 of
// the whole file (the form the application manifest carries).
std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks the algorithm, the key id, the signature over the file's hash and the
// global signature over signature and trusted comment.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 const std::array<std::uint8_t, 64>& file_hash);

std::expected<std::string, std::string> decode_base64(std::string_view text);

}  // namespace quorvel::shell::updater
