#include "KlavoraEditor/engine/session/GenerationLog.h"
#include "KlavoraEditor/engine/session/tests/SessionTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace klavora::editor {
namespace {

TEST(SessionGenerationLog, ReadsCurrentAndLegacyCosts) {
    struct Case {
        nlohmann::json entry;
        std::optional<int64_t> credits;
    };
    const std::vector<Case> cases = {
        {{{"model", "m"}, {"costCredits", 250}, {"cost", 9}}, 250},
        {{{"model", "m"}, {"cost", 0.25}}, 25},
        {{{"model", "m"}, {"cost", 1.234}}, 124},
        {{{"model", "m"}, {"cost", -0.5}}, -50},
        {{{"model", "m"}, {"cost", nullptr}}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto log = GenerationLog::fromJson({{"version", 1}, {"entries", {c.entry}}});
        EXPECT_EQ(log.entries.at(0).costCredits, c.credits) << c.entry.dump();
    }
    try {
        GenerationLog::fromJson({{"version", 1}, {"entries", {{{"model", "m"}, {"cost", 1e300}}}}});
        ADD_FAILURE();
    } catch (const GenerationLogError& e) {
        EXPECT_STREQ(e.what(), "legacy cost is outside the supported range");
    }
    EXPECT_THROW(GenerationLog::fromJson({{"entries", nlohmann::json::array()}}), GenerationLogError);
    EXPECT_THROW(GenerationLog::fromJson({{"version", 1}, {"entries", {{{"id", "x"}}}}}), GenerationLogError);

    const nlohmann::json noId = {{"version", 1}, {"entries", {{{"model", "m"}}}}};
    EXPECT_NE(GenerationLog::fromJson(noId).entries[0].id, GenerationLog::fromJson(noId).entries[0].id);
    const nlohmann::json written = GenerationLog{1, {{"a", "m", std::nullopt, std::nullopt}}}.toJson();
    EXPECT_EQ(written, (nlohmann::json{{"version", 1}, {"entries", {{{"id", "a"}, {"model", "m"}}}}}));
    const GenerationLog full{2, {{"b", "n", 7, 12.5}}};
    EXPECT_EQ(GenerationLog::fromJson(full.toJson()), full);
}

TEST(SessionGenerationLog, BackfillTakesGeneratedAssetsInLibraryOrder) {
    test_support::SessionFixture f;
    EditorSession& s = *f.session;
    auto generated = [](const std::string& id, const std::string& model) {
        auto a = std::make_shared<LibraryAsset>();
        a->id = id;
        a->generationInput = GenerationSpec{model, 100.0};
        return a;
    };
    auto plain = std::make_shared<LibraryAsset>();
    plain->id = "plain";
    s.setMediaAssets({generated("g1", "first"), plain, generated("g2", "second")});
    const auto revision = s.projectRevision;
    s.backfillGenerationLog();
    const auto log = GenerationLog::fromJson(s.generationLog);
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_EQ(log.entries[0].model, "first");
    EXPECT_EQ(log.entries[1].model, "second");
    EXPECT_FALSE(log.entries[0].costCredits);
    EXPECT_EQ(s.projectRevision, revision + 1);
    s.setMediaAssets({generated("g3", "third")});
    s.backfillGenerationLog();  // a log with entries is never backfilled
    EXPECT_EQ(GenerationLog::fromJson(s.generationLog).entries.size(), 2u);
}

} // namespace
} // namespace klavora::editor
