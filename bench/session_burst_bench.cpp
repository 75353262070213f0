// Big channels and netsplits through the whole session: a scripted TLS server (a child
// process, so its CPU is not counted) fills channels that share their members, then sends a
// burst of QUIT, JOIN or NICK lines between two PINGs. The session frames, parses, handles
// and publishes every line; a subscriber thread takes each snapshot, parses its JSON as a
// stand-in for the page's own work and acknowledges it. Meanwhile a prober sends a command
// every 25 ms and times its answer.
//
// Figures: caught_up_s, from the first PING's snapshot to the snapshot that shows the second
// (everything in between handled and published); native_us_per_line, the CPU of the session
// (the process less the subscriber's thread) per burst line; answer_max_ms, the slowest
// command answer during the burst; snapshots and json_mb sent; peak_rss_mb of the process.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "../tests/session/test_ca.hpp"
#include "../tests/session/tls_peer.hpp"
#include "session/session.hpp"

namespace {

using namespace quorvel;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double seconds_of(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double cpu_seconds(int who) {
    rusage usage{};
    ::getrusage(who, &usage);
    return seconds_of(usage);
}

double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("VmHWM:")) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

std::string member(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "user%04d", i);
    return name;
}

std::string channel(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "#room%02d", i);
    return name;
}

// The channels, every one with the same members, and the burst that follows.
struct Burst {
    int channels = 0;
    int members = 0;
    std::function<void(const std::function<void(std::string)>&)> lines;
    int line_count = 0;
};

// Sends the lines in blocks: the session reads what the socket holds.
class Sender {
  public:
    explicit Sender(session::testing::TlsPeer& peer) : peer_(peer) {}
    void operator()(std::string line) {
        block_ += line;
        block_ += "\r\n";
        if (block_.size() >= 8192) {
            flush();
        }
    }
    void flush() {
        if (!block_.empty()) {
            peer_.send(block_);
            block_.clear();
        }
    }

  private:
    session::testing::TlsPeer& peer_;
    std::string block_;
};

[[noreturn]] void serve(int port_pipe, const Burst& burst) {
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
    Sender send(peer);
    for (int c = 0; c < burst.channels; ++c) {
        const std::string name = channel(c);
        send(":bench!b@burst.test JOIN " + name);
        std::string names;
        for (int m = 0; m < burst.members; ++m) {
            names += (names.empty() ? "" : " ") + std::string(m % 50 == 0 ? "@" : "") + member(m);
            if (names.size() > 400 || m + 1 == burst.members) {
                send(":irc.test 353 bench = " + name + " :" + names);
                names.clear();
            }
        }
        send(":irc.test 366 bench " + name + " :End of /NAMES list.");
    }
    send("PING :start");
    send.flush();
    peer.expect_line("PONG :start", 300s);
    burst.lines(send);
    send("PING :done");
    send.flush();
    peer.expect_line("PONG :done", 600s);
    std::_Exit(0);
}

// The page: parses each snapshot and acknowledges it from its own thread (the hand-over runs
// under the snapshot lock, so it cannot acknowledge inline).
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

// Times a cheap command (clearing a view that does not exist) every 25 ms.
class Prober {
  public:
    Prober(session::Runtime& runtime, const session::Session& session)
        : thread_([this, &runtime, &session] {
              while (!stop_) {
                  auto answered = std::make_shared<std::promise<void>>();
                  const auto sent = Clock::now();
                  asio::co_spawn(runtime.executor(),
                                 session::send_command(session, session::ClearView{"view-none"}),
                                 [answered](std::exception_ptr, session::CommandResult) {
                                     answered->set_value();
                                 });
                  answered->get_future().wait();
                  const double ms =
                      std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
                  if (measuring_) {
                      std::lock_guard lock(mutex_);
                      worst_ = std::max(worst_, ms);
                  }
                  std::this_thread::sleep_for(25ms);
              }
          }) {}
    ~Prober() {
        stop_ = true;
        thread_.join();
    }
    void measure(bool on) { measuring_ = on; }
    double worst() {
        std::lock_guard lock(mutex_);
        return worst_;
    }

  private:
    std::atomic<bool> stop_ = false;
    std::atomic<bool> measuring_ = false;
    std::mutex mutex_;
    double worst_ = 0;
    std::thread thread_;
};

