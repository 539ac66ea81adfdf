#include "KlavoraEditor/engine/composer/CompositionPass.h"

#include "KlavoraEditor/engine/composer/CompositionCancelled.h"

namespace klavora::editor {

void CompositionPass::checkCancelled() const {
    if (cancelled()) throw CompositionCancelled();
}

bool CompositionPass::recordUnloaded(const SourceLoadOutcome& outcome, const std::string& mediaRef) {
    switch (outcome.status) {
    case SourceLoadOutcome::Status::loaded: return false;
    case SourceLoadOutcome::Status::offline: offlineMediaRefs.insert(mediaRef); return true;
    case SourceLoadOutcome::Status::unprocessable:
        unprocessableMediaRefs.insert(mediaRef);
        unreadableMediaRefs.insert(mediaRef);
        return true;
    }
    return true;
}

std::optional<LeadingPictureHold> CompositionPass::leadingHold(
    const std::shared_ptr<const platform::media::AssetTrack>& track) {
    auto found = leadingHolds.find(track.get());
    if (found != leadingHolds.end()) return found->second;
    auto hold = LeadingPictureHold::detect(*track);
    leadingHolds.emplace(track.get(), hold);
    return hold;
}

}  // namespace klavora::editor
