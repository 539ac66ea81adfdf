#include "src/host/dispatch/invoke.h"

#include "src/base/logging/logging.h"

#include <fmt/format.h>

#include <atomic>

namespace klavora::dispatch {
namespace {
constexpr std::string_view kLogTarget = "klavora::dispatch";
}

struct Responder::State {
    AnswerFn fn;
    std::atomic<bool> answered{false};
};

Responder::Responder(AnswerFn fn) : state_(std::make_shared<State>()) { state_->fn = std::move(fn); }

void Responder::ok(std::string json) {
    if (!state_ || state_->answered.exchange(true)) {
        logging::warn(kLogTarget, "second answer to one call dropped");
        return;
    }
    state_->fn(true, std::move(json));
}

void Responder::error(std::string json) {
    if (!state_ || state_->answered.exchange(true)) {
        logging::warn(kLogTarget, "second answer to one call dropped");
        return;
    }
    state_->fn(false, std::move(json));
}

void Responder::ok_value(const Json& value) {
    std::string text;
    try {
        text = value.dump();
    } catch (const nlohmann::json::exception& e) {
        error_text(std::string("JSON error: ") + e.what());
        return;
    }
    ok(std::move(text));
}

void Responder::error_text(const std::string& message) {
    // A message may quote bytes from the caller that are not UTF-8; they must not stop the answer.
    error(Json(message).dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

Json parse_request(std::string_view text) {
    auto limit = [](int depth, Json::parse_event_t, Json&) {
        if (depth > kMaxRequestDepth)
            throw RequestError(fmt::format("the request nests deeper than {} levels", kMaxRequestDepth));
        return true;
    };
    try {
        return Json::parse(text, limit);
    } catch (const Json::exception& e) {
        throw RequestError(e.what());
    }
}

}  // namespace klavora::dispatch
