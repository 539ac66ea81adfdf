#include "KlavoraEditor/persistence/package/UnpreservedMetadataError.h"

namespace klavora::editor {

UnpreservedMetadataError::UnpreservedMetadataError(std::string filename)
    : std::runtime_error(filename +
                         " could not be read, and its bytes could not be copied to a backup. The save was refused so "
                         "the recoverable original is not overwritten. Check permissions and disk space, then save "
                         "again."),
      filename_(std::move(filename)) {}

}  // namespace klavora::editor
