// Writes the golden snapshot to the path it is given (`make regenerate`).

#include <cstdio>
#include <fstream>

#include "snapshot_fixture.hpp"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_snapshot_fixture PATH\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out << quorvel::session::testing::fixture_text();
    out.close();
    if (!out) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
