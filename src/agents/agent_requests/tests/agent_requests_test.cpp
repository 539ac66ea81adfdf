#include "src/agents/agent_requests/agent_requests.h"
#include "src/agents/agent_turns/tests/turn_fixture.h"
#include "src/base/error/error.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace klavora::agent_requests {
namespace {

using agent_turns::test_support::RecordedEvent;
using agent_turns::test_support::RecordingEvents;

// A host whose windows are chosen by the test.
class WindowsHost final : public dispatch::Host {
public:
    WindowsHost(dispatch::EventSink& events, std::vector<std::string> labels) : events_(events), labels_(std::move(labels)) {}
    ~WindowsHost() override { runtime_.shutdown(); }
    dispatch::ManagedState& state() override { return state_; }
    dispatch::EventSink& events() override { return events_; }
    runtime::Runtime& runtime() override { return runtime_; }
    std::vector<std::string> window_labels() const override { return labels_; }

private:
    dispatch::ManagedState state_;
    dispatch::EventSink& events_;
    runtime::Runtime runtime_;
    std::vector<std::string> labels_;
};

struct Exchange {
    RecordingEvents events;
    WindowsHost host{events, {"main", "chat:c"}};
    db::test_support::TestDb tdb;

    // Starts a request on its own thread; its outcome is "ok: <result>" or "error: <text>".
    std::future<std::string> start(std::chrono::milliseconds timeout, Json args = Json{{"message", "hi"}}) {
        return std::async(std::launch::async, [this, timeout, args] {
            try {
                return "ok: " + request(host, "zem_start_chat", args, timeout).dump();
            } catch (const AppError& e) {
                return std::string("error: ") + e.what();
            }
        });
    }
    // The request event the main window received.
    Json event() {
        auto e = events.wait_for("zem:agent-request");
        EXPECT_TRUE(e);
        EXPECT_EQ(e->label, "main");
        return e ? Json::parse(e->payload) : Json();
    }
    static AgentRequestResponse answer(const std::string& id, bool ok) {
        AgentRequestResponse r;
        r.id = id;
        r.ok = ok;
        return r;
    }
};

TEST(AgentRequest, AnswersReachTheWaitingRequest) {
    struct Case {
        std::function<AgentRequestResponse(const std::string& id)> answer;
        std::string outcome;
    };
    const std::vector<Case> cases = {
        {[](const std::string& id) {
             auto r = Exchange::answer(id, true);
             r.result = Json{{"chatId", "new"}};
             return r;
         },
         R"(ok: {"chatId":"new"})"},
        {[](const std::string& id) { return Exchange::answer(id, true); }, "ok: {}"},
        {[](const std::string& id) { return Exchange::answer(id, false); }, "error: the app refused the request"},
        {[](const std::string& id) {
             auto r = Exchange::answer(id, false);
             r.error = "chat is archived";
             return r;
         },
         "error: chat is archived"},
    };
    for (const auto& c : cases) {
        Exchange x;
        auto before = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
        auto outcome = x.start(std::chrono::seconds(10));
        Json event = x.event();
        auto id = event["id"].get<std::string>();
        EXPECT_EQ(id.size(), 36u);
        EXPECT_EQ(id[14], '4') << "a version 4 UUID";
        EXPECT_EQ(event["op"], "zem_start_chat");
        EXPECT_EQ(event["args"], (Json{{"message", "hi"}}));
        EXPECT_GE(event["deadlineMs"].get<std::int64_t>(), before + 10000);
        EXPECT_LE(event["deadlineMs"].get<std::int64_t>(), before + 10000 + 5000);
        EXPECT_TRUE(deliver(x.tdb.db, c.answer(id)));
        EXPECT_EQ(outcome.get(), c.outcome);
        EXPECT_FALSE(deliver(x.tdb.db, c.answer(id))) << "a second answer finds no entry";
        EXPECT_EQ(pending_count(), 0u);
    }
}

TEST(AgentRequest, WithoutAMainWindowNothingIsSent) {
    RecordingEvents events;
    WindowsHost host(events, {"chat:c"});
    try {
        request(host, "zem_start_chat", Json::object(), std::chrono::seconds(10));
        ADD_FAILURE();
    } catch (const AppError& e) {
        EXPECT_EQ(std::string(e.what()), "ZEM window unavailable; nothing was created");
    }
    EXPECT_TRUE(events.events().empty());
    EXPECT_EQ(pending_count(), 0u);
}

TEST(AgentRequest, EmitFailureUnregisters) {
    Exchange x;
    x.events.fail(true);
    EXPECT_EQ(x.start(std::chrono::seconds(10)).get(), "error: emit agent request: window gone");
    EXPECT_EQ(pending_count(), 0u);
}

TEST(AgentRequest, LateAnswerFindsNothing) {
    Exchange x;
    auto outcome = x.start(std::chrono::seconds(1));
    auto id = x.event()["id"].get<std::string>();
    EXPECT_EQ(outcome.get(), "error: ZEM window did not respond within 1s");
    EXPECT_FALSE(deliver(x.tdb.db, Exchange::answer(id, true)));
}

TEST(AgentRequest, DeliveryTakenAtTheTimeOutStillArrives) {
    Exchange x;
    auto outcome = x.start(std::chrono::milliseconds(300));
    auto id = x.event()["id"].get<std::string>();
    // A deliverer holds the entry across the time-out, then hands its answer over.
    auto sender = take_pending(id);
    ASSERT_TRUE(sender);
    // Past its time-out the request still waits for the deliverer that took it.
    EXPECT_EQ(outcome.wait_for(std::chrono::milliseconds(600)), std::future_status::timeout);
    auto r = Exchange::answer(id, true);
    r.result = Json("late but taken");
    EXPECT_TRUE(sender->try_send(std::move(r)));
    EXPECT_EQ(outcome.get(), R"(ok: "late but taken")");
}

TEST(AgentRequest, DroppedSenderClosesTheChannel) {
    Exchange x;
    auto outcome = x.start(std::chrono::seconds(10));
    unregister(x.event()["id"].get<std::string>());
    EXPECT_EQ(outcome.get(), "error: agent request channel closed");
}

class AgentRequestHandoffAck : public ::testing::Test {
protected:
    void SetUp() override {
        fixture_.add_chat();
        fixture_.tdb().exec(
            "INSERT INTO chat_queue (id, chat_id, position, text, model_id, effort, origin) "
            "VALUES ('q1', 'c', 0, 'hi', 'm', 'e', '{\"pendingAck\":true}')");
    }
    std::string hold() { return fixture_.tdb().text("SELECT json_type(origin, '$.pendingAck') FROM chat_queue"); }
    agent_turns::test_support::TurnFixture fixture_;
    Exchange x_;
};

TEST_F(AgentRequestHandoffAck, AcknowledgementReleasesTheHold) {
    auto outcome = x_.start(std::chrono::seconds(10));
    auto r = Exchange::answer(x_.event()["id"].get<std::string>(), true);
    r.ack = HandoffAck{"c", "q1"};
    r.result = Json{{"queued", true}};
    EXPECT_TRUE(deliver(fixture_.tdb().db, r));
    EXPECT_EQ(outcome.get(), R"(ok: {"queued":true})");
    EXPECT_EQ(hold(), "<null>");
}

TEST_F(AgentRequestHandoffAck, GoneQueueEntryTurnsTheAnswerIntoARefusal) {
    auto outcome = x_.start(std::chrono::seconds(10));
    auto r = Exchange::answer(x_.event()["id"].get<std::string>(), true);
    r.ack = HandoffAck{"c", "missing"};
    EXPECT_FALSE(deliver(fixture_.tdb().db, r));
    EXPECT_EQ(outcome.get(), "error: the queued message was gone before it was acknowledged");
    EXPECT_EQ(hold(), "true");
}

TEST_F(AgentRequestHandoffAck, HoldIsRestoredWhenNobodyWaits) {
    auto outcome = x_.start(std::chrono::milliseconds(200));
    auto id = x_.event()["id"].get<std::string>();
    // A deliverer that took the entry but answers after the waiter gave up for good.
    auto sender = take_pending(id);
    ASSERT_TRUE(sender);
    EXPECT_EQ(outcome.get(), "error: ZEM window did not respond within 0s");
    auto r = Exchange::answer(id, true);
    r.ack = HandoffAck{"c", "q1"};
    EXPECT_FALSE(deliver_to(*sender, fixture_.tdb().db, r));
    EXPECT_EQ(hold(), "true");
}

TEST(AgentRequest, RespondCommandDecodesAndAnswers) {
    agent_turns::test_support::TurnFixture f;
    auto table = std::make_shared<dispatch::CommandTable>();
    add_agent_request_commands(*table);
    dispatch::Dispatcher dispatcher(f.host(), table);
    auto invoke = [&](Json payload) {
        std::promise<std::pair<bool, std::string>> done;
        dispatcher.handle(dispatch::InvokeMessage{
            "zem_agent_request_respond", std::move(payload), "main",
            dispatch::Responder([&](bool ok, std::string json) { done.set_value({ok, json}); })});
        return done.get_future().get();
    };
    EXPECT_EQ(invoke(Json{{"response", {{"id", "nobody"}, {"ok", true}}}}), std::make_pair(true, std::string("false")));
    EXPECT_FALSE(invoke(Json{{"response", {{"ok", true}}}}).first) << "missing id";
}

}  // namespace
}  // namespace klavora::agent_requests
