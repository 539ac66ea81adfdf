#include "src/agents/sidecar/stdout_router.h"
#include "src/base/text/utf8.h"

namespace klavora::sidecar {

StdoutRouter::StdoutRouter(std::shared_ptr<const SidecarServices> services, Outputs outputs)
    : services_(std::move(services)), out_(std::move(outputs)) {}

bool StdoutRouter::route(const std::string& line) {
    if (!utf8::valid(line)) return false;
    if (out_.sign_of_life) out_.sign_of_life();
    const auto& services = *services_;

    if (services.grok_handle_auth_ack && services.grok_handle_auth_ack(line)) return true;
    if (line.compare(0, kPongPrefix.size(), kPongPrefix) == 0) return true;
    if (services.creative_observe_line && services.creative_observe_line(line)) return true;
    if (auto request = parse_browser_request(line)) {
        out_.browser(std::move(*request));
        return true;
    }
    if (auto chat = rearmed_chat(line)) {
        out_.durable({DurableLine::Kind::SystemInstructionRearmed, std::move(*chat), line});
        return true;
    }
    if (auto chat = resolved_chat(line)) {
        out_.durable({DurableLine::Kind::ProviderSessionResolved, std::move(*chat), line});
        return true;
    }
    if (auto consumed = consumed_line(line)) {
        settlement_barriers_.insert(consumed->turn_id);
        out_.durable({DurableLine::Kind::SystemInstructionConsumed, std::move(consumed->chat_id), line});
        return true;
    }
    if (take_settlement_barrier(settlement_barriers_, line)) {
        out_.durable({DurableLine::Kind::TurnSettled, {}, line});
        return true;
    }
    if (services.computer_use_emit_line && services.computer_use_emit_line(line)) return true;

    if (services.event_bytes) services.event_bytes->fetch_add(line.size(), std::memory_order_relaxed);
    if (services.event_count) services.event_count->fetch_add(1, std::memory_order_relaxed);
    out_.emit(kSidecarEvent, event_payload(line));
    return true;
}

}  // namespace klavora::sidecar
