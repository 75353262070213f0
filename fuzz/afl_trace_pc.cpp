// Feeds GCC's -fsanitize-coverage=trace-pc callbacks into AFL++'s coverage
// map, the same edge hashing that AFL's own instrumentation uses. This file is
// built without coverage so that it does not trace itself.

#include <cstdint>

extern "C" {
extern std::uint8_t* __afl_area_ptr;
extern std::uint32_t __afl_map_size;
}

namespace {

thread_local std::uintptr_t previous_location = 0;

// afl-fuzz looks for these marks in the binary: AFL++'s driver then runs many
// inputs in one process (persistent mode) after its own set-up (deferred fork
// server), as a binary built by afl-cc would. Without them every input costs a
// fork.
[[gnu::used]] volatile const char persistent_mark[] = "##SIG_AFL_PERSISTENT##";
[[gnu::used]] volatile const char deferred_mark[] = "##SIG_AFL_DEFER_FORKSRV##";

}  // namespace

extern "C" void __sanitizer_cov_trace_pc() {
    const auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    const std::uintptr_t location = (pc >> 4) ^ (pc << 8);
    ++__afl_area_ptr[(location ^ previous_location) % __afl_map_size];
    previous_location = location >> 1;
}
