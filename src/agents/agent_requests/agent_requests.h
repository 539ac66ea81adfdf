#pragma once
// Agent requests that only the user interface can carry out (starting a chat, handing a message to
// another chat's queue): the request goes to the main window as "zem:agent-request" and the
// asking thread blocks until `zem_agent_request_respond` delivers the answer or the time-out passes.

#include "src/agents/agent_requests/agent_requests_args.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace klavora::db {
class Db;
}
namespace klavora::dispatch {
class Host;
class CommandTable;
}  // namespace klavora::dispatch

namespace klavora::agent_requests {

using Json = dispatch::Json;

// The sending end of one request's answer channel (capacity 1). Dropping it without sending closes
// the channel for the waiter.
class Sender {
public:
    struct Channel;
    explicit Sender(std::shared_ptr<Channel> channel);
    ~Sender();
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    Sender(const Sender&) = delete;

    // Hands the answer over without blocking; false when the waiter is gone or an answer is there.
    bool try_send(AgentRequestResponse response);

private:
    std::shared_ptr<Channel> channel_;
};

// Blocks the calling thread (never a runtime worker) until the answer or the time-out. Returns the
// answer's result (an empty object when it has none); throws AppError with the failure text.
Json request(dispatch::Host& app, const std::string& op, const Json& args, std::chrono::milliseconds timeout);

// Removes the pending entry for `id` and returns its sending end, or none.
std::optional<Sender> take_pending(const std::string& id);
void unregister(const std::string& id);
std::size_t pending_count();

// The delivery step of `zem_agent_request_respond`: true only when the answer reached a waiting
// request unchanged. Acknowledges a handoff's queued message first.
bool deliver(const db::Db& db, AgentRequestResponse response);
// The same with a sending end already taken from the table.
bool deliver_to(Sender& sender, const db::Db& db, AgentRequestResponse response);

// Registers `zem_agent_request_respond`.
void add_agent_request_commands(dispatch::CommandTable& table);

}  // namespace klavora::agent_requests
