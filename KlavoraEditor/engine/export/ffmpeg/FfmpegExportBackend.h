#pragma once
// The export backend on FFmpeg's decoders and encoders and the frame compositor (with the title
// rasteriser), as the program, its tests and its benchmark export.

#include "KlavoraEditor/engine/export/ExportBackend.h"

#include <filesystem>

namespace klavora::editor {

// `derivedFolder` holds the derived files compositions make (created when first needed); one pool
// of compositor workers serves every export of the backend.
ExportBackend ffmpegExportBackend(const std::filesystem::path& derivedFolder);

}  // namespace klavora::editor
