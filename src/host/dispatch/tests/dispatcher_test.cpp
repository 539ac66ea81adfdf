#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/dispatcher.h"
#include "src/host/dispatch/event_names.h"
#include "src/base/error/error.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>

namespace klavora::dispatch {
namespace {

struct Answer {
    bool ok;
    std::string json;
};

// Collects answers in the order they arrive.
class Answers {
public:
    AnswerFn fn(std::string tag) {
        return [this, tag](bool ok, std::string json) {
            std::lock_guard lock(mutex_);
            order_.push_back(tag);
            by_tag_[tag] = Answer{ok, std::move(json)};
            cv_.notify_all();
        };
    }
    Answer wait(const std::string& tag) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return by_tag_.count(tag) != 0; });
        return by_tag_[tag];
    }
    bool has(const std::string& tag) {
        std::lock_guard lock(mutex_);
        return by_tag_.count(tag) != 0;
    }
    std::vector<std::string> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::map<std::string, Answer> by_tag_;
    std::vector<std::string> order_;
};

struct NullSink : EventSink {
    void deliver(const std::string&, const EventTarget&, const std::string&) override {}
};

struct Counter {
    int value = 0;
};

class DispatchTest : public ::testing::Test {
protected:
    DispatchTest() : host_(sink_, runtime::Runtime::Options{2, 2}) {
        auto t = std::make_shared<CommandTable>();
        t->add_inline("chat_get", [](Call& c) -> Json {
            auto id = c.arg<std::string>("chatId");
            return Json{{"id", id}};
        });
        t->add_inline("chat_list", [](Call& c) -> Json {
            auto ws = c.arg<std::optional<std::string>>("workspaceId");
            return ws ? Json(*ws) : Json();
        });
        t->add_inline("no_arguments", [](Call&) -> Json { return true; });
        t->add_inline("two_arguments", [](Call& c) -> Json {
            auto a = c.arg<std::int64_t>("first");
            auto b = c.arg<std::int64_t>("second");
            return a + b;
        });
        t->add_inline("fails_with_app_error", [](Call&) -> Json { throw labelled("rename_chat", "no such chat"); });
        t->add_inline("bad_utf8_result", [](Call&) -> Json { return std::string("\xff\xfe"); });
        t->add_inline("counter_read", [](Call& c) -> Json { return c.state<Counter>("counter")->value; });
        t->add_task("task_echo", [](Call& c) -> Json { return c.arg<Json>("value"); });
        t->add_task("task_wait", [this](Call& c) -> Json {
            gate_.get_future().wait();
            return c.arg<std::string>("tag");
        });
        t->add_task_pool("pool_sum", "db task join: ", [](Call& c) -> PoolJob {
            auto n = c.arg<std::vector<std::int64_t>>("values");
            return [n] {
                std::int64_t s = 0;
                for (auto v : n) s += v;
                return Json(s);
            };
        });
        t->add_task_pool("pool_panics", "db task join: ", [](Call&) -> PoolJob {
            return []() -> Json { throw std::runtime_error("task 7 panicked"); };
        });
        t->add_task_pool("pool_app_error", "db task join: ", [](Call&) -> PoolJob {
            return []() -> Json { throw AppError::other("upsert_chat: disk full"); };
        });
        dispatcher_ = std::make_unique<Dispatcher>(host_, t);
    }

    Answer call(const std::string& name, Payload payload, const std::string& tag = "x") {
        dispatcher_->handle(InvokeMessage{name, std::move(payload), "main", Responder(answers_.fn(tag))});
        return answers_.wait(tag);
    }

    NullSink sink_;
    BasicHost host_;
    Answers answers_;
    std::promise<void> gate_;
    std::unique_ptr<Dispatcher> dispatcher_;
};

TEST_F(DispatchTest, NamesMatchExactly) {
    const std::vector<std::string> unknown = {"Chat_get", "chat_get ", "chat-get", "chat", "chat_getx", "chat_lis",
                                              std::string(41, 'a'), "abcd", ""};
    for (const auto& name : unknown) {
        Answer a = call(name, Json::object(), name);
        EXPECT_FALSE(a.ok);
        EXPECT_EQ(a.json, Json("Command " + name + " not found").dump());
    }
    InvokeMessage m{"chat-get", Json::object(), "main", Responder(answers_.fn("raw"))};
    EXPECT_FALSE(dispatcher_->dispatch_invoke(m));
    EXPECT_FALSE(answers_.has("raw"));  // not answered by the dispatcher itself
}

TEST_F(DispatchTest, InlineAnswersBeforeDispatchReturns) {
    InvokeMessage m{"chat_get", Json{{"chatId", "c1"}, {"extra", {{"ignored", true}}}}, "main",
                    Responder(answers_.fn("inline"))};
    EXPECT_TRUE(dispatcher_->dispatch_invoke(m));
    ASSERT_TRUE(answers_.has("inline"));
    Answer a = answers_.wait("inline");
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.json, R"({"id":"c1"})");
}

