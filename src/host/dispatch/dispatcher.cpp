#include "src/host/dispatch/dispatcher.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"

namespace klavora::dispatch {
namespace {

constexpr std::string_view kLogTarget = "klavora::dispatch";
constexpr std::size_t kMinName = 5;
constexpr std::size_t kMaxName = 40;

// Answers the failure that ended a body; `join_prefix` heads failures that are not AppErrors.
void answer_failure(Call& call, std::string_view join_prefix) {
    try {
        throw;
    } catch (const ArgError& e) {
        call.responder().error_text(e.what());
    } catch (const AppError& e) {
        call.responder().error_text(e.text());
    } catch (const std::exception& e) {
        logging::error(kLogTarget, "command failed abnormally", {{"command", call.command()}, {"error", e.what()}});
        call.responder().error_text(std::string(join_prefix) + e.what());
    } catch (...) {
        logging::error(kLogTarget, "command failed abnormally", {{"command", call.command()}});
        call.responder().error_text(std::string(join_prefix) + "unknown failure");
    }
}

}  // namespace

void answer_with(Call& call, const std::function<Json(Call&)>& body) {
    Json value;
    try {
        value = body(call);
    } catch (...) {
        answer_failure(call, "");
        return;
    }
    call.responder().ok_value(value);
}

Dispatcher::Dispatcher(Host& host, std::shared_ptr<const CommandTable> table) : host_(host), table_(std::move(table)) {}

bool Dispatcher::dispatch_invoke(InvokeMessage& message) {
    const std::size_t n = message.command.size();
    if (n < kMinName || n > kMaxName) return false;
    const CommandTable::Entry* entry = table_->find(message.command);
    if (entry == nullptr) return false;

    switch (entry->mode) {
    case Mode::Inline: {
        Call call(host_, std::move(message));
        answer_with(call, entry->handler);
        return true;
    }
    case Mode::Task: {
        auto call = std::make_shared<Call>(host_, std::move(message));
        host_.runtime().spawn([call, entry, keep = table_] { answer_with(*call, entry->handler); });
        return true;
    }
    case Mode::TaskPool: {
        auto call = std::make_shared<Call>(host_, std::move(message));
        Host* host = &host_;
        host_.runtime().spawn([call, entry, host, keep = table_] {
            PoolJob job;
            try {
                job = entry->pool_handler(*call);
            } catch (...) {
                answer_failure(*call, "");
                return;
            }
            host->runtime().blocking([call, entry, job = std::move(job), keep] {
                Json value;
                try {
                    value = job();
                } catch (...) {
                    answer_failure(*call, entry->join_prefix);
                    return;
                }
                call->responder().ok_value(value);
            });
        });
        return true;
    }
    }
    return false;
}

void Dispatcher::handle(InvokeMessage message) {
    if (dispatch_invoke(message)) return;
    message.responder.error_text("Command " + message.command + " not found");
}

}  // namespace klavora::dispatch
