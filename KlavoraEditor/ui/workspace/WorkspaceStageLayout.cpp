#include "KlavoraEditor/ui/workspace/WorkspaceStageLayout.h"

#include <cmath>

namespace klavora::editor {

double WorkspaceStageLayout::Divider::position(double length) const {
    switch (kind) {
    case Kind::fraction:
        return std::round(value * length);  // halves away from zero
    case Kind::leading:
        return value;
    case Kind::trailing:
        return length - value;
    }
    return 0;
}

const WorkspaceStageLayout::Split* WorkspaceStageLayout::Node::split() const {
    auto* nested = std::get_if<std::shared_ptr<const Split>>(&content);
    return nested ? nested->get() : nullptr;
}

bool WorkspaceStageLayout::Node::operator==(const Node& other) const {
    if (region() || other.region()) return region() && other.region() && *region() == *other.region();
    auto* mine = split();
    auto* theirs = other.split();
    if (!mine || !theirs) return mine == theirs;
    return *mine == *theirs;
}

WorkspaceStageLayout WorkspaceStageLayout::edit() {
    using Kind = Divider::Kind;
    auto panel = [](WorkspaceRegion region) { return Node{region}; };
    auto worklane = std::make_shared<const Split>(Split{
        Axis::columns,
        "klavora.stage.edit.worklane.v3",
        {Child{panel(WorkspaceRegion::drawer), 300, std::nullopt}, Child{panel(WorkspaceRegion::stage), 556, std::nullopt},
         Child{panel(WorkspaceRegion::dock), 340, std::nullopt}},
        {Divider{Kind::leading, 430}, Divider{Kind::trailing, 340}},
    });
    return WorkspaceStageLayout{Split{
        Axis::rows,
        "klavora.stage.edit.rows.v3",
        {Child{Node{worklane}, 300, false}, Child{panel(WorkspaceRegion::sequence), 160, std::nullopt}},
        {Divider{Kind::fraction, 0.6}},
    }};
}

void WorkspaceStageLayout::applyDividers(const Split& split, double length, bool restored,
                                         const std::function<void(int, double)>& setPosition) {
    if (restored || !(length > 0)) return;
    for (std::size_t j = 0; j < split.dividers.size(); ++j) setPosition(static_cast<int>(j), split.dividers[j].position(length));
}

}  // namespace klavora::editor
