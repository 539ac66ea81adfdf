#pragma once
// A windowless host with managed state, a recording event sink and a command table, so tests
// invoke commands the way the user interface does. Header-only; link klavora_dispatch.

#include "src/host/dispatch/basic_host.h"
#include "src/host/dispatch/command.h"
#include "src/host/dispatch/dispatcher.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct Answer {
    bool ok = false;
    std::string json;  // JSON text of the value or of the error
    nlohmann::json value() const { return nlohmann::json::parse(json); }
    std::string error() const { return ok ? "" : nlohmann::json::parse(json).get<std::string>(); }
};

struct Event {
    std::string name, payload;
};

class RecordedEvents : public klavora::dispatch::EventSink {
public:
    void deliver(const std::string& name, const klavora::dispatch::EventTarget&, const std::string& payload) override {
        std::lock_guard lock(mutex_);
        events_.push_back({name, payload});
        cv_.notify_all();
    }
    std::vector<Event> named(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<Event> out;
        for (const auto& e : events_)
            if (e.name == name) out.push_back(e);
        return out;
    }
    // Waits (up to 20 s) until `count` events named `name` arrived.
    bool wait_for(const std::string& name, std::size_t count = 1) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, std::chrono::seconds(20), [&] {
            std::size_t n = 0;
            for (const auto& e : events_) n += e.name == name;
            return n >= count;
        });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Event> events_;
};

class CommandHost {
public:
    explicit CommandHost(std::function<void(klavora::dispatch::CommandTable&)> add)
        : host_(std::make_unique<klavora::dispatch::BasicHost>(events_)) {
        auto table = std::make_shared<klavora::dispatch::CommandTable>();
        add(*table);
        dispatcher_ = std::make_unique<klavora::dispatch::Dispatcher>(*host_, table);
    }
    ~CommandHost() {
        dispatcher_.reset();
        host_.reset();
    }

    template <class T>
    void manage(std::shared_ptr<T> value) {
        host_->state().manage(std::move(value));
    }

    Answer invoke(const std::string& name, nlohmann::json payload = nlohmann::json::object()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        auto future = promise->get_future();
        dispatcher_->handle(klavora::dispatch::InvokeMessage{
            name, klavora::dispatch::Json::parse(payload.dump()), "main",
            klavora::dispatch::Responder([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); })});
        return future.get();
    }

    klavora::dispatch::Host& host() { return *host_; }
    RecordedEvents& events() { return events_; }

private:
    RecordedEvents events_;
    std::unique_ptr<klavora::dispatch::BasicHost> host_;
    std::unique_ptr<klavora::dispatch::Dispatcher> dispatcher_;
};

}  // namespace testsupport
