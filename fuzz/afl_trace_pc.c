/* Edge coverage for AFL++ from GCC's -fsanitize-coverage=trace-pc: each
 * basic block reports its address here, and the pair (previous block, this
 * block) counts in AFL++'s shared map, as AFL's own instrumentation does.
 * Built without the coverage flag, so this function does not report itself. */
#include <stdint.h>

extern uint8_t* __afl_area_ptr;

static __thread uintptr_t previous_block;

void __sanitizer_cov_trace_pc(void) {
    const uintptr_t pc = (uintptr_t)__builtin_return_address(0);
    const uintptr_t block = (pc ^ (pc >> 16)) & 0xFFFF; /* AFL++'s default 64 KiB map */
    __afl_area_ptr[block ^ previous_block]++;
    previous_block = block >> 1;
}
