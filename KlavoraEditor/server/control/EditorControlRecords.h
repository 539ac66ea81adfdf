#pragma once
// The control protocol's two records, version 1: a request posted to /control and its response.

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>

namespace klavora::editor {

using StringMap = std::map<std::string, std::string>;

struct EditorControlRequest {
    int protocolVersion = 1;
    std::string requestId;
    std::optional<std::string> project;
    std::optional<long long> ifRevision;
    std::string operation;
    StringMap arguments;

    nlohmann::json toJson() const;
    // Keys matched exactly, extra keys ignored; a missing key or a wrong type anywhere fails.
    static std::optional<EditorControlRequest> fromJson(const nlohmann::json& value);
};

struct EditorControlResponse {
    int protocolVersion = 1;
    std::string requestId;
    bool ok = false;
    StringMap result;
    std::optional<std::string> error;  // only when ok is false

    nlohmann::json toJson() const;
    static std::optional<EditorControlResponse> fromJson(const nlohmann::json& value);
    static EditorControlResponse failure(const std::string& requestId, std::string message);
    static EditorControlResponse success(const std::string& requestId, StringMap result);
};

}  // namespace klavora::editor
