#pragma once

// The values that the crash child saves, one per step, so that a file can be
// told apart as the value of exactly one step.

#include <cstdint>
#include <optional>
#include <string>

#include "app/preferences.hpp"

namespace quorvel::app::testing {

inline Preferences crash_value(std::uint64_t step) {
    Preferences p;
    p.font_size = 12 + static_cast<std::uint32_t>(step % 11);
    // Enough layouts that a write spans several system calls' worth of time.
    for (int i = 0; i < 40; ++i) {
        p.layouts.push_back(Layout{"step-" + std::to_string(step) + "-" + std::to_string(i), i, -i,
                                   280u + static_cast<std::uint32_t>(i), 180, "normal"});
    }
    return p;
}

inline std::optional<std::uint64_t> crash_step(const Preferences& p) {
    if (p.layouts.empty() || !p.layouts[0].key.starts_with("step-")) {
        return std::nullopt;
    }
    return std::stoull(p.layouts[0].key.substr(5));
}

}  // namespace quorvel::app::testing
