#pragma once

#include <asio/experimental/concurrent_channel.hpp>
#include <memory>

namespace quorvel::session {

// A wake-up without data: any thread may post one, the waiting task takes it. Several posts
// before a take collapse into one, and a lost one is harmless because every waiter
// re-checks its condition after waking.
// (A channel of void(error_code) alone does not compile with this Asio.)
using Notify = asio::experimental::concurrent_channel<void(asio::error_code, bool)>;

inline void wake(Notify& notify) {
    notify.try_send(asio::error_code{}, true);
}

}  // namespace quorvel::session
