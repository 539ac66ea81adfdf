#pragma once
// The user interface's reply to an agent request it was asked to carry out.

#include "src/host/dispatch/decode.h"

#include <optional>
#include <string>

namespace klavora::agent_requests {

// Names the queued message a request handed off, whose pending-acknowledgement mark goes once
// the reply is accepted.
struct HandoffAck {
    std::string chat_id;
    std::string queued_id;
};

struct AgentRequestResponse {
    std::string id;
    bool ok = false;
    std::optional<dispatch::Json> result;  // null cannot be a result: it decodes as none
    std::optional<std::string> error;
    std::optional<HandoffAck> ack;
};

}  // namespace klavora::agent_requests

KLAVORA_DECODE_RECORD(klavora::agent_requests::HandoffAck);
KLAVORA_DECODE_RECORD(klavora::agent_requests::AgentRequestResponse);
