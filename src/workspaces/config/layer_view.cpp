#include "src/workspaces/config/layer_view.h"

#include "src/workspaces/config/run_scripts.h"

namespace klavora::config {

void to_json(Json& j, const LayerView& v) {
    j = Json::object();
    j["environmentVariables"] = Json::object();
    for (const auto& [k, val] : v.environment_variables) j["environmentVariables"][k] = val;
    j["fileIncludeGlobs"] = v.file_include_globs;
    j["runScripts"] = v.run_scripts;
}

LayerView read_project_shared(const stdfs::path& root) {
    std::vector<ConfigError> discarded;
    ConfigLayer layer = load_layer(shared_layer_path(root), discarded);
    LayerView view;
    if (layer.environment_variables) view.environment_variables = flatten_env(layer.environment_variables->entries);
    if (layer.file_include_globs) view.file_include_globs = layer.file_include_globs->items;
    view.run_scripts = run_scripts_from_layer(layer.scripts.run);
    return view;
}

}  // namespace klavora::config
