// A fuzzy query over a 100,000-file tree (index built from the folder, then ranked), beside
// `rg --files | grep` of the same pattern, which walks the tree for every query too.
#include "src/workspaces/file_search/fuzzy.h"
#include "src/workspaces/file_search/search_index.h"

#include "platform/process/process.h"
#include "testsupport/temp_dir.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
constexpr int kFiles = 100000;
constexpr const char* kQuery = "widget_4242";

const testsupport::TempDir& tree() {
    static const auto dir = [] {
        auto d = std::make_unique<testsupport::TempDir>();
        std::ofstream(d->path() / ".gitignore") << "*.o\nbuild/\n";
        for (int i = 0; i < kFiles; ++i) {
            auto folder = d->path() / fmt::format("src/pkg_{}/mod_{}", i / 1000, (i / 100) % 10);
            if (i % 100 == 0) fs::create_directories(folder);
            std::ofstream(folder / fmt::format("widget_{}.cpp", i));
        }
        return d;
    }();
    return *dir;
}

void BM_fuzzy_query(benchmark::State& state) {
    const auto root = tree().path().string();
    std::size_t hits = 0;
    for (auto _ : state) {
        auto entries = klavora::file_search::build_index(root);
        hits = klavora::file_search::rank(*entries, kQuery, true, 50).size();
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_fuzzy_query_baseline(benchmark::State& state) {
    const auto root = tree().path().string();
    std::size_t lines = 0;
    for (auto _ : state) {
        platform::process::SpawnOptions o;
        o.argv = {"/bin/sh", "-c", fmt::format("rg --files '{}' | grep -F '{}'", root, kQuery)};
        o.stdout_mode = platform::process::Stdio::Pipe;
        o.stderr_mode = platform::process::Stdio::Pipe;
        auto out = platform::process::run(o);
        lines = static_cast<std::size_t>(std::count(out.out.begin(), out.out.end(), '\n'));
        benchmark::DoNotOptimize(lines);
    }
    state.counters["hits"] = static_cast<double>(lines);
}

// The same query against the cached index, as every keystroke after the first one runs.
void BM_fuzzy_query_cached(benchmark::State& state) {
    const auto root = tree().path().string();
    klavora::file_search::SearchIndex index;
    for (auto _ : state) {
        auto hits = klavora::file_search::rank(*index.get_or_build(root), kQuery, true, 50);
        benchmark::DoNotOptimize(hits.size());
    }
}

}  // namespace

BENCHMARK(BM_fuzzy_query)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fuzzy_query_baseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_fuzzy_query_cached)->Unit(benchmark::kMillisecond);
