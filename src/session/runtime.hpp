#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <thread>
#include <vector>

namespace quorvel::session {

// The asynchronous runtime of the process: one io_context run by its worker threads.
// The session task, the session commands and the shutdown task run here; the GTK main
// thread only spawns work onto it. None of that work blocks a worker, so any number from one
// up runs it; tests run two, so that whatever the tasks share is seen from two threads.
class Runtime {
  public:
    explicit Runtime(unsigned worker_threads);
    // Stops the workers and joins them; work still queued is dropped unrun.
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    asio::any_io_executor executor() { return context_.get_executor(); }
    asio::io_context& context() { return context_; }

  private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
};

}  // namespace quorvel::session
