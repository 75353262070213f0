// The message handler fed through the codec, as the connection loop feeds it:
// chat into a busy joined channel, and a whole channel list.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec.hpp"
#include "protocol/handler.hpp"
#include "protocol/state.hpp"

namespace {

using namespace quorvel::protocol;

constexpr int channel_members = 500;

// Builds a text from pieces; GCC 12 warns falsely on chains of operator+.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const auto piece : pieces) {
        out.append(piece);
    }
    return out;
}

std::string nick(int i) {
    return cat({"user", std::to_string(i)});
}

void feed(ProtocolState& state, const std::string& line, FloodInstant now) {
    auto message = parse_line(line);
    if (!message || !handle_server_message(state, *message, now)) {
        std::abort();
    }
}

// A joined channel with 500 members and a full transcript of 200 lines.
ProtocolState busy_channel(FloodInstant start) {
    ProtocolState state = initial_state("irc.bench:6697 (TLS)", start);
    state.snapshot().nickname = "me";
    feed(state, ":me!me@host JOIN #bench", start);
    std::string names;
    for (int i = 0; i < channel_members; ++i) {
        names += cat({i % 10 == 0 ? "@" : i % 5 == 0 ? "+" : "", nick(i), " "});
    }
    feed(state, cat({":irc.bench 353 me = #bench :", names}), start);
    feed(state, ":irc.bench 366 me #bench :End of /NAMES list.", start);
    for (int i = 0; i < 200; ++i) {
        feed(state, cat({":", nick(i), "!u@h PRIVMSG #bench :warming up the transcript"}), start);
    }
    return state;
}

void BM_PrivmsgIntoBusyChannel(benchmark::State& bench) {
    FloodInstant now = FloodInstant{} + std::chrono::hours(1);
    ProtocolState state = busy_channel(now);
    std::vector<std::string> lines;
    for (int i = 0; i < channel_members; ++i) {
        lines.push_back(cat({":", nick(i), "!~", nick(i),
                             "@203.0.113.7 PRIVMSG #bench :has anyone tried the new build on the "
                             "second server yet?"}));
    }
    std::size_t next = 0;
    const std::uint64_t flood_before = state.snapshot().flood_messages;
    for (auto _ : bench) {
        // One second between messages keeps every bucket able to pass, so each
        // message takes the whole path to the transcript.
        now += std::chrono::seconds(1);
        auto message = parse_line(lines[next]);
        auto handled = handle_server_message(state, *message, now);
        benchmark::DoNotOptimize(handled);
        next = next + 1 == lines.size() ? 0 : next + 1;
    }
    if (state.snapshot().flood_messages != flood_before) {
        bench.SkipWithError("the flood limiter refused benchmark messages");
    }
    bench.SetItemsProcessed(bench.iterations());
}
BENCHMARK(BM_PrivmsgIntoBusyChannel);

void BM_ChannelListOfAThousand(benchmark::State& bench) {
    const FloodInstant now = FloodInstant{} + std::chrono::hours(1);
    ProtocolState state = initial_state("irc.bench:6697 (TLS)", now);
    state.snapshot().nickname = "me";
    std::vector<std::string> lines{":irc.bench 321 me Channel :Users  Name"};
    for (int i = 0; i < 1000; ++i) {
        lines.push_back(
            cat({":irc.bench 322 me #channel-", std::to_string(i), " ", std::to_string(i % 300),
                 " :[+nt] A place to talk about things, number ", std::to_string(i)}));
    }
    lines.push_back(":irc.bench 323 me :End of /LIST");
    for (auto _ : bench) {
        state.snapshot().listing = true;
        for (const std::string& line : lines) {
            feed(state, line, now);
        }
        benchmark::DoNotOptimize(state.snapshot().directory.data());
    }
    if (state.snapshot().directory.size() != 1000 || !state.snapshot().directory_complete) {
        bench.SkipWithError("the channel list did not arrive whole");
    }
    bench.SetItemsProcessed(bench.iterations() * static_cast<std::int64_t>(lines.size()));
}
BENCHMARK(BM_ChannelListOfAThousand);

}  // namespace

BENCHMARK_MAIN();
