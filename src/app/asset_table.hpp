// The embedded web assets, generated at build time from the page's
// distribution folder.
#pragma once

#include <span>

#include "shell/context.hpp"

namespace quorvel::app {

std::span<const shell::Asset> asset_table();

}  // namespace quorvel::app
