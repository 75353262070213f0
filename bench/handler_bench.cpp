// The message handler fed through the codec, as the connection loop feeds it:
// chat into a busy joined channel, a whole channel list, and NAMES and MODE
// lines after the server's ISUPPORT values, both ordinary ones and the longest
// a line can carry: those may cost no more than a few times the ordinary.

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
    if (!message || !handle_server_message(state, *message, now, 0)) {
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
        auto handled = handle_server_message(state, *message, now, 0);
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

// ISUPPORT values as long as a line allows: PREFIX with about 4,000 symbols of two bytes
// each (U+0100 on), CHANMODES with about 8,000 bytes of mode characters.
std::string long_prefix_symbols() {
    std::string symbols;
    for (char32_t c = 0x100; symbols.size() < 8090; ++c) {
        symbols += static_cast<char>(0xC0 | (c >> 6));
        symbols += static_cast<char>(0x80 | (c & 0x3F));
    }
    return symbols;
}

std::string long_chanmodes() {
    std::string groups;
    for (char32_t c = 0x100; groups.size() < 8080; ++c) {
        groups += static_cast<char>(0xC0 | (c >> 6));
        groups += static_cast<char>(0x80 | (c & 0x3F));
        if (groups.size() % 2000 < 2) {
            groups += ',';
        }
    }
    return groups;
}

// A joined channel, after a 005 that announces `isupport`.
ProtocolState after_isupport(const std::string& isupport, FloodInstant now) {
    ProtocolState state = initial_state("irc.bench:6697 (TLS)", now);
    state.snapshot().nickname = "me";
    feed(state, cat({":irc.bench 005 me ", isupport, " :are supported by this server"}), now);
    feed(state, ":me!me@host JOIN #bench", now);
    return state;
}

// NAMES lines of about 8,150 bytes; every tenth entry carries the prefix symbol `symbol`.
std::vector<std::string> names_lines(std::string_view symbol, int members) {
    std::vector<std::string> lines;
    std::string names;
    for (int i = 0; i < members; ++i) {
        names += cat({i % 10 == 0 ? symbol : "", "member", std::to_string(i), " "});
        if (names.size() > 8100 || i + 1 == members) {
            lines.push_back(cat({":irc.bench 353 me = #bench :", names}));
            names.clear();
        }
    }
    return lines;
}

// One NAMES line into an empty channel, or a burst of 3,800 members.
void names(benchmark::State& bench, const std::string& isupport, std::string_view symbol,
           int members) {
    const FloodInstant now = FloodInstant{} + std::chrono::hours(1);
    const ProtocolState ready = after_isupport(isupport, now);
    const std::vector<std::string> lines = names_lines(symbol, members);
    std::size_t entries = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        ProtocolState state = ready;
        bench.ResumeTiming();
        for (const std::string& line : lines) {
            feed(state, line, now);
        }
        entries = state.snapshot().views.at("#bench").members.size();
        bench.PauseTiming();
        state = ProtocolState{};
        bench.ResumeTiming();
    }
    bench.counters["members"] = static_cast<double>(entries);
    bench.counters["line_bytes"] = static_cast<double>(lines.front().size());
}

const std::string ordinary_isupport = "PREFIX=(qaohv)~&@%+ CHANMODES=beI,k,l,imnst";

void BM_NamesLine(benchmark::State& bench) {
    names(bench, ordinary_isupport, "@", 700);
}
BENCHMARK(BM_NamesLine)->Unit(benchmark::kMicrosecond);

void BM_NamesLineAfterLongPrefix(benchmark::State& bench) {
    const std::string symbols = long_prefix_symbols();
    names(bench, cat({"PREFIX=(ov)", symbols}), symbols.substr(symbols.size() - 2), 700);
}
BENCHMARK(BM_NamesLineAfterLongPrefix)->Unit(benchmark::kMicrosecond);

void BM_NamesBurst(benchmark::State& bench) {
    names(bench, ordinary_isupport, "@", 3800);
}
BENCHMARK(BM_NamesBurst)->Unit(benchmark::kMillisecond);

void BM_NamesBurstAfterLongPrefix(benchmark::State& bench) {
    const std::string symbols = long_prefix_symbols();
    names(bench, cat({"PREFIX=(ov)", symbols}), symbols.substr(symbols.size() - 2), 3800);
}
BENCHMARK(BM_NamesBurstAfterLongPrefix)->Unit(benchmark::kMillisecond);

// One MODE line of 8,100 mode letters, none of which the server's values name.
void mode(benchmark::State& bench, const std::string& isupport) {
    const FloodInstant now = FloodInstant{} + std::chrono::hours(1);
    ProtocolState state = after_isupport(isupport, now);
    const std::string line = cat({":irc.bench MODE #bench +", std::string(8100, 'z')});
    for (auto _ : bench) {
        feed(state, line, now);
    }
    bench.counters["line_bytes"] = static_cast<double>(line.size());
}

void BM_ModeLine(benchmark::State& bench) {
    mode(bench, ordinary_isupport);
}
BENCHMARK(BM_ModeLine)->Unit(benchmark::kMicrosecond);

void BM_ModeLineAfterLongChanmodes(benchmark::State& bench) {
    mode(bench, cat({"CHANMODES=", long_chanmodes()}));
}
BENCHMARK(BM_ModeLineAfterLongChanmodes)->Unit(benchmark::kMicrosecond);

void BM_ModeLineAfterLongPrefix(benchmark::State& bench) {
    const std::string symbols = long_prefix_symbols();
    mode(bench, cat({"PREFIX=(", symbols, ")@"}));
}
BENCHMARK(BM_ModeLineAfterLongPrefix)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
