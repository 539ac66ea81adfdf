#pragma once
// How the workspace's four regions are arranged: a small tree of splits (axis, children with their
// minimum thickness and collapsibility, where the dividers go when nothing was saved, and the name
// each split keeps the user's arrangement under). One layout ships, `edit()`.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace klavora::editor {

struct WorkspaceStageLayout {
    enum class Axis { columns, rows };  // columns: side by side; rows: stacked

    struct Divider {
        enum class Kind { fraction, leading, trailing };
        Kind kind = Kind::fraction;
        double value = 0;
        bool operator==(const Divider&) const = default;
        // Where this divider goes in a split of `length` along its axis.
        double position(double length) const;
    };

    struct Split;
    struct Node {
        std::variant<WorkspaceRegion, std::shared_ptr<const Split>> content;
        const WorkspaceRegion* region() const { return std::get_if<WorkspaceRegion>(&content); }
        const Split* split() const;
        bool operator==(const Node& other) const;
    };

    struct Child {
        Node node;
        double minimumThickness = 0;
        std::optional<bool> canCollapse;  // absent: the region's own default
        bool operator==(const Child&) const = default;
    };

    struct Split {
        Axis axis = Axis::columns;
        std::string autosaveName;
        std::vector<Child> children;
        std::vector<Divider> dividers;  // divider i lies between child i and child i + 1
        bool operator==(const Split&) const = default;
    };

    Split root;
    bool operator==(const WorkspaceStageLayout&) const = default;

    // The one layout that ships, built fresh on every call.
    static WorkspaceStageLayout edit();

    // Places a split's dividers by their rules: nothing when the split was restored from saved
    // frames or has no length; otherwise `setPosition(j, position)` for each divider in order.
    static void applyDividers(const Split& split, double length, bool restored,
                              const std::function<void(int index, double position)>& setPosition);
};

}  // namespace klavora::editor
