#pragma once
// The main application's client of the editor's control server: POST /control with the bearer
// secret of a runtime descriptor, on 127.0.0.1 only, never through a proxy, with a time-out per
// operation; and the status built from a reply.

#include "src/desktop/editor_link/runtime.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

using ControlArguments = std::map<std::string, std::string>;

struct ControlResponse {
    std::string request_id;
    bool ok = false;
    std::map<std::string, std::string> result;
    std::optional<std::string> error;
};

struct HttpReply {
    long status = 0;
    std::string body;
};

// One loopback request; throws AppError "editor HTTP client: ..." or the transport error text.
HttpReply loopback_request(const std::string& method, std::uint16_t port, const std::string& path,
                           const std::string& secret, const std::optional<std::string>& body,
                           std::chrono::milliseconds timeout);
std::string reason_phrase(long status);

ControlResponse send_control_with_timeout(const EditorRuntime& runtime, const std::string& operation,
                                          const ControlArguments& arguments, std::chrono::milliseconds timeout);
std::chrono::milliseconds control_timeout(const std::string& operation);
ControlResponse send_control(const EditorRuntime& runtime, const std::string& operation,
                             const ControlArguments& arguments);
EditorStatus status_from_control(const EditorRuntime& runtime, const ControlResponse& response);
EditorStatus current_status(const EditorRuntime& runtime);

}  // namespace klavora::editor
