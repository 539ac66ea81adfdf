#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/commands.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/dispatch/update_check.h"

#include <gtest/gtest.h>

namespace klavora::dispatch {
namespace {

std::shared_ptr<const CommandTable> core_commands() {
    auto table = std::make_shared<CommandTable>();
    add_core_commands(*table);
    return table;
}

struct NullSink : EventSink {
    void deliver(const std::string&, const EventTarget&, const std::string&) override {}
};

// Calls an inline application command and returns {ok, json}.
std::pair<bool, std::string> call(Dispatcher& d, const std::string& name, Payload payload) {
    std::pair<bool, std::string> out{false, "<no answer>"};
    d.handle(InvokeMessage{name, std::move(payload), "main", Responder([&](bool ok, std::string json) {
                               out = {ok, std::move(json)};
                           })});
    return out;
}

TEST(DispatchAppCommands, UpdateCheckRequestsAreHandledOnce) {
    NullSink sink;
    BasicHost host(sink, {1, 1});
    Dispatcher d(host, core_commands());
    EXPECT_EQ(call(d, "take_pending_app_update_check", Json::object()).second, "null");
    EXPECT_EQ(update_check::request(), 1u);
    EXPECT_EQ(update_check::request(), 2u);
    EXPECT_EQ(call(d, "take_pending_app_update_check", Payload::bytes("x")).second, "2");
    EXPECT_EQ(call(d, "acknowledge_app_update_check", Json{{"generation", 2}}).second, "null");
    EXPECT_EQ(call(d, "take_pending_app_update_check", Json::object()).second, "null");
    EXPECT_EQ(call(d, "acknowledge_app_update_check", Json{{"generation", 1}}).second, "null");
    EXPECT_EQ(call(d, "take_pending_app_update_check", Json::object()).second, "null");
    EXPECT_EQ(update_check::request(), 3u);
    EXPECT_EQ(call(d, "take_pending_app_update_check", Json::object()).second, "3");

    auto bad = call(d, "acknowledge_app_update_check", Json{{"generation", -1}});
    EXPECT_FALSE(bad.first);
    EXPECT_EQ(bad.second, Json("invalid args `generation` for command `acknowledge_app_update_check`: invalid value: "
                               "integer `-1`, expected u64")
                              .dump());
    EXPECT_EQ(call(d, "take_pending_app_update_check", Json::object()).second, "3");
}

TEST(DispatchAppCommands, AdapterBodies) {
    NullSink sink;
    BasicHost host(sink, {1, 1});
    Dispatcher d(host, core_commands());
    auto version = call(d, "app_version", Json::object());
    EXPECT_TRUE(version.first);
    EXPECT_TRUE(Json::parse(version.second).is_string());
    EXPECT_EQ(call(d, "desktop_auth_callback_url", Payload::bytes("")).second,
              R"("Loopback desktop auth callback is only available in dev builds")");
}

}  // namespace
}  // namespace klavora::dispatch
