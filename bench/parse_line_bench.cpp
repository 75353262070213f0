// parse_line over a generated corpus of realistic server lines, with the heap
// allocations it makes counted per line.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <initializer_list>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/codec.hpp"

namespace {

// The benchmark runs on one thread; an atomic here would cost more than the
// allocation it counts.
std::size_t allocation_count = 0;

}  // namespace

// Replacing the global operator new counts every heap allocation the program makes. A request for
// zero bytes asks malloc for one, because operator new must return a usable non-null pointer. A
// failed malloc throws bad_alloc, as the standard operator new does.
void* operator new(std::size_t size) {
    ++allocation_count;
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

// Memory from the counting operator new comes from malloc, so it has to go back through free, in
// the sized form too.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using quorvel::protocol::parse_line;

// Builds a text from pieces; GCC 12 warns falsely on chains of operator+.
std::string cat(std::initializer_list<std::string_view> pieces) {
    std::string out;
    for (const auto piece : pieces) {
        out.append(piece);
    }
    return out;
}

std::vector<std::string> make_corpus(std::size_t count) {
    // The fixed seed gives the same corpus on every run.
    std::mt19937 rng(7);
    const std::vector<std::string> nicks = {"alice", "bob",     "carol_", "dave^",   "Erin",
                                            "frank", "[guest]", "heidi",  "ivan-42", "judy"};
    const std::vector<std::string> words = {"hello", "the", "server", "is",   "fast", "today",
                                            "lol",   "brb", "anyone", "seen", "this", "patch"};
    const auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(rng)];
    };
    const auto sentence = [&](int n) {
        std::string s = pick(words);
        for (int i = 1; i < n; ++i) {
            s += ' ';
            s += pick(words);
        }
        return s;
    };
    // A source such as "alice!~alice@user/alice.example.net".
    const auto source = [&] {
        const std::string nick = pick(nicks);
        return cat({nick, "!~", nick, "@user/", nick, ".example.net"});
    };
    // One NAMES line of at least 400 bytes is built once, so every NAMES entry in the corpus is
    // the same line. The current length goes into each nick to tell the entries apart.
    std::string names = ":irc.example.net 353 me = #lobby :";
    while (names.size() < 400) {
        names += cat({"@", pick(nicks), std::to_string(names.size()), " +", pick(nicks), " "});
    }

    std::vector<std::string> corpus;
    for (std::size_t i = 0; i < count; ++i) {
        // Each ten lines hold three plain PRIVMSG lines, one PRIVMSG with tags, and one each of
        // MOTD text, ISUPPORT, JOIN, PART, MODE and NAMES. With 1000 lines that makes 300 plain
        // PRIVMSG lines and 100 of each other kind.
        switch (i % 10) {
            case 0:
            case 1:
            case 2:
                corpus.push_back(cat({":", source(), " PRIVMSG #lobby :", sentence(8)}));
                break;
            case 3:
                corpus.push_back(cat({"@time=2026-12-15T18:00:00.000Z;msgid=AbCdEf123 :", source(),
                                      " PRIVMSG #lobby :", sentence(6)}));
                break;
            case 4:
                corpus.push_back(cat({":irc.example.net 372 me :- ", sentence(10)}));
                break;
            case 5:
                corpus.push_back(
                    ":irc.example.net 005 me CASEMAPPING=rfc1459 PREFIX=(ov)@+ "
                    "CHANMODES=b,k,l,imnpst TOPICLEN=307 :are supported");
                break;
            case 6:
                corpus.push_back(cat({":", source(), " JOIN #lobby"}));
                break;
            case 7:
                corpus.push_back(cat({":", source(), " PART #lobby :", sentence(2)}));
                break;
            case 8:
                corpus.push_back(cat({":", source(), " MODE #lobby +o ", pick(nicks)}));
                break;
            default:
                corpus.push_back(names);
                break;
        }
    }
    return corpus;
}

void run(benchmark::State& state, const std::vector<std::string>& corpus) {
    std::size_t bytes = 0;
    for (const auto& line : corpus) {
        bytes += line.size();
    }
    // Counting starts here, so the allocations made while building the corpus are left out.
    const std::size_t allocations_before = allocation_count;
    for (auto _ : state) {
        for (const auto& line : corpus) {
            auto message = parse_line(line);
            benchmark::DoNotOptimize(message);
        }
    }
    const double lines =
        static_cast<double>(state.iterations()) * static_cast<double>(corpus.size());
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
    // With kIsRate and kInvert, the counter shows the time taken per line rather than lines per
    // second.
    state.counters["ns_per_line"] =
        benchmark::Counter(lines, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // Allocations over all iterations are divided by all the lines parsed: 2,000,000 allocations
    // over 1,000,000 lines gives 2.
    state.counters["allocs_per_line"] =
        static_cast<double>(allocation_count - allocations_before) / lines;
}

void BM_ParseMixed(benchmark::State& state) {
    // The static corpus is built on the first call only and then shared by later runs of this
    // benchmark.
    static const auto corpus = make_corpus(1000);
    run(state, corpus);
}

void BM_ParseShortParams(benchmark::State& state) {
    // Every field fits a short string: no heap allocation beyond the list.
    static const std::vector<std::string> corpus(1000, ":irc.x 001 me :Welcome");
    run(state, corpus);
}

// A single ordinary PRIVMSG, with a full source and a trailing text, repeated 1000 times.
void BM_ParseSimplePrivmsg(benchmark::State& state) {
    static const std::vector<std::string> corpus(
        1000, ":nick!user@host PRIVMSG #channel :Hello, world. How are you today?");
    run(state, corpus);
}

BENCHMARK(BM_ParseMixed);
BENCHMARK(BM_ParseShortParams);
BENCHMARK(BM_ParseSimplePrivmsg);

}  // namespace

BENCHMARK_MAIN();
