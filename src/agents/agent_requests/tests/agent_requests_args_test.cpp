#include "src/agents/agent_requests/agent_requests_args.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

namespace klavora::agent_requests {
namespace {

using dispatch::test_support::decoded;
using dispatch::test_support::expect_cases;

TEST(ArgsAgentRequests, Response) {
    for (const char* text : {R"({"id":"r","ok":true})", R"(["r",true])"}) {
        auto r = decoded<AgentRequestResponse>(text);
        EXPECT_EQ(r.id, "r");
        EXPECT_TRUE(r.ok);
        EXPECT_FALSE(r.result);
        EXPECT_FALSE(r.error);
        EXPECT_FALSE(r.ack);
    }
    for (const char* v : {"false", "0", "\"\"", "[]", "{}"}) {
        auto r = decoded<AgentRequestResponse>(std::string(R"({"id":"r","ok":true,"result":)") + v + "}");
        ASSERT_TRUE(r.result) << v;
        EXPECT_EQ(r.result->dump(), v);
    }
    EXPECT_FALSE(decoded<AgentRequestResponse>(R"({"id":"r","ok":true,"result":null})").result);
    auto acked = decoded<AgentRequestResponse>(R"({"id":"r","ok":true,"ack":["c","q"]})");
    ASSERT_TRUE(acked.ack);
    EXPECT_EQ(acked.ack->queued_id, "q");
    expect_cases<AgentRequestResponse>({
        {R"({"id":"r","ok":"true"})", R"(invalid type: string "true", expected a boolean)"},
        {R"({"id":"r","ok":null})", "invalid type: null, expected a boolean"},
        {R"({"id":"r","ok":true,"ack":"c"})", R"(invalid type: string "c", expected struct HandoffAck)"},
        {R"({"id":"r","ok":true,"ack":null})", ""},
        {R"({"id":"r","ok":true,"ack":{"chatId":"c"}})", "missing field `queuedId`"},
        {R"(["r"])", "invalid length 1, expected struct AgentRequestResponse with 5 elements"},
        {R"(["r",true,null,null,null,1])", "invalid length 6, expected fewer elements in array"},
        {"5", "invalid type: integer `5`, expected struct AgentRequestResponse"},
    });
}

}  // namespace
}  // namespace klavora::agent_requests
