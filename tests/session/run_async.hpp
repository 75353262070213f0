#pragma once

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/use_future.hpp>

namespace quorvel::session::testing {

// Runs one coroutine to its end on a private io_context and returns its result.
template <typename T>
T run_async(asio::awaitable<T> body) {
    asio::io_context io;
    auto result = asio::co_spawn(io, std::move(body), asio::use_future);
    io.run();
    return result.get();
}

}  // namespace quorvel::session::testing
