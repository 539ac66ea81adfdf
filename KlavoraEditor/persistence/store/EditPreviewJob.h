#pragma once
// The state of the one running render job (private to the edit preview store's sources).

#include "KlavoraEditor/persistence/store/EditPreviewStore.h"

namespace klavora::editor {

struct EditPreviewStore::Job {
    std::shared_ptr<Entry> entry;
    std::weak_ptr<PreviewSession> session;
    CancellationToken cancellation;
    std::shared_ptr<PreviewRenderer::Run> run;
    bool watcherStopped = false;
    std::vector<Timeline> lists[2];
};

}  // namespace klavora::editor
