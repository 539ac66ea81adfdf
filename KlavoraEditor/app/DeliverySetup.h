#pragma once
// The delivery pipeline as this program runs it: exports made with FFmpeg's decoders and encoders
// and the frame compositor, the output check over the same readers, output reservations shared with
// the main application, usage events, and the destination guard's view of the open projects.

#include "KlavoraEditor/engine/export/ExportBackend.h"

#include <functional>
#include <vector>

namespace klavora::editor {

class ProjectDocument;

// The backend exports of this program are made with.
const ExportBackend& programExportBackend();

// Installs everything once at start; `openDocuments` lists the open projects (main thread).
void installDelivery(std::function<std::vector<ProjectDocument*>()> openDocuments);

}  // namespace klavora::editor
