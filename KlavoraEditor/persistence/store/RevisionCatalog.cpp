#include "KlavoraEditor/persistence/store/RevisionCatalog.h"

#include "KlavoraEditor/core/model/DecodingError.h"

namespace klavora::editor {

const SavedEditRevision* RevisionCatalog::finalRecord() const {
    if (!finalId) return nullptr;
    for (const auto& record : records)
        if (record.id == *finalId) return &record;
    return nullptr;
}

nlohmann::json RevisionCatalog::toJson() const {
    nlohmann::json list = nlohmann::json::array();
    for (const auto& record : records) list.push_back(record.toJson());
    nlohmann::json out = {{"version", version}, {"revision", revision}, {"records", std::move(list)}};
    if (finalId) out["finalId"] = *finalId;
    return out;
}

RevisionCatalog RevisionCatalog::fromJson(const nlohmann::json& value) {
    if (!value.is_object()) throw DecodingError("", "expected a revision catalogue object");
    RevisionCatalog catalog;
    for (const char* key : {"version", "revision"}) {
        auto it = value.find(key);
        if (it == value.end() || it->is_null()) throw DecodingError(key, "required key is missing");
        if (!it->is_number_integer()) throw DecodingError(key, "expected an integer");
    }
    catalog.version = value["version"].get<std::int64_t>();
    catalog.revision = value["revision"].get<std::int64_t>();
    auto records = value.find("records");
    if (records == value.end() || records->is_null()) throw DecodingError("records", "required key is missing");
    if (!records->is_array()) throw DecodingError("records", "expected an array");
    for (std::size_t i = 0; i < records->size(); ++i) {
        try {
            catalog.records.push_back(SavedEditRevision::fromJson((*records)[i]));
        } catch (const DecodingError& error) {
            throw error.prefixed("[" + std::to_string(i) + "]").prefixed("records");
        }
    }
    auto finalId = value.find("finalId");
    if (finalId != value.end() && !finalId->is_null()) {
        if (!finalId->is_string()) throw DecodingError("finalId", "expected a string");
        catalog.finalId = finalId->get<std::string>();
    }
    return catalog;
}

}  // namespace klavora::editor
