/*
 * Parses version text into a SemanticVersion and orders two versions by semantic-versioning
 * precedence. parse_semantic_version first validates and drops any build metadata after '+'. It
 * then splits off pre-release identifiers after the first '-' and requires exactly three numeric
 * core fields. compare_versions depends on the parser rejecting leading zeros, because it compares
 * numeric identifiers by length and text instead of converting them.
 */
#include "shell/updater/semver.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace quorvel::shell::updater {
namespace {

bool is_digits(std::string_view s) {
    return !s.empty() &&
           std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Leading zeros are rejected, so "0" passes but "01" fails; a number too large for 64 bits fails
// in from_chars with an out-of-range error.
std::expected<std::uint64_t, std::string> numeric_part(std::string_view s) {
    if (!is_digits(s) || (s.size() > 1 && s.front() == '0')) {
        return std::unexpected("Invalid version number");
    }
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (ec != std::errc{} || end != s.data() + s.size()) {
        return std::unexpected("Invalid version number");
    }
    return value;
}

// Always returns at least one part: "" gives {""} and "a..b" gives {"a", "", "b"}, so empty
// identifiers reach the callers' checks and are rejected there.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::string_view::npos ? s.npos : at - start));
        if (at == std::string_view::npos) {
            return parts;
        }
        start = at + 1;
    }
}

}  // namespace

std::expected<SemanticVersion, std::string> parse_semantic_version(std::string_view text) {
    // '+' is handled before '-' so that a dash inside build metadata, as in "1.0.0+build-5", is
    // not taken as the start of a pre-release.
    if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        for (std::string_view id : split(text.substr(plus + 1), '.')) {
            if (!is_identifier(id)) {
                return std::unexpected("Invalid version number");
            }
        }
        text = text.substr(0, plus);
    }
    std::string_view core = text;
    SemanticVersion version;
    // Only the first '-' splits; later dashes belong to identifiers, so "1.0.0-rc-1" has the
    // single pre-release identifier "rc-1".
    if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        core = text.substr(0, dash);
        for (std::string_view id : split(text.substr(dash + 1), '.')) {
            // Numeric pre-release identifiers follow the same rule as core fields: "alpha" and "0"
            // pass, "01" fails.
            if (!is_identifier(id) || (is_digits(id) && id.size() > 1 && id.front() == '0')) {
                return std::unexpected("Invalid version number");
            }
            version.prerelease.emplace_back(id);
        }
    }
    auto parts = split(core, '.');
    if (parts.size() != 3) {
        return std::unexpected("Invalid version number");
    }
    std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        auto value = numeric_part(parts[i]);
        if (!value) {
            return std::unexpected(value.error());
        }
        *fields[i] = *value;
    }
    return version;
}

std::strong_ordering compare_versions(const SemanticVersion& a, const SemanticVersion& b) {
    if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch);
        c != 0) {
        return c;
    }
    // A release ranks above any of its pre-releases.
    if (a.prerelease.empty() != b.prerelease.empty()) {
        return a.prerelease.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
    }
    std::size_t n = std::min(a.prerelease.size(), b.prerelease.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::string& x = a.prerelease[i];
        const std::string& y = b.prerelease[i];
        bool xn = is_digits(x);
        bool yn = is_digits(y);
        if (xn && yn) {
            // Compared by length first, then by characters: with no leading zeros a longer digit
            // string is the larger number, so "9" ranks below "10", and identifiers of any length
            // never need converting.
            if (auto c = x.size() <=> y.size(); c != 0) {
                return c;
            }
            if (auto c = x <=> y; c != 0) {
                return c;
            }
        } else if (xn != yn) {
            // Numeric identifiers rank below alphanumeric ones.
            return xn ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (auto c = x <=> y; c != 0) {
            return c;
        }
    }
    // When all shared identifiers are equal, the longer list ranks higher: "1.0.0-alpha" is below
    // "1.0.0-alpha.1".
    return a.prerelease.size() <=> b.prerelease.size();
}

}  // namespace quorvel::shell::updater
