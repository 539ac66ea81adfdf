#pragma once

#include "KlavoraEditor/persistence/package/OpenedFile.h"

namespace klavora::editor {

// Opening a regular file without following links: opened, missing, or failed with an errno
// (EINVAL for anything but a regular file).
struct RegularFileOpen {
    enum class Kind { opened, missing, failed };
    Kind kind = Kind::missing;
    OpenedRegularFile file;
    int error = 0;
};

}  // namespace klavora::editor
