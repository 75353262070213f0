// Whole-pipeline flood: a local TLS server (a child process, so its CPU is not counted)
// sends 200,000 PRIVMSG lines to a joined channel as fast as it can; the session frames,
// parses, handles and publishes each line, and the store makes a snapshot of the latest
// state after each acknowledgement, serialised for a subscriber that acknowledges at once. The
// page's parse is timed too, as a stand-in for the page's own work; the CPU figure is the client
// process alone.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>

#include "../tests/session/test_ca.hpp"
#include "../tests/session/tls_peer.hpp"
#include "session/session.hpp"

namespace {

using namespace quorvel;
using namespace std::chrono_literals;

constexpr int flood_lines = 200000;
constexpr int lines_per_write = 5000;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The server side, in the child: registration, the JOIN, then the flood between two PINGs.
[[noreturn]] void serve(int port_pipe) {
    session::testing::TlsPeer peer;
    const std::uint16_t port = peer.port();
    if (::write(port_pipe, &port, sizeof port) != sizeof port) {
        std::_Exit(2);
    }
    if (!peer.accept(10s)) {
        std::_Exit(3);
    }
    peer.register_client("bench", "multi-prefix");
    peer.expect_line("AWAY");
    peer.send(":bench!b@flood.test JOIN #flood\r\n");
    peer.expect_line("WHO #flood");
    peer.send("PING :start\r\n");
    peer.expect_line("PONG :start");
    std::string chunk;
    for (int i = 0; i < flood_lines; ++i) {
        chunk += ":user" + std::to_string(i % 64) + "!u@flood.test PRIVMSG #flood :flood line " +
                 std::to_string(i) + " with some ordinary chat text in it\r\n";
        if ((i + 1) % lines_per_write == 0) {
            peer.send(chunk);
            chunk.clear();
        }
    }
    peer.send("PING :done\r\n");
    peer.expect_line("PONG :done", 300s);
    std::_Exit(0);
}

void BM_SessionFlood(benchmark::State& bench) {
    session::testing::test_ca();
    int fds[2];
    if (::pipe(fds) != 0) {
        bench.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        serve(fds[1]);
    }
    ::close(fds[1]);
    std::uint16_t port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port) {
        bench.SkipWithError("server did not start");
        return;
    }

    // The page: takes each snapshot's JSON and acknowledges it at once from its own thread
    // (the hand-over runs under the snapshot lock, so it cannot acknowledge inline).
    struct Page : session::SnapshotSubscriber {
        std::mutex mutex;
        std::condition_variable changed;
        std::deque<std::string> incoming;
        std::expected<void, std::string> send(std::string json) override {
            std::lock_guard lock(mutex);
            incoming.push_back(std::move(json));
            changed.notify_all();
            return {};
        }
    };
    auto page_owned = std::make_unique<Page>();
    Page& page = *page_owned;
    std::uint64_t snapshots = 0;
    std::uint64_t json_bytes = 0;
    std::uint64_t flood_messages = 0;
    std::chrono::steady_clock::time_point started, finished;
    double cpu_started = 0, cpu_finished = 0;
    bool done = false;
    {
        session::Runtime runtime(2);
        auto session = session::start_session(runtime, {"localhost", port}, nullptr);
        session.store->subscribe_snapshots(std::move(page_owned));
        asio::co_spawn(runtime.executor(),
                       session::send_command(session, session::Connect{"bench"}), asio::detached);
        for (auto _ : bench) {
            std::unique_lock lock(page.mutex);
            std::uint64_t pings = 0;
            while (!done) {
                if (!page.changed.wait_for(lock, 300s, [&] { return !page.incoming.empty(); })) {
                    break;
                }
                const std::string json = std::move(page.incoming.front());
                page.incoming.pop_front();
                lock.unlock();
                const auto parsed = nlohmann::json::parse(json);
                snapshots += 1;
                json_bytes += json.size();
                if (parsed["pings"].get<std::uint64_t>() != pings) {
                    pings = parsed["pings"].get<std::uint64_t>();
                    if (pings == 1) {
                        started = std::chrono::steady_clock::now();
                        cpu_started = cpu_seconds();
                    } else if (pings == 2) {
                        finished = std::chrono::steady_clock::now();
                        cpu_finished = cpu_seconds();
                        flood_messages = parsed["flood_messages"].get<std::uint64_t>();
                        done = true;
                    }
                }
                session.store->acknowledge_snapshot(parsed["revision"].get<std::uint64_t>());
                lock.lock();
            }
        }
        std::promise<int> exited;
        session::spawn_shutdown(runtime, session, [&](int status) { exited.set_value(status); });
        exited.get_future().wait();
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!done) {
        bench.SkipWithError("flood did not finish");
        return;
    }
    const double seconds = std::chrono::duration<double>(finished - started).count();
    bench.counters["lines_per_s"] = flood_lines / seconds;
    bench.counters["cpu_s_per_100k"] = (cpu_finished - cpu_started) * 100000.0 / flood_lines;
    bench.counters["snapshots"] = static_cast<double>(snapshots);
    bench.counters["json_bytes"] = static_cast<double>(json_bytes);
    bench.counters["flood_dropped"] = static_cast<double>(flood_messages);
}
BENCHMARK(BM_SessionFlood)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
