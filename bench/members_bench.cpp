// A 4096-member channel arriving as a burst of NAMES entries, and appending
// to a full transcript.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "protocol/members.hpp"
#include "protocol/state.hpp"

namespace {

using namespace quorvel::protocol;

// Times add_member taking every one of max_members NAMES entries into one channel, once in a
// shuffled order and once in the order a MemberList keeps them, and times append_line on a view
// that already holds max_view_lines lines. The entries go in groups of names_per_reply, as one 353
// line after another would bring them.
constexpr std::size_t names_per_reply = 60;  // about what fits one 353 line

std::vector<std::string> member_entries(bool shuffled) {
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < max_members; ++i) {
        // Every 23rd entry is an operator and every other 7th a voiced member: i = 0 gives
        // "@user0" and i = 7 gives "+user55433", since 7 × 7919 = 55433.
        const char* prefix = i % 23 == 0 ? "@" : i % 7 == 0 ? "+" : "";
        std::string entry = prefix;
        entry += "user";
        // 7919 shares no factor with 100000, so i × 7919 mod 100000 gives a different number for
        // each i below 100000.
        entry += std::to_string(i * 7919 % 100000);
        entries.push_back(std::move(entry));
    }
    if (shuffled) {
        // The fixed seed makes every run shuffle the same way.
        std::shuffle(entries.begin(), entries.end(), std::mt19937(11));
    } else {
        // The entries go through a MemberList once and are read back, so this case feeds them in
        // the list's own order.
        MemberList sorted;
        const MemberKeys keys(initial_prefix_symbols, initial_case_mapping);
        for (const std::string& entry : entries) {
            sorted.add(keys, entry, max_members);
        }
        entries = sorted.entries();
    }
    return entries;
}

void add_all_members(benchmark::State& run, bool shuffled) {
    const std::vector<std::string> entries = member_entries(shuffled);
    for (auto _ : run) {
        run.PauseTiming();
        ProtocolState state = initial_state("irc.example.net:6697 (TLS)", {});
        // The channel is put in names_pending first, as while a NAMES reply is under way.
        state.names_pending.insert("#big");
        run.ResumeTiming();
        for (std::size_t start = 0; start < entries.size(); start += names_per_reply) {
            const std::size_t end = std::min(entries.size(), start + names_per_reply);
            for (std::size_t i = start; i < end; ++i) {
                if (!add_member(state, "#big", entries[i])) {
                    // One failed add skips the benchmark and ends its loop.
                    run.SkipWithError("add_member failed");
                    return;
                }
            }
        }
        benchmark::DoNotOptimize(state.snapshot().views);
        // Building and destroying the state stay outside the timed part, so only the adds are
        // measured.
        run.PauseTiming();
        state = ProtocolState{};
        run.ResumeTiming();
    }
    run.counters["members"] = static_cast<double>(entries.size());
}

void BM_AddMembersShuffled(benchmark::State& run) {
    add_all_members(run, true);
}
void BM_AddMembersInOrder(benchmark::State& run) {
    add_all_members(run, false);
}

void BM_AppendLineFullView(benchmark::State& run) {
    ProtocolState state = initial_state("irc.example.net:6697 (TLS)", {});
    const std::string text = "a typical chat line of moderate length, with a few words in it";
    // The view is filled to max_view_lines beforehand, so each timed append lands on a full view.
    for (std::size_t i = 0; i < max_view_lines; ++i) {
        append_line(state, "#chat", ViewKind::channel, "bob", text, "message", 0);
    }
    for (auto _ : run) {
        append_line(state, "#chat", ViewKind::channel, "bob", text, "message", 0);
    }
    benchmark::DoNotOptimize(state.snapshot().views);
}

BENCHMARK(BM_AddMembersShuffled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddMembersInOrder)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppendLineFullView);

}  // namespace

BENCHMARK_MAIN();
