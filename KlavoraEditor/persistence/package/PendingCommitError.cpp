#include "KlavoraEditor/persistence/package/PendingCommitError.h"

namespace klavora::editor {

PendingCommitError::PendingCommitError()
    : std::runtime_error(
          "An earlier save was interrupted and could not be completed. The project was left untouched so its staged "
          "files stay recoverable. Check disk space and permissions, then open it again.") {}

}  // namespace klavora::editor
