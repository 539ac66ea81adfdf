#pragma once
// Registers the tools of this folder that change and measure how clips look: color_grade,
// effects_edit and color_scopes.

#include "KlavoraEditor/engine/mediaservices/MediaReadBackend.h"

#include <filesystem>
#include <memory>

namespace klavora::editor {

class AgentToolTable;

struct LookToolSettings {
    std::filesystem::path applicationSupport;  // holds the editor's LUT library
    std::shared_ptr<const MediaReadBackend> media;
};

void addLookTools(AgentToolTable& table, const LookToolSettings& settings);

}  // namespace klavora::editor
