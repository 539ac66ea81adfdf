#pragma once
// A file's identity as change guards compare it: the revision store's stamp (kind, size and
// modification time), so that guards and snapshots compare the same values.

#include "KlavoraEditor/persistence/store/SourceStamp.h"

#include <filesystem>

namespace klavora::editor {

using SourceFileStamp = SourceStamp;

// The file status of the path; the three numbers only for regular files.
inline SourceFileStamp statFileStamp(const std::filesystem::path& path) { return SourceStamp::of(path); }

} // namespace klavora::editor
