// Serving every embedded file once through the scheme's request handler, beside reading the same
// bytes from the uncompressed front-end build.
#include "src/host/shell/app_scheme.h"
#include "src/host/ui_assets/ui_assets.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

void BM_ui_assets(benchmark::State& state) {
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& entry : klavora::ui_assets::entries()) {
            auto response = klavora::shell::serve_app_request(entry.key);
            bytes += response.body.size();
            benchmark::DoNotOptimize(response);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ui_assets)->Unit(benchmark::kMillisecond);

void BM_ui_assets_baseline(benchmark::State& state) {
    const std::filesystem::path dist = KLAVORA_UI_DIST;
    std::size_t bytes = 0;
    for (auto _ : state) {
        for (const auto& entry : klavora::ui_assets::entries()) {
            std::ifstream in(dist / std::string(entry.key.substr(1)), std::ios::binary);
            std::ostringstream out;
            out << in.rdbuf();
            std::string body = out.str();
            bytes += body.size();
            benchmark::DoNotOptimize(body);
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ui_assets_baseline)->Unit(benchmark::kMillisecond);

}  // namespace
