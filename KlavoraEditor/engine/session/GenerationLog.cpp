#include "KlavoraEditor/engine/session/GenerationLog.h"

#include "KlavoraEditor/core/model/Uuid.h"

#include <nlohmann/json.hpp>

#include <cmath>

namespace klavora::editor {

namespace {

bool present(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && !it->is_null();
}

} // namespace

GenerationLog GenerationLog::fromJson(const nlohmann::json& json) {
    if (!json.is_object()) throw GenerationLogError("the generation log is not an object");
    auto version = json.find("version");
    auto entries = json.find("entries");
    if (version == json.end() || !version->is_number_integer()) throw GenerationLogError("\"version\" is missing or not an integer");
    if (entries == json.end() || !entries->is_array()) throw GenerationLogError("\"entries\" is missing or not an array");
    GenerationLog log;
    log.version = version->get<int64_t>();
    for (const auto& item : *entries) {
        if (!item.is_object()) throw GenerationLogError("an entry is not an object");
        GenerationLogEntry entry;
        if (present(item, "id")) {
            if (!item["id"].is_string()) throw GenerationLogError("an entry's \"id\" is not a string");
            entry.id = item["id"].get<std::string>();
        } else {
            entry.id = makeUuidString();
        }
        if (!item.contains("model") || !item["model"].is_string()) throw GenerationLogError("an entry lacks \"model\"");
        entry.model = item["model"].get<std::string>();
        if (present(item, "createdAt")) {
            if (!item["createdAt"].is_number()) throw GenerationLogError("an entry's \"createdAt\" is not a date");
            entry.createdAt = item["createdAt"].get<double>();
        }
        if (present(item, "costCredits")) {
            if (!item["costCredits"].is_number_integer()) throw GenerationLogError("an entry's \"costCredits\" is not an integer");
            entry.costCredits = item["costCredits"].get<int64_t>();
        } else if (present(item, "cost")) {
            if (!item["cost"].is_number()) throw GenerationLogError("legacy cost is outside the supported range");
            const double credits = std::ceil(item["cost"].get<double>() * 100.0);
            // The signed 64-bit range; NaN and infinities fail both tests.
            if (!(credits >= -9223372036854775808.0 && credits < 9223372036854775808.0))
                throw GenerationLogError("legacy cost is outside the supported range");
            entry.costCredits = static_cast<int64_t>(credits);
        }
        log.entries.push_back(std::move(entry));
    }
    return log;
}

nlohmann::json GenerationLog::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const GenerationLogEntry& entry : entries) {
        nlohmann::json item = {{"id", entry.id}, {"model", entry.model}};
        if (entry.costCredits) item["costCredits"] = *entry.costCredits;
        if (entry.createdAt) item["createdAt"] = *entry.createdAt;
        list.push_back(std::move(item));
    }
    return {{"version", version}, {"entries", std::move(list)}};
}

} // namespace klavora::editor
