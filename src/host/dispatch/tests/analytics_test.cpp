#include "src/host/dispatch/analytics.h"
#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/dispatch/tests/decode_cases.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

namespace klavora::dispatch::posthog {
namespace {

using test_support::decoded;
using test_support::expect_cases;

class Recorder final : public Services, public AnalyticsClient {
public:
    bool has_client = true;
    UserContext context;
    std::vector<AnalyticsEvent> events;

    std::shared_ptr<AnalyticsClient> client() override {
        return has_client ? std::shared_ptr<AnalyticsClient>(std::shared_ptr<void>(), this) : nullptr;
    }
    UserContext user_context() override { return context; }
    void set_user_context(UserContext c) override { context = std::move(c); }
    std::string anonymous_distinct_id() override { return "anon-1"; }
    void capture(AnalyticsEvent event) override {
        std::lock_guard lock(mutex_);
        events.push_back(std::move(event));
    }

private:
    std::mutex mutex_;
};

constexpr std::int64_t kNow = 1'800'000'000'000;

AnalyticsEvent send_event(Recorder& r, const std::string& args_json) {
    r.events.clear();
    capture_posthog_event(r, decoded<CapturePostHogEventArgs>(args_json), kNow);
    EXPECT_EQ(r.events.size(), 1u) << args_json;
    return r.events.empty() ? AnalyticsEvent{} : r.events.front();
}

TEST(DispatchAnalytics, EventNames) {
    EXPECT_FALSE(valid_event_name("desktop_"));
    EXPECT_TRUE(valid_event_name("desktop_a"));
    EXPECT_TRUE(valid_event_name("desktop_" + std::string(80, 'a')));
    EXPECT_FALSE(valid_event_name("desktop_" + std::string(81, 'a')));
    for (const char* bad : {"Desktop_a", "desktop_A", "desktop_a-b", "desktop_a b", "desktop_\xc3\xa9", "web_a"})
        EXPECT_FALSE(valid_event_name(bad)) << bad;
    Recorder r;
    capture_posthog_event(r, decoded<CapturePostHogEventArgs>(R"({"event":"desktop_A"})"), kNow);
    EXPECT_TRUE(r.events.empty());
}

TEST(DispatchAnalytics, AnonymousEventProperties) {
    Recorder r;
    AnalyticsEvent e = send_event(r, R"({"event":"desktop_opened","appVersion":"1.2.3"})");
    EXPECT_EQ(e.distinct_id, "anon-1");
    EXPECT_EQ(e.properties.dump(),
              R"({"$process_person_profile":false,"source":"mac","delivery":"native","environment":"production","app_version":"1.2.3"})");
    EXPECT_FALSE(e.timestamp_ms);

    e = send_event(r, R"({"event":"desktop_x","properties":{"source":"web","platform":"p0","a-b":1,"$x":2,"o":{},"l":[],"t":"v"},"platform":" "})");
    EXPECT_EQ(e.properties.dump(),
              R"({"$process_person_profile":false,"source":"mac","platform":"p0","t":"v","delivery":"native","environment":"production"})");
    e = send_event(r, R"({"event":"desktop_x","properties":{"platform":"p0"},"platform":"linux","appVersion":" 1.0 "})");
    EXPECT_EQ(e.properties["platform"], "linux");
    EXPECT_EQ(e.properties["app_version"], " 1.0 ");

    Json many = Json::object();
    for (int i = 0; i < 45; ++i) many["k" + std::to_string(i)] = i;
    auto cleaned = sanitize_properties(JsonObject{many});
    EXPECT_EQ(cleaned.size(), 40u);
    EXPECT_FALSE(cleaned.contains("k40"));
    EXPECT_EQ(sanitize_properties(JsonObject{Json{{"s", std::string(300, 'x')}}})["s"].get<std::string>().size(), 240u);

    e = send_event(r, R"({"event":"desktop_x","workspaceId":"w1"})");
    EXPECT_EQ(e.properties["account_workspace_id"], "w1");
    EXPECT_TRUE(e.groups.empty());
}

TEST(DispatchAnalytics, Timestamps) {
    Recorder r;
    for (std::int64_t ts : {std::int64_t{0}, std::int64_t{-5}, kNow + 60'000})
        EXPECT_FALSE(send_event(r, R"({"event":"desktop_x","timestampMs":)" + std::to_string(ts) + "}").timestamp_ms) << ts;
    EXPECT_EQ(send_event(r, R"({"event":"desktop_x","timestampMs":)" + std::to_string(kNow - 60'000) + "}").timestamp_ms,
              kNow - 60'000);
}

TEST(DispatchAnalytics, IdentifiedEvents) {
    Recorder r;
    r.context = UserContext{"u1", std::nullopt, std::nullopt};
    AnalyticsEvent e = send_event(r, R"({"event":"desktop_x","accountWorkspaceId":"w"})");
    EXPECT_EQ(e.distinct_id, "u1");
    EXPECT_FALSE(e.properties.contains("$process_person_profile"));
    EXPECT_FALSE(e.properties.contains("$set"));
    EXPECT_EQ(e.groups, (std::vector<std::pair<std::string, std::string>>{{"workspace", "w"}}));
    r.context = UserContext{"u1", "a@b.c", "  "};
    e = send_event(r, R"({"event":"desktop_x","appVersion":"2"})");
    EXPECT_EQ(e.properties["$set"].dump(), R"({"email":"a@b.c","app_version":"2"})");
}

TEST(DispatchAnalytics, Exceptions) {
    Recorder r;
    Json frames = Json::array();
    for (int i = 0; i < 80; ++i) frames.push_back(Json{{"filename", "f.js"}, {"lineno", i}});
    frames[1]["inApp"] = false;
    Json args = {{"exceptionType", "  TypeError "}, {"message", std::string(1500, 'm')}, {"handled", true},
                 {"mechanism", "onerror"}, {"frames", frames}};
    capture_posthog_exception(r, decoded<CapturePostHogExceptionArgs>(args.dump()));
    ASSERT_EQ(r.events.size(), 1u);
    const AnalyticsEvent& e = r.events[0];
    EXPECT_EQ(e.name, "$exception");
    const Json& entry = e.properties["$exception_list"][0];
    EXPECT_EQ(entry["type"], "TypeError");
    EXPECT_EQ(entry["value"].get<std::string>().size(), 1000u);
    EXPECT_EQ(entry["mechanism"].dump(), R"({"handled":true,"synthetic":false,"type":"onerror"})");
    EXPECT_EQ(entry["stacktrace"]["frames"].size(), 50u);
    EXPECT_EQ(entry["stacktrace"]["frames"][0].dump(), R"({"platform":"web:javascript","filename":"f.js","lineno":0,"in_app":true})");
    EXPECT_EQ(entry["stacktrace"]["frames"][1]["in_app"], false);
    EXPECT_EQ(e.properties["$exception_level"], "error");

    r.events.clear();
    capture_posthog_exception(r, decoded<CapturePostHogExceptionArgs>(R"({"exceptionType":" ","message":"","handled":false})"));
    EXPECT_EQ(r.events[0].properties["$exception_type"], "Error");
    EXPECT_EQ(r.events[0].properties["$exception_list"][0]["stacktrace"]["frames"].size(), 0u);
}

TEST(DispatchAnalytics, CommandsAndArguments) {
    expect_cases<CapturePostHogEventArgs>({
        {R"({"event":"desktop_x","properties":[1]})", "invalid type: sequence, expected a map"},
        {R"({"event":"desktop_x","workspaceId":"a","accountWorkspaceId":"b"})", "duplicate field `accountWorkspaceId`"},
        {R"({})", "missing field `event`"},
    });
    expect_cases<CapturePostHogExceptionArgs>({{R"({"exceptionType":"E","message":"m"})", "missing field `handled`"}});

    struct NullSink : EventSink {
        void deliver(const std::string&, const EventTarget&, const std::string&) override {}
    } sink;
    BasicHost host(sink, {1, 1});
    auto services = std::make_shared<Recorder>();
    auto table = std::make_shared<CommandTable>();
    add_commands(*table, services);
    Dispatcher d(host, table);
    auto call = [&](const std::string& name, Json payload) {
        std::promise<std::string> answer;
        auto f = answer.get_future();
        d.handle(InvokeMessage{name, std::move(payload), "main", Responder([&](bool, std::string json) {
                                   answer.set_value(json);
                               })});
        return f.get();
    };
    EXPECT_EQ(call("set_posthog_user_context", Json{{"args", {{"userId", "u9"}}}}), "null");
    EXPECT_EQ(call("capture_posthog_event", Json{{"args", {{"event", "desktop_y"}}}}), "null");
    ASSERT_EQ(services->events.size(), 1u);
    EXPECT_EQ(services->events[0].distinct_id, "u9");
    EXPECT_EQ(call("set_posthog_user_context", Json{{"args", Json::object()}}), "null");
    EXPECT_EQ(call("capture_posthog_event", Json{{"args", {{"event", "desktop_y"}}}}), "null");
    EXPECT_EQ(services->events[1].distinct_id, "anon-1");
    services->has_client = false;
    EXPECT_EQ(call("capture_posthog_exception", Json{{"args", {{"exceptionType", "E"}, {"message", ""}, {"handled", true}}}}),
              "null");
    EXPECT_EQ(services->events.size(), 2u);
}

}  // namespace
}  // namespace klavora::dispatch::posthog
