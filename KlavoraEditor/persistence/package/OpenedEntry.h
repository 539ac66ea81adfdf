#pragma once

#include "KlavoraEditor/persistence/package/OpenedFile.h"

namespace klavora::editor {

// An entry opened without following links: a regular file or a directory.
struct OpenedEntry {
    enum class Kind { regularFile, directory };
    Kind kind = Kind::regularFile;
    OpenedFile file;
};

}  // namespace klavora::editor
