#pragma once
// Keeps an overlay current with a few observed session values: any number of announcements of the
// watched properties within one turn of the event loop lead to one `apply` on a later turn, never
// inside the announcement itself. Stops with its owner or when the session goes away.

#include "KlavoraEditor/engine/session/ObservationRegistry.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace klavora::editor {

class SequenceObservationLoop : public QObject {
public:
    struct Watch {
        ObservationRegistry* registry;
        std::set<std::string> properties;
    };
    // `alive` expires with the registries' owner (the session).
    SequenceObservationLoop(std::vector<Watch> watches, std::weak_ptr<void> alive, std::function<void()> apply,
                            QObject* parent);
    ~SequenceObservationLoop() override;

    bool pending() const { return pending_; }

private:
    void schedule();

    std::vector<std::pair<ObservationRegistry*, int>> tokens_;
    std::weak_ptr<void> alive_;
    std::function<void()> apply_;
    bool pending_ = false;
};

}  // namespace klavora::editor
