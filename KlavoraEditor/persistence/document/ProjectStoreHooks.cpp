#include "KlavoraEditor/persistence/document/ProjectStoreHooks.h"

namespace klavora::editor {

ProjectStoreHooks& ProjectStoreHooks::shared() {
    static ProjectStoreHooks hooks;
    return hooks;
}

}  // namespace klavora::editor
