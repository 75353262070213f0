// Saves crash_value(start), crash_value(start + 1), ... to the file given,
// without end, and writes one byte to standard output after the first save.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/settings_store.hpp"
#include "crash_values.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: preferences_crash_child FILE START\n", stderr);
        return 2;
    }
    const auto store = quorvel::app::load_preferences(argv[1]);
    for (std::uint64_t step = std::stoull(argv[2]);; ++step) {
        const auto saved = save_preferences(*store, quorvel::app::testing::crash_value(step));
        if (!saved) {
            std::fprintf(stderr, "%s\n", saved.error().c_str());
            return 1;
        }
        if (step == std::stoull(argv[2]) && ::write(STDOUT_FILENO, "s", 1) != 1) {
            return 1;
        }
    }
}
