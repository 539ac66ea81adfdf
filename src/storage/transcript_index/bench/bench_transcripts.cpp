// Transcript search over 10,000 and 100,000 stored messages (chats of 100 messages), beside ripgrep
// searching the same transcript text written to one file per chat.

#include "platform/process/process.h"
#include "src/storage/transcript_index/digests.h"
#include "src/storage/transcript_index/search.h"
#include "src/storage/transcript_index/tests/chat_fixture.h"

#include <benchmark/benchmark.h>
#include <fstream>
#include <nlohmann/json.hpp>
#include <map>
#include <memory>
#include <random>

namespace {

using namespace klavora::transcript_index;

constexpr int kTurnsPerChat = 50;  // a user row and an assistant row each: 100 messages a chat

struct Corpus {
    test_support::ChatDb db;
    testsupport::TempDir dir;
    Index index;

    explicit Corpus(int messages) {
        const int chats = messages / (2 * kTurnsPerChat);
        std::mt19937 rng(7);
        std::vector<std::string> vocabulary;
        for (int i = 0; i < 5000; ++i) vocabulary.push_back("w" + std::to_string(i * 7919 % 100003));
        auto sentence = [&](int words) {
            std::string s;
            for (int i = 0; i < words; ++i) {
                if (i) s += ' ';
                // About one message in two hundred mentions the rare word.
                s += rng() % 4000 == 0 ? "Kalamata" : vocabulary[rng() % vocabulary.size()];
            }
            return s;
        };
        // The settings of the application's chat.db read connections.
        db.conn().exec("PRAGMA cache_size = -20000; PRAGMA mmap_size = 268435456;");
        db.workspace("w1", "Main");
        db.conn().exec("CREATE INDEX idx_messages_chat ON chat_messages(chat_id, created_at)");
        db.conn().exec("BEGIN");
        std::filesystem::create_directories(dir / "files");
        for (int c = 0; c < chats; ++c) {
            std::string id = "chat" + std::to_string(c);
            db.chat(id, "Chat " + std::to_string(c));
            std::ofstream file(dir / "files" / (id + ".txt"));
            for (int t = 0; t < kTurnsPerChat; ++t) {
                std::string turn = "t" + std::to_string(t);
                std::string user = sentence(20);
                std::string reply = sentence(40);
                db.insert(id + "/" + turn + ":user", id, "user", user, turn, 0, nullptr, "2026-01-02 08:00:00");
                db.insert(id + "/" + turn + ":s0", id, "assistant",
                          nlohmann::json{{"type", "text"}, {"text", reply}}.dump(), turn, 1, "step",
                          "2026-01-02 08:00:00");
                file << user << '\n' << reply << "\n\n";
            }
        }
        db.conn().exec("COMMIT");
        index.open_file(dir / "transcript-index.db");
        refresh_all_stale_mode(index, db.sources(), true);
    }
};

Corpus& corpus(std::int64_t messages) {
    static std::map<std::int64_t, std::unique_ptr<Corpus>> built;  // their folders go when the program ends
    auto& slot = built[messages];
    if (!slot) slot = std::make_unique<Corpus>(static_cast<int>(messages));
    return *slot;
}

void transcript_search(benchmark::State& state) {
    Corpus& c = corpus(state.range(0));
    Sources sources = c.db.sources();
    nlohmann::json args = {{"query", "kalamata"}, {"limit", 20}};
    std::size_t hits = 0;
    for (auto _ : state) {
        auto answer = search(c.index, sources, c.db.chat(), args);
        hits = answer["hits"].size();
        benchmark::DoNotOptimize(answer);
    }
    state.counters["hits"] = static_cast<double>(hits);
}

void transcript_search_baseline(benchmark::State& state) {
    Corpus& c = corpus(state.range(0));
    platform::process::SpawnOptions options;
    options.argv = {"rg", "--ignore-case", "--count", "kalamata", (c.dir / "files").string()};
    options.stdout_mode = platform::process::Stdio::Pipe;
    std::size_t files = 0;
    for (auto _ : state) {
        auto out = platform::process::run(options);
        files = static_cast<std::size_t>(std::count(out.out.begin(), out.out.end(), '\n'));
        benchmark::DoNotOptimize(out);
    }
    state.counters["files"] = static_cast<double>(files);
}

BENCHMARK(transcript_search)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(transcript_search_baseline)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
