#pragma once
// The project's record of generated media ("generation-log.json"): one entry per generated item
// with its model, cost in credits and date. Reads the cost form of earlier builds ("cost" in
// currency units), writes only the current form.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace klavora::editor {

struct GenerationLogEntry {
    std::string id;
    std::string model;
    std::optional<int64_t> costCredits;
    std::optional<double> createdAt;  // seconds since 2001-01-01 00:00:00 UTC
    bool operator==(const GenerationLogEntry&) const = default;
};

struct GenerationLog {
    int64_t version = 1;
    std::vector<GenerationLogEntry> entries;
    bool operator==(const GenerationLog&) const = default;

    // Throws GenerationLogError when the member cannot be read; no partial reading.
    static GenerationLog fromJson(const nlohmann::json& json);
    nlohmann::json toJson() const;
};

class GenerationLogError : public std::runtime_error {
public:
    explicit GenerationLogError(const std::string& message) : std::runtime_error(message) {}
};

} // namespace klavora::editor
