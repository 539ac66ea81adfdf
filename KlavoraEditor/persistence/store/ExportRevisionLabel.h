#pragma once
// What a delivery records of one saved revision in its export source record.

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace klavora::editor {

struct ExportRevisionLabel {
    std::string id;
    std::string name;
    std::string sourceDigest;
    bool approved = false;
    bool isFinal = false;
    std::optional<std::string> fontDigest;

    bool operator==(const ExportRevisionLabel&) const = default;
    nlohmann::json toJson() const;
};

}  // namespace klavora::editor
