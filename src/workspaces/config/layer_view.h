#pragma once
// The project's shared layer file alone, as the settings screens show it beside the merged values.

#include "src/workspaces/config/resolve.h"

namespace klavora::config {

struct LayerView {
    EnvMap environment_variables;
    std::vector<std::string> file_include_globs;
    std::vector<ResolvedRunScript> run_scripts;  // cloud-only scripts included
};

void to_json(Json& j, const LayerView& v);

// A missing or broken shared file gives an empty view (its error shows in the resolution).
LayerView read_project_shared(const stdfs::path& root);

}  // namespace klavora::config