void run_burst(benchmark::State& bench, const Burst& burst) {
    session::testing::test_ca();
    int fds[2];
    if (::pipe(fds) != 0) {
        bench.SkipWithError("pipe failed");
        return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        serve(fds[1], burst);
    }
    ::close(fds[1]);
    std::uint16_t port = 0;
    if (::read(fds[0], &port, sizeof port) != sizeof port) {
        bench.SkipWithError("server did not start");
        return;
    }
    ::close(fds[0]);
    reset_peak_rss();

    auto page_owned = std::make_unique<Page>();
    Page& page = *page_owned;
    std::uint64_t snapshots = 0;
    std::uint64_t json_bytes = 0;
    Clock::time_point started, finished;
    double cpu_started = 0, cpu_finished = 0;
    double page_cpu_started = 0, page_cpu_finished = 0;
    double worst_answer = 0;
    bool done = false;
    {
        session::Runtime runtime(2);
        auto session = session::start_session(runtime, {"localhost", port}, nullptr);
        session.store->subscribe_snapshots(std::move(page_owned));
        asio::co_spawn(runtime.executor(),
                       session::send_command(session, session::Connect{"bench"}), asio::detached);
        Prober prober(runtime, session);
        for (auto _ : bench) {
            std::unique_lock lock(page.mutex);
            std::uint64_t pings = 0;
            while (!done) {
                if (!page.changed.wait_for(lock, 600s, [&] { return !page.incoming.empty(); })) {
                    break;
                }
                const std::string json = std::move(page.incoming.front());
                page.incoming.pop_front();
                lock.unlock();
                const auto parsed = nlohmann::json::parse(json);
                if (pings >= 1) {
                    snapshots += 1;
                    json_bytes += json.size();
                }
                if (parsed["pings"].get<std::uint64_t>() != pings) {
                    pings = parsed["pings"].get<std::uint64_t>();
                    if (pings == 1) {
                        started = Clock::now();
                        cpu_started = cpu_seconds(RUSAGE_SELF);
                        page_cpu_started = cpu_seconds(RUSAGE_THREAD);
                        prober.measure(true);
                    } else if (pings == 2) {
                        finished = Clock::now();
                        cpu_finished = cpu_seconds(RUSAGE_SELF);
                        page_cpu_finished = cpu_seconds(RUSAGE_THREAD);
                        prober.measure(false);
                        worst_answer = prober.worst();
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
    ::kill(child, SIGTERM);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!done) {
        bench.SkipWithError("burst did not finish");
        return;
    }
    const double native_cpu = (cpu_finished - cpu_started) - (page_cpu_finished - page_cpu_started);
    bench.counters["caught_up_s"] = std::chrono::duration<double>(finished - started).count();
    bench.counters["native_us_per_line"] = native_cpu * 1e6 / burst.line_count;
    bench.counters["page_cpu_s"] = page_cpu_finished - page_cpu_started;
    bench.counters["answer_max_ms"] = worst_answer;
    bench.counters["snapshots"] = static_cast<double>(snapshots);
    bench.counters["json_mb"] = static_cast<double>(json_bytes) / 1e6;
    bench.counters["peak_rss_mb"] = peak_rss_mb();
}

std::string quit(int m) {
    return ":" + member(m) + "!u@split.test QUIT :irc.left.test irc.right.test";
}

std::string join(int m, int c) {
    return ":" + member(m) + "!u@split.test JOIN " + channel(c);
}

// Every member leaves in the split and comes back to every channel.
void BM_Netsplit_10x2000(benchmark::State& bench) {
    Burst burst;
    burst.channels = 10;
    burst.members = 2000;
    burst.line_count = burst.members + burst.members * burst.channels;
    burst.lines = [&](const auto& send) {
        for (int m = 0; m < burst.members; ++m) {
            send(quit(m));
        }
        for (int m = 0; m < burst.members; ++m) {
            for (int c = 0; c < burst.channels; ++c) {
                send(join(m, c));
            }
        }
    };
    run_burst(bench, burst);
}
BENCHMARK(BM_Netsplit_10x2000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// All members but one change their nicknames.
void BM_Nick_31x4000(benchmark::State& bench) {
    Burst burst;
    burst.channels = 31;
    burst.members = 4000;
    burst.line_count = burst.members - 1;
    burst.lines = [&](const auto& send) {
        for (int m = 1; m < burst.members; ++m) {
            send(":" + member(m) + "!u@nick.test NICK renamed" + std::to_string(m));
        }
    };
    run_burst(bench, burst);
}
BENCHMARK(BM_Nick_31x4000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Ten splits of 1,000 members each; the members of each come back to three channels.
void BM_Netsplit_31x4000(benchmark::State& bench) {
    Burst burst;
    burst.channels = 31;
    burst.members = 4000;
    constexpr int waves = 10;
    constexpr int per_wave = 1000;
    constexpr int rejoined = 3;
    burst.line_count = waves * per_wave * (1 + rejoined);
    burst.lines = [&](const auto& send) {
        for (int w = 0; w < waves; ++w) {
            const int first = (w * per_wave) % burst.members;
            for (int m = first; m < first + per_wave; ++m) {
                send(quit(m));
            }
            for (int m = first; m < first + per_wave; ++m) {
                for (int c = 0; c < rejoined; ++c) {
                    send(join(m, (w * rejoined + c) % burst.channels));
                }
            }
        }
    };
    run_burst(bench, burst);
}
BENCHMARK(BM_Netsplit_31x4000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
