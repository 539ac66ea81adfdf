#include "KlavoraEditor/persistence/store/ExportRevisionLabel.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

nlohmann::json ExportRevisionLabel::toJson() const {
    nlohmann::json out = {{"id", id}, {"name", name}, {"sourceDigest", sourceDigest}, {"approved", approved}, {"isFinal", isFinal}};
    if (fontDigest) out["fontDigest"] = *fontDigest;
    return out;
}

}  // namespace klavora::editor
