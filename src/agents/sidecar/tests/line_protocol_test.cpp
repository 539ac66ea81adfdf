#include "src/agents/sidecar/line_protocol.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace klavora::sidecar {
namespace {

using ::testing::ElementsAre;
using json = nlohmann::json;

std::vector<std::string> split(const std::vector<std::string>& chunks) {
    LineSplitter splitter;
    std::vector<std::string> lines;
    std::string line;
    for (const auto& chunk : chunks) {
        splitter.feed(chunk.data(), chunk.size());
        while (splitter.next(line)) lines.push_back(line);
    }
    return lines;
}

TEST(SidecarLines, SplitsOnNewlineDroppingACarriageReturnBeforeIt) {
    EXPECT_THAT(split({"a\r\nb\n", "\n", "c\rd\n", "tail"}), ElementsAre("a", "b", "", "c\rd"));
    EXPECT_THAT(split({"par", "tial", "\r", "\nnext\n"}), ElementsAre("partial", "next"));
    std::string big(100000, 'x');
    EXPECT_THAT(split({big.substr(0, 8192), big.substr(8192), "\n"}), ElementsAre(big)) << "no length limit";
}

TEST(SidecarLines, ParsesBrowserRequestsOnlyAfterTheExactPrefix) {
    auto full = parse_browser_request(R"({"type":"browser_request","id":"r1","op":"x","args":[1]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->id, "r1");
    EXPECT_EQ(full->op, "x");
    EXPECT_EQ(full->args, json::array({1}));

    auto bare = parse_browser_request(R"({"type":"browser_request","id":7})");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->id, "");
    EXPECT_EQ(bare->op, "");
    EXPECT_EQ(bare->args, json::object());

    EXPECT_FALSE(parse_browser_request(R"({ "type":"browser_request","id":"r1"})"));
    EXPECT_FALSE(parse_browser_request(R"({"type":"browser_request_x","id":"r1"})"));
    EXPECT_FALSE(parse_browser_request(R"({"type":"browser_request","id":)"));
}

TEST(SidecarLines, ReadsDurableLineFields) {
    EXPECT_EQ(rearmed_chat(R"({"kind":"system_instruction_rearmed","chatSessionId":"c"})"), "c");
    EXPECT_FALSE(rearmed_chat(R"({"kind":"system_instruction_rearmed","chatSessionId":""})"));
    EXPECT_EQ(resolved_chat(R"({"kind":"provider_session_resolved","chatSessionId":"c"})"), "c");
    EXPECT_FALSE(resolved_chat(R"({"kind":"provider_session_resolved","chatSessionId":3})"));
    auto consumed = consumed_line(R"({"kind":"system_instruction_consumed","chatSessionId":"c","turnId":"t"})");
    ASSERT_TRUE(consumed);
    EXPECT_EQ(consumed->chat_id, "c");
    EXPECT_EQ(consumed->turn_id, "t");
    EXPECT_FALSE(consumed_line(R"({"kind":"system_instruction_consumed","chatSessionId":"c"})"));
}

TEST(SidecarLines, SettlementBarrierIsTakenOncePerTurn) {
    std::set<std::string> barriers{"t1", "t2"};
    EXPECT_FALSE(take_settlement_barrier(barriers, R"({"kind":"turn_end","turnId":"other"})"));
    EXPECT_FALSE(take_settlement_barrier(barriers, R"({"kind":"stream","turnId":"t1"})"));
    EXPECT_FALSE(take_settlement_barrier(barriers, R"({ "kind":"turn_end","turnId":"t1"})"));
    EXPECT_TRUE(take_settlement_barrier(barriers, R"({"kind":"turn_end","turnId":"t1"})"));
    EXPECT_FALSE(take_settlement_barrier(barriers, R"({"kind":"turn_end","turnId":"t1"})"));
    EXPECT_TRUE(take_settlement_barrier(barriers, R"({"kind":"error","turnId":"t2","message":"x"})"));
    EXPECT_TRUE(barriers.empty());
}

TEST(SidecarLines, DurableLinesHoldResolutionsUntilTheInstructionIsStored) {
    using Kind = DurableLine::Kind;
    const DurableLine rearm{Kind::SystemInstructionRearmed, "C", "rearm"};
    const DurableLine resolved1{Kind::ProviderSessionResolved, "C", "resolved-1"};
    const DurableLine resolved2{Kind::ProviderSessionResolved, "C", "resolved-2"};
    const DurableLine consumed{Kind::SystemInstructionConsumed, "C", "consumed"};
    const DurableLine other{Kind::ProviderSessionResolved, "D", "resolved-D"};
    const DurableLine settled{Kind::TurnSettled, "", "turn_end"};
    constexpr auto ok = PersistOutcome::Persisted;
    constexpr auto failed = PersistOutcome::NotPersisted;
    constexpr auto none = PersistOutcome::NotApplicable;

    struct Step {
        const DurableLine* line;
        PersistOutcome outcome;
        std::vector<std::string> emitted;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"held resolution released after the consumed line",
         {{&rearm, failed, {}}, {&resolved1, none, {}}, {&resolved2, none, {}}, {&other, none, {"resolved-D"}},
          {&consumed, ok, {"consumed", "resolved-2"}}, {&resolved1, none, {"resolved-1"}}}},
        {"a later stored re-arm drops the held line",
         {{&rearm, failed, {}}, {&resolved1, none, {}}, {&rearm, ok, {"rearm"}}, {&consumed, ok, {"consumed"}}}},
        {"a consumed line that failed keeps holding",
         {{&rearm, failed, {}}, {&resolved1, none, {}}, {&consumed, failed, {}}, {&settled, none, {"turn_end"}},
          {&consumed, ok, {"consumed", "resolved-1"}}}},
        {"a second failed re-arm keeps the held line",
         {{&rearm, failed, {}}, {&resolved1, none, {}}, {&rearm, failed, {}}, {&consumed, ok, {"consumed", "resolved-1"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeldResolutions held;
        for (const auto& step : c.steps) EXPECT_EQ(apply_durable_line(held, *step.line, step.outcome), step.emitted);
    }
}

TEST(SidecarLines, MadeLinesHaveTheirFixedForms) {
    EXPECT_EQ(ping_line(1), R"({"type":"ping","id":"stdout-watchdog-1"})");
    EXPECT_EQ(browser_response_line("a", json{{"z", 1}, {"a", 2}}),
              R"({"type":"browser_response","id":"a","ok":true,"result":{"a":2,"z":1}})");
    EXPECT_EQ(browser_error_line("a", "boom"), R"({"type":"browser_response","id":"a","ok":false,"error":"boom"})");
    EXPECT_EQ(sidecar_down_payload("1", {}), R"({"kind":"sidecar_down","message":"The agent sidecar exited (code: 1)."})");
    EXPECT_EQ(sidecar_down_payload("1", {"a", "b"}),
              R"({"kind":"sidecar_down","message":"The agent sidecar exited (code: 1).\n\nLast output:\na\nb"})");
    EXPECT_EQ(event_payload(R"({"kind":"x","t":"a\nb"})"), R"("{\"kind\":\"x\",\"t\":\"a\\nb\"}")");
    std::string every_ascii;
    for (int c = 1; c < 0x80; ++c) every_ascii += static_cast<char>(c);
    every_ascii += "caf\xC3\xA9 \xF0\x9F\x98\x80";
    EXPECT_EQ(event_payload(every_ascii), json(every_ascii).dump());
    for (char special : {'"', '\\', '\x01', '\x1f'}) {
        for (std::size_t at = 0; at < 20; ++at) {
            std::string text;
            for (std::size_t i = 0; i < 20; ++i) {
                if (i == at) text += special;
                text += i % 3 ? "ab" : "\xC3\xA9";
            }
            ASSERT_EQ(event_payload(text), json(text).dump()) << at;
        }
    }
}

}  // namespace
}  // namespace klavora::sidecar
