#include "KlavoraEditor/server/control/EditorControlRecords.h"

namespace klavora::editor {
namespace {

std::optional<StringMap> stringMap(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    StringMap out;
    for (const auto& [key, item] : value.items()) {
        if (!item.is_string()) return std::nullopt;
        out[key] = item.get<std::string>();
    }
    return out;
}

std::optional<int> smallInteger(const nlohmann::json& value, const char* key) {
    if (!value.contains(key) || !value[key].is_number_integer()) return std::nullopt;
    auto number = value[key].get<long long>();
    if (number < INT32_MIN || number > INT32_MAX) return std::nullopt;
    return static_cast<int>(number);
}

}  // namespace

nlohmann::json EditorControlRequest::toJson() const {
    nlohmann::json out{{"protocolVersion", protocolVersion}, {"requestId", requestId}, {"operation", operation},
                       {"arguments", nlohmann::json(arguments)}};
    if (project) out["project"] = *project;
    if (ifRevision) out["ifRevision"] = *ifRevision;
    return out;
}

std::optional<EditorControlRequest> EditorControlRequest::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto version = smallInteger(value, "protocolVersion");
    if (!version || !value.contains("requestId") || !value["requestId"].is_string() || !value.contains("operation") ||
        !value["operation"].is_string() || !value.contains("arguments"))
        return std::nullopt;
    auto arguments = stringMap(value["arguments"]);
    if (!arguments) return std::nullopt;
    EditorControlRequest request;
    request.protocolVersion = *version;
    request.requestId = value["requestId"].get<std::string>();
    request.operation = value["operation"].get<std::string>();
    request.arguments = std::move(*arguments);
    if (value.contains("project")) {
        if (!value["project"].is_string()) return std::nullopt;
        request.project = value["project"].get<std::string>();
    }
    if (value.contains("ifRevision")) {
        if (!value["ifRevision"].is_number_integer()) return std::nullopt;
        request.ifRevision = value["ifRevision"].get<long long>();
    }
    return request;
}

nlohmann::json EditorControlResponse::toJson() const {
    nlohmann::json out{{"protocolVersion", protocolVersion}, {"requestId", requestId}, {"ok", ok},
                       {"result", ok ? nlohmann::json(result) : nlohmann::json::object()}};
    if (!ok) out["error"] = error.value_or("");
    return out;
}

std::optional<EditorControlResponse> EditorControlResponse::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    auto version = smallInteger(value, "protocolVersion");
    if (!version || !value.contains("requestId") || !value["requestId"].is_string() || !value.contains("ok") ||
        !value["ok"].is_boolean() || !value.contains("result"))
        return std::nullopt;
    auto result = stringMap(value["result"]);
    if (!result) return std::nullopt;
    EditorControlResponse response;
    response.protocolVersion = *version;
    response.requestId = value["requestId"].get<std::string>();
    response.ok = value["ok"].get<bool>();
    response.result = std::move(*result);
    if (value.contains("error")) {
        if (!value["error"].is_string()) return std::nullopt;
        response.error = value["error"].get<std::string>();
    }
    return response;
}

EditorControlResponse EditorControlResponse::failure(const std::string& requestId, std::string message) {
    EditorControlResponse response;
    response.requestId = requestId;
    response.ok = false;
    response.error = std::move(message);
    return response;
}

EditorControlResponse EditorControlResponse::success(const std::string& requestId, StringMap result) {
    EditorControlResponse response;
    response.requestId = requestId;
    response.ok = true;
    response.result = std::move(result);
    return response;
}

}  // namespace klavora::editor
