/*
 * Runs one io_context on at least one worker thread, with zero raised to one; a work guard keeps
 * the workers running until the destructor stops and joins them.
 */
#include "session/runtime.hpp"

#include <algorithm>

namespace quorvel::session {

Runtime::Runtime(unsigned worker_threads)
    : context_(static_cast<int>(std::max(1u, worker_threads))), work_(context_.get_executor()) {
    for (unsigned i = 0; i < std::max(1u, worker_threads); ++i) {
        workers_.emplace_back([this] { context_.run(); });
    }
}

Runtime::~Runtime() {
    work_.reset();
    context_.stop();
    for (auto& worker : workers_) {
        worker.join();
    }
}

}  // namespace quorvel::session
