// Publishing and sending a large but realistic state: 20 views of 200 lines of
// 120 bytes, three of them channels of 1500 members. Reports the JSON size,
// the serialisation rate and the time per publish and per send; the
// Serialize benchmarks grow the state to show that the cost is linear.

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "protocol/member_keys.hpp"
#include "protocol/state.hpp"
#include "session/snapshot_json.hpp"
#include "session/snapshot_store.hpp"

namespace {

using quorvel::protocol::Line;
using quorvel::protocol::ProtocolState;
using quorvel::protocol::View;
using namespace quorvel::session;

constexpr std::size_t line_bytes = 120;

std::string line_text(std::uint64_t id) {
    std::string text = "message " + std::to_string(id) + ": ";
    while (text.size() < line_bytes) {
        text += "the quick brown fox jumps over the lazy dog, ";
    }
    text.resize(line_bytes);
    return text;
}

// `views` views of `lines` lines each; the first three are channels of 1500 members.
ProtocolState large_state(std::size_t views, std::size_t lines) {
    ProtocolState state = quorvel::protocol::initial_state("irc.example.net:6697 (TLS)", {});
    state.snapshot().views.clear();
    for (std::size_t v = 0; v < views; ++v) {
        const bool channel = v < 3;
        View view;
        view.id = "view-" + std::to_string(v + 2);
        view.name = channel ? "#channel" + std::to_string(v) : "friend" + std::to_string(v);
        view.kind =
            channel ? quorvel::protocol::ViewKind::channel : quorvel::protocol::ViewKind::query;
        view.joined = channel;
        if (channel) {
            view.topic = "Welcome to " + view.name + ": be kind, stay on topic";
            const quorvel::protocol::MemberKeys keys(state.prefix_symbols, state.case_mapping);
            for (int m = 0; m < 1500; ++m) {
                const std::string prefix = m < 10 ? "@" : m < 50 ? "+" : "";
                view.members.add(keys, prefix + "member" + std::to_string(m), 4096);
            }
        }
        for (std::size_t l = 0; l < lines; ++l) {
            const std::uint64_t id = ++state.line_counter;
            view.lines.push_back(Line{false, 1765800000000 + id, id,
                                      "sender" + std::to_string(l % 40), line_text(id), "message"});
        }
        const std::string key =
            channel ? "#channel" + std::to_string(v) : "query:friend" + std::to_string(v);
        state.snapshot().views.emplace(key, std::move(view));
    }
    return state;
}

// A new chat line in one view, the oldest dropped: what a publish usually follows.
void add_line(ProtocolState& state) {
    View& view = state.snapshot().views.begin()->second;
    const std::uint64_t id = ++state.line_counter;
    view.lines.pop_front();
    view.lines.push_back(Line{false, 1765800000000 + id, id, "sender", line_text(id), "message"});
}

// Takes each text as the shell's channel would: ownership, no copy.
class DroppingSubscriber : public SnapshotSubscriber {
  public:
    explicit DroppingSubscriber(std::size_t& bytes) : bytes_(bytes) {}
    std::expected<void, std::string> send(std::string json) override {
        bytes_ = json.size();
        benchmark::DoNotOptimize(json.data());
        return {};
    }

  private:
    std::size_t& bytes_;
};

void BM_SerializeFresh(benchmark::State& bench) {
    const ProtocolState state = large_state(static_cast<std::size_t>(bench.range(0)), 200);
    std::size_t bytes = 0;
    for (auto _ : bench) {
        auto text = SnapshotWriter().serialize_snapshot(state.snapshot());
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
    bench.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeFresh)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// The store's writer with one new line per snapshot.
void BM_SerializeSteady(benchmark::State& bench) {
    ProtocolState state = large_state(static_cast<std::size_t>(bench.range(0)), 200);
    SnapshotWriter writer;
    std::size_t bytes = writer.serialize_snapshot(state.snapshot())->size();
    for (auto _ : bench) {
        add_line(state);
        auto text = writer.serialize_snapshot(state.snapshot());
        bytes = text->size();
        benchmark::DoNotOptimize(text);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
    bench.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SerializeSteady)->Arg(5)->Arg(10)->Arg(20)->Unit(benchmark::kMicrosecond);

// A publish that cannot be sent (no subscriber): the snapshot is made all the same.
void BM_Publish(benchmark::State& bench) {
    ProtocolState state = large_state(20, 200);
    SnapshotStore store(state.snapshot());
    for (auto _ : bench) {
        add_line(state);
        store.publish_snapshot(state, 0);
    }
}
BENCHMARK(BM_Publish)->Unit(benchmark::kMicrosecond);

// The same while connected: the store puts the snapshot off until it can be sent.
void BM_PublishDeferred(benchmark::State& bench) {
    ProtocolState state = large_state(20, 200);
    SnapshotStore store(state.snapshot());
    const SnapshotStore::Deferring deferring(store, state, [] {});
    for (auto _ : bench) {
        add_line(state);
        store.publish_snapshot(state, 0);
    }
}
BENCHMARK(BM_PublishDeferred)->Unit(benchmark::kMicrosecond);

// One send of the latest snapshot, as a subscribe makes it.
void BM_Send(benchmark::State& bench) {
    ProtocolState state = large_state(20, 200);
    SnapshotStore store(state.snapshot());
    std::size_t bytes = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        add_line(state);
        store.publish_snapshot(state, 0);
        bench.ResumeTiming();
        store.subscribe_snapshots(std::make_unique<DroppingSubscriber>(bytes));
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
    bench.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Send)->Unit(benchmark::kMicrosecond);

// The page's pace: every publish is sent and acknowledged.
void BM_PublishAndSend(benchmark::State& bench) {
    ProtocolState state = large_state(20, 200);
    SnapshotStore store(state.snapshot());
    std::size_t bytes = 0;
    store.subscribe_snapshots(std::make_unique<DroppingSubscriber>(bytes));
    store.acknowledge_snapshot(state.snapshot().revision);
    for (auto _ : bench) {
        add_line(state);
        store.publish_snapshot(state, 0);
        store.acknowledge_snapshot(state.snapshot().revision);
    }
    bench.SetBytesProcessed(static_cast<std::int64_t>(bench.iterations() * bytes));
    bench.counters["json_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_PublishAndSend)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
