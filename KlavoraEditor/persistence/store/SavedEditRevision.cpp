#include "KlavoraEditor/persistence/store/SavedEditRevision.h"

#include "KlavoraEditor/core/model/DecodingError.h"

namespace klavora::editor {

namespace {

const nlohmann::json& required(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) throw DecodingError(key, "required key is missing");
    return *it;
}

std::string requiredString(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_string()) throw DecodingError(key, "expected a string");
    return value.get<std::string>();
}

double requiredNumber(const nlohmann::json& object, const char* key) {
    const auto& value = required(object, key);
    if (!value.is_number()) throw DecodingError(key, "expected a number");
    return value.get<double>();
}

}  // namespace

nlohmann::json SavedEditRevision::toJson() const {
    nlohmann::json out = {{"id", id},
                          {"name", name},
                          {"createdAt", createdAt},
                          {"timelineId", timelineId},
                          {"sourceDigest", sourceDigest},
                          {"source", source.toJson()}};
    if (approvedAt) out["approvedAt"] = *approvedAt;
    if (fontStamps) {
        nlohmann::json fonts = nlohmann::json::object();
        for (const auto& [path, stamp] : *fontStamps) fonts[path] = stamp.toJson();
        out["fontStamps"] = std::move(fonts);
    }
    return out;
}

SavedEditRevision SavedEditRevision::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("", "expected a revision object");
    SavedEditRevision record;
    record.id = requiredString(value, "id");
    record.name = requiredString(value, "name");
    record.createdAt = requiredNumber(value, "createdAt");
    record.timelineId = requiredString(value, "timelineId");
    record.sourceDigest = requiredString(value, "sourceDigest");
    try {
        record.source = EditSourceSnapshot::fromJson(required(value, "source"));
    } catch (const DecodingError& error) {
        throw error.prefixed("source");
    }
    auto approved = value.find("approvedAt");
    if (approved != value.end() && !approved->is_null()) record.approvedAt = requiredNumber(value, "approvedAt");
    auto fonts = value.find("fontStamps");
    if (fonts != value.end() && !fonts->is_null()) {
        if (!fonts->is_object()) throw DecodingError("fontStamps", "expected an object");
        record.fontStamps.emplace();
        for (const auto& [path, stamp] : fonts->items()) {
            try {
                record.fontStamps->emplace(path, SourceStamp::fromJson(stamp));
            } catch (const DecodingError& error) {
                throw error.prefixed(path).prefixed("fontStamps");
            }
        }
    }
    return record;
}

}  // namespace klavora::editor
