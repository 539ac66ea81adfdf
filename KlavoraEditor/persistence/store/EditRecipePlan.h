#pragma once
// A planned edit: the candidate of the active timeline and the project's timelines after the
// edit, without changing the session. The agent edit recipes produce it.

#include "KlavoraEditor/core/model/Timeline.h"

#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace klavora::editor {

struct EditRecipePlan {
    Timeline timeline;
    std::vector<Timeline> timelines;
    std::map<std::string, std::string> references;
    std::vector<std::string> warnings;
    bool warningsTruncated = false;
    std::vector<nlohmann::json> actions;
};

}  // namespace klavora::editor
