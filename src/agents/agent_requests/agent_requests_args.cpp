#include "src/agents/agent_requests/agent_requests_args.h"

using namespace klavora::agent_requests;

KLAVORA_RECORD_SPEC(HandoffAck, "HandoffAck",
                    {req<&HandoffAck::chat_id>("chatId"),
                     req<&HandoffAck::queued_id>("queuedId")})
KLAVORA_RECORD_SPEC(AgentRequestResponse, "AgentRequestResponse",
                    {req<&AgentRequestResponse::id>("id"),
                     req<&AgentRequestResponse::ok>("ok"),
                     opt_def<&AgentRequestResponse::result>("result"),
                     opt_def<&AgentRequestResponse::error>("error"),
                     opt_def<&AgentRequestResponse::ack>("ack")})
