// One command round trip (request text decoded, dispatched, argument decoded, answer written as
// JSON text) for an inline and a task command, beside a direct call of the same body.

#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace {

using namespace klavora::dispatch;

struct NullSink : EventSink {
    void deliver(const std::string&, const EventTarget&, const std::string&) override {}
};

// The trivial body both commands run.
Json body(std::int64_t n) { return n + 1; }

const std::string kPayload = R"({"n":41})";

struct Fixture {
    NullSink sink;
    BasicHost host{sink, klavora::runtime::Runtime::Options{2, 2}};
    Dispatcher dispatcher{host, [] {
                              auto t = std::make_shared<CommandTable>();
                              t->add_inline("bench_sync", [](Call& c) { return body(c.arg<std::int64_t>("n")); });
                              t->add_task("bench_async", [](Call& c) { return body(c.arg<std::int64_t>("n")); });
                              return t;
                          }()};
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

void round_trip(benchmark::State& state, const char* command) {
    Fixture& f = fixture();
    std::atomic<bool> done{false};
    std::string answer;
    for (auto _ : state) {
        done.store(false, std::memory_order_relaxed);
        InvokeMessage m{command, Payload(Json::parse(kPayload)), "main", Responder([&](bool, std::string json) {
                            answer = std::move(json);
                            done.store(true, std::memory_order_release);
                        })};
        f.dispatcher.handle(std::move(m));
        while (!done.load(std::memory_order_acquire)) std::this_thread::yield();
        benchmark::DoNotOptimize(answer);
    }
}

void direct_call(benchmark::State& state) {
    std::int64_t n = 41;
    for (auto _ : state) {
        benchmark::DoNotOptimize(n);
        Json v = body(n);
        benchmark::DoNotOptimize(v);
    }
}

void sync_round_trip(benchmark::State& state) { round_trip(state, "bench_sync"); }
void sync_round_trip_baseline(benchmark::State& state) { direct_call(state); }
void async_round_trip(benchmark::State& state) { round_trip(state, "bench_async"); }
void async_round_trip_baseline(benchmark::State& state) { direct_call(state); }

BENCHMARK(sync_round_trip);
BENCHMARK(sync_round_trip_baseline);
BENCHMARK(async_round_trip)->UseRealTime();
BENCHMARK(async_round_trip_baseline);

}  // namespace
