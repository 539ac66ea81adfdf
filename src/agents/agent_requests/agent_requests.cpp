#include "src/agents/agent_requests/agent_requests.h"

#include "src/storage/db/db.h"
#include "src/host/dispatch/command.h"
#include "src/host/dispatch/event_names.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/base/uuid/uuid.h"
#include "src/storage/db/queue.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>

namespace klavora::agent_requests {

struct Sender::Channel {
    std::mutex mutex;
    std::condition_variable cv;
    std::optional<AgentRequestResponse> answer;
    bool sender_gone = false;
    bool receiver_gone = false;
};

namespace {

constexpr std::string_view kLogTarget = "klavora::agent_requests";

struct Pending {
    std::mutex mutex;
    std::unordered_map<std::string, std::unique_ptr<Sender>> senders;
};

Pending& pending() {
    static Pending table;
    return table;
}

enum class Outcome { Answer, Timeout, Closed };

// The receiving end; held by the waiter only.
class Receiver {
public:
    explicit Receiver(std::shared_ptr<Sender::Channel> channel) : channel_(std::move(channel)) {}
    ~Receiver() {
        std::lock_guard lock(channel_->mutex);
        channel_->receiver_gone = true;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;

    Outcome wait_for(std::chrono::milliseconds limit, std::optional<AgentRequestResponse>& out) {
        std::unique_lock lock(channel_->mutex);
        channel_->cv.wait_for(lock, limit, [&] { return channel_->answer || channel_->sender_gone; });
        if (channel_->answer) {
            out = std::move(channel_->answer);
            channel_->answer.reset();
            return Outcome::Answer;
        }
        return channel_->sender_gone ? Outcome::Closed : Outcome::Timeout;
    }

private:
    std::shared_ptr<Sender::Channel> channel_;
};

std::int64_t now_ms() {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                  .count();
    return ms < 0 ? 0 : static_cast<std::int64_t>(ms);
}

}  // namespace

Sender::Sender(std::shared_ptr<Channel> channel) : channel_(std::move(channel)) {}

Sender::~Sender() {
    if (!channel_) return;
    std::lock_guard lock(channel_->mutex);
    channel_->sender_gone = true;
    channel_->cv.notify_all();
}

bool Sender::try_send(AgentRequestResponse response) {
    std::lock_guard lock(channel_->mutex);
    if (channel_->receiver_gone || channel_->answer) return false;
    channel_->answer = std::move(response);
    channel_->cv.notify_all();
    return true;
}

std::optional<Sender> take_pending(const std::string& id) {
    std::unique_ptr<Sender> taken;
    {
        std::lock_guard lock(pending().mutex);
        auto it = pending().senders.find(id);
        if (it == pending().senders.end()) return std::nullopt;
        taken = std::move(it->second);
        pending().senders.erase(it);
    }
    return std::optional<Sender>(std::move(*taken));
}

void unregister(const std::string& id) {
    std::unique_ptr<Sender> dropped;  // dropped outside the lock
    std::lock_guard lock(pending().mutex);
    auto it = pending().senders.find(id);
    if (it == pending().senders.end()) return;
    dropped = std::move(it->second);
    pending().senders.erase(it);
}

std::size_t pending_count() {
    std::lock_guard lock(pending().mutex);
    return pending().senders.size();
}

Json request(dispatch::Host& app, const std::string& op, const Json& args, std::chrono::milliseconds timeout) {
    const auto main = std::string(dispatch::event_names::kMainWindow);
    auto labels = app.window_labels();
    if (std::find(labels.begin(), labels.end(), main) == labels.end())
        throw AppError::other("ZEM window unavailable; nothing was created");

    const std::string id = uuid::v4();
    auto channel = std::make_shared<Sender::Channel>();
    Receiver receiver(channel);
    {
        auto sender = std::make_unique<Sender>(channel);
        std::unique_ptr<Sender> replaced;
        std::lock_guard lock(pending().mutex);
        auto& slot = pending().senders[id];
        replaced = std::move(slot);
        slot = std::move(sender);
    }

    Json event = Json::object();
    event["id"] = id;
    event["op"] = op;
    event["args"] = args;
    event["deadlineMs"] = now_ms() + static_cast<std::int64_t>(timeout.count());
    try {
        dispatch::emit(app.events(), dispatch::event_names::kAgentRequest, dispatch::EventTarget::window(main),
                       event.dump());
    } catch (const std::exception& e) {
        unregister(id);
        throw AppError::other(std::string("emit agent request: ") + e.what());
    }

    std::optional<AgentRequestResponse> answer;
    Outcome outcome = receiver.wait_for(timeout, answer);
    if (outcome == Outcome::Timeout) {
        // Without an entry a deliverer has just taken it and is handing its answer over.
        if (!take_pending(id)) outcome = receiver.wait_for(std::chrono::seconds(2), answer);
    }
    unregister(id);

    switch (outcome) {
        case Outcome::Timeout:
            throw AppError::other(fmt::format(
                "ZEM window did not respond within {}s",
                std::chrono::duration_cast<std::chrono::seconds>(timeout).count()));
        case Outcome::Closed:
            throw AppError::other("agent request channel closed");
        case Outcome::Answer:
            break;
    }
    if (answer->ok) return answer->result ? *answer->result : Json::object();
    throw AppError::other(answer->error.value_or("the app refused the request"));
}

bool deliver(const db::Db& db, AgentRequestResponse response) {
    auto sender = take_pending(response.id);
    return sender && deliver_to(*sender, db, std::move(response));
}

bool deliver_to(Sender& sender, const db::Db& db, AgentRequestResponse response) {
    bool replaced = false;
    bool hold_cleared = false;
    if (response.ok && response.ack) {
        auto refuse = [&](std::string error) {
            response.ok = false;
            response.result.reset();
            response.error = std::move(error);
            replaced = true;
        };
        try {
            hold_cleared = db.queue().clear_queue_hold(response.ack->chat_id, response.ack->queued_id);
            if (!hold_cleared) refuse("the queued message was gone before it was acknowledged");
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, std::string("agent handoff ack write failed: ") + e.what());
            refuse(std::string("the handoff could not be recorded: ") + e.what());
        }
    }
    auto ack = response.ack;
    bool delivered = sender.try_send(std::move(response));
    if (!delivered && hold_cleared) {
        // Nobody waits for the handoff any more: the message keeps its hold.
        try {
            db.queue().restore_queue_hold(ack->chat_id, ack->queued_id);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, std::string("agent handoff hold restore failed: ") + e.what());
        }
    }
    return delivered && !replaced;
}

void add_agent_request_commands(dispatch::CommandTable& t) {
    t.add_task_pool("zem_agent_request_respond", "agent request respond: ", [](dispatch::Call& c) -> dispatch::PoolJob {
        auto response = c.arg<AgentRequestResponse>("response");
        auto stored = c.app().state().try_get<db::Db>();
        return [response = std::move(response), db = stored ? *stored : db::Db()]() -> Json {
            bool delivered = deliver(db, response);
            if (!delivered) logging::debug(kLogTarget, "agent request response for an unknown or expired id");
            return delivered;
        };
    });
}

}  // namespace klavora::agent_requests