TEST_F(DispatchTest, ArgumentFailuresAnswerTheWrappedMessage) {
    struct Case {
        std::string name;
        Payload payload;
        std::string error;
    };
    std::vector<Case> cases = {
        {"chat_get", Json::object(),
         "invalid args `chatId` for command `chat_get`: command chat_get missing required key chatId"},
        {"chat_get", Json{{"chatId", nullptr}},
         "invalid args `chatId` for command `chat_get`: invalid type: null, expected a string"},
        {"chat_get", Json{{"chatID", "c"}},
         "invalid args `chatId` for command `chat_get`: command chat_get missing required key chatId"},
        {"chat_get", Payload::bytes("\x01\x02"),
         "invalid args `chatId` for command `chat_get`: command chat_get expected a value for key chatId but the IPC "
         "call used a bytes payload"},
        {"chat_list", Payload::bytes("raw"),
         "invalid args `workspaceId` for command `chat_list`: command chat_list expected a value for key workspaceId "
         "but the IPC call used a bytes payload"},
        {"two_arguments", Json{{"second", "x"}, {"first", 1.5}},
         "invalid args `first` for command `two_arguments`: invalid type: floating point `1.5`, expected i64"},
        {"two_arguments", Json{{"first", 1}, {"second", 9223372036854775808ull}},
         "invalid args `second` for command `two_arguments`: invalid value: integer `9223372036854775808`, expected "
         "i64"},
        {"pool_sum", Json{{"values", Json::array({1, "2"})}},
         "invalid args `values` for command `pool_sum`: invalid type: string \"2\", expected i64"},
        {"counter_read", Json::object(),
         "`counter_read` is not available in this process: the counter service it needs is not running"},
        {"fails_with_app_error", Json::object(), "rename_chat: no such chat"},
        {"pool_app_error", Json::object(), "upsert_chat: disk full"},
        {"pool_panics", Json::object(), "db task join: task 7 panicked"},
    };
    int i = 0;
    for (auto& c : cases) {
        std::string tag = std::to_string(i++);
        Answer a = call(c.name, std::move(c.payload), tag);
        EXPECT_FALSE(a.ok) << c.name;
        EXPECT_EQ(a.json, Json(c.error).dump()) << c.name;
    }
}

TEST_F(DispatchTest, SuccessValues) {
    EXPECT_EQ(call("chat_list", Json::object(), "a").json, "null");
    EXPECT_EQ(call("chat_list", Json{{"workspaceId", nullptr}}, "b").json, "null");
    EXPECT_EQ(call("chat_list", Json{{"workspaceId", "w"}}, "c").json, "\"w\"");
    EXPECT_EQ(call("no_arguments", Payload::bytes("anything"), "d").json, "true");
    EXPECT_EQ(call("no_arguments", Json::array({1}), "e").json, "true");
    EXPECT_EQ(call("two_arguments", Json{{"first", 1}, {"second", -3}}, "f").json, "-2");
    EXPECT_EQ(call("pool_sum", Json{{"values", {9007199254740993LL, 0}}}, "g").json, "9007199254740993");
    // A key the sender wrote twice holds the value written last.
    EXPECT_EQ(call("chat_get", Json::parse(R"({"chatId":"first","chatId":"last"})"), "dup").json, R"({"id":"last"})");
    // Key order and 64-bit integers survive the round trip.
    Answer echo = call("task_echo", Json::parse(R"({"value":{"z":1,"a":18446744073709551615}})"), "h");
    EXPECT_TRUE(echo.ok);
    EXPECT_EQ(echo.json, R"({"z":1,"a":18446744073709551615})");
}

TEST_F(DispatchTest, UnwritableResultAnswersJsonError) {
    Answer a = call("bad_utf8_result", Json::object());
    EXPECT_FALSE(a.ok);
    EXPECT_EQ(Json::parse(a.json).get<std::string>().rfind("JSON error: ", 0), 0u);
}

TEST_F(DispatchTest, ManagedStateIsFoundByType) {
    host_.state().manage(std::make_shared<Counter>(Counter{41}));
    EXPECT_EQ(call("counter_read", Json::object()).json, "41");
}

TEST_F(DispatchTest, TasksAnswerLaterAndInAnyOrder) {
    dispatcher_->handle(InvokeMessage{"task_wait", Json{{"tag", "slow"}}, "main", Responder(answers_.fn("slow"))});
    Answer fast = call("task_echo", Json{{"value", 1}}, "fast");
    EXPECT_TRUE(fast.ok);
    EXPECT_FALSE(answers_.has("slow"));
    gate_.set_value();
    EXPECT_EQ(answers_.wait("slow").json, "\"slow\"");
    EXPECT_EQ(answers_.order(), (std::vector<std::string>{"fast", "slow"}));
}

TEST(DispatchResponder, AnswersOnlyOnce) {
    int calls = 0;
    Responder r([&](bool, std::string) { ++calls; });
    r.ok("1");
    r.error_text("again");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.answered());
}

TEST(DispatchEvents, CatalogueNamesAreValidAndDistinct) {
    std::set<std::string_view> seen;
    for (auto name : event_names::kAll) {
        EXPECT_TRUE(valid_event_name(name)) << name;
        EXPECT_TRUE(seen.insert(name).second) << name;
    }
    EXPECT_EQ(event_names::pty_data("s-1"), "pty:s-1:data");
    EXPECT_FALSE(valid_event_name(event_names::pty_exit("a.b")));
}

TEST(DispatchEvents, NamesAreChecked) {
    EXPECT_TRUE(valid_event_name("pty:abc-1:data"));
    EXPECT_TRUE(valid_event_name("workspaces:changed"));
    EXPECT_FALSE(valid_event_name("pty:a.b:data"));
    EXPECT_FALSE(valid_event_name(""));
    EXPECT_FALSE(valid_event_name("a b"));
}

}  // namespace
}  // namespace klavora::dispatch
