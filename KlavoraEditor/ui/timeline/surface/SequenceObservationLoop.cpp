#include "KlavoraEditor/ui/timeline/surface/SequenceObservationLoop.h"

#include <QTimer>

namespace klavora::editor {

SequenceObservationLoop::SequenceObservationLoop(std::vector<Watch> watches, std::weak_ptr<void> alive,
                                                 std::function<void()> apply, QObject* parent)
    : QObject(parent), alive_(std::move(alive)), apply_(std::move(apply)) {
    for (Watch& watch : watches) {
        auto properties = std::make_shared<std::set<std::string>>(std::move(watch.properties));
        const int token = watch.registry->addObserver(
            [this, properties](std::string_view property, ObservationRegistry::Phase phase) {
                if (phase == ObservationRegistry::Phase::didChange && properties->count(std::string(property)))
                    schedule();
            });
        tokens_.emplace_back(watch.registry, token);
    }
}

SequenceObservationLoop::~SequenceObservationLoop() {
    if (alive_.expired()) return;
    for (auto [registry, token] : tokens_) registry->removeObserver(token);
}

void SequenceObservationLoop::schedule() {
    if (pending_) return;
    pending_ = true;
    QTimer::singleShot(0, this, [this] {
        pending_ = false;
        if (!alive_.expired() && apply_) apply_();
    });
}

}  // namespace klavora::editor
