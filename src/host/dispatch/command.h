#pragma once
// The named-command table and what a command body sees of its call.

#include "src/host/dispatch/host.h"
#include "src/host/dispatch/invoke.h"
#include "src/host/dispatch/mode.h"

#include <fmt/format.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace klavora::dispatch {

// An argument that failed to decode; its text is the full answer ("invalid args `{}` for ...").
class ArgError : public std::runtime_error {
public:
    explicit ArgError(const std::string& message) : std::runtime_error(message) {}
};

class Call {
public:
    Call(Host& host, InvokeMessage message) : host_(&host), message_(std::move(message)) {}

    const std::string& command() const { return message_.command; }
    const std::string& window() const { return message_.window; }
    const Payload& payload() const { return message_.payload; }
    Host& app() const { return *host_; }
    Responder& responder() { return message_.responder; }

    // A payload argument under `key`. With T = std::optional<U>, an absent member or null gives none.
    template <class T>
    T arg(std::string_view key) const {
        const Json* member = lookup(key, decode::is_optional<T>::value);
        if (member == nullptr) return T{};
        try {
            return decode::value<T>(*member);
        } catch (const DecodeError& e) {
            throw wrap(key, e.what());
        }
    }

    // The data channel the payload names under `key` ("__CHANNEL__:{id}"), back to the calling window.
    std::shared_ptr<DataChannel> channel(std::string_view key) const;

    // A managed-state object; `key` names it in the error text.
    template <class T>
    std::shared_ptr<T> state(std::string_view key) const {
        auto value = host_->state().try_get<T>();
        if (!value)
            throw ArgError(fmt::format("`{}` is not available in this process: the {} service it needs is not running",
                                       message_.command, key));
        return value;
    }

private:
    // The member under `key`, or null when it is absent and `optional`; throws for the rest.
    const Json* lookup(std::string_view key, bool optional) const;
    ArgError wrap(std::string_view key, std::string_view detail) const;

    Host* host_;
    InvokeMessage message_;
};

// A body's result: the success value to answer with.
using Handler = std::function<Json(Call&)>;
// Decodes on a worker and returns the job that runs on the blocking pool.
using PoolJob = std::function<Json()>;
using PoolHandler = std::function<PoolJob(Call&)>;

class CommandTable {
public:
    struct Entry {
        std::string name;
        Mode mode;
        Handler handler;           // Inline and Task
        PoolHandler pool_handler;  // TaskPool
        std::string join_prefix;   // TaskPool: prefix of the answer when the job fails abnormally
    };

    // Answered before the dispatcher returns, on the calling (user-interface) thread.
    CommandTable& add_inline(std::string name, Handler handler);
    // Decoded and run on a runtime worker.
    CommandTable& add_task(std::string name, Handler handler);
    // Decoded on a worker; the returned job runs on the blocking pool. A job that fails with
    // anything but AppError answers `join_prefix` followed by the failure's text.
    CommandTable& add_task_pool(std::string name, std::string join_prefix, PoolHandler handler);

    const Entry* find(std::string_view name) const;
    std::size_t size() const { return entries_.size(); }
    std::vector<std::string> names() const;

private:
    CommandTable& add(Entry entry);
    std::vector<std::unique_ptr<Entry>> entries_;
    std::unordered_map<std::string_view, const Entry*> by_name_;
};

}  // namespace klavora::dispatch
