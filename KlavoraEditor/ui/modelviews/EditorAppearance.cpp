#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

#include <atomic>

namespace klavora::editor {
namespace {

std::atomic<Appearance> gAppearance{Appearance::Dark};
std::atomic<bool> gReduceMotion{false};

}  // namespace

Appearance EditorAppearance::current() { return gAppearance.load(); }
void EditorAppearance::setCurrent(Appearance appearance) { gAppearance.store(appearance); }

QColor EditorAppearance::surface(Appearance appearance) {
    return appearance == Appearance::Dark ? QColor::fromRgbF(0.043137f, 0.043137f, 0.047059f)
                                          : QColor::fromRgbF(0.890196f, 0.890196f, 0.894118f);
}

QColor EditorAppearance::hairline(Appearance appearance) {
    return appearance == Appearance::Dark ? QColor::fromRgbF(1, 1, 1, 0.18f) : QColor::fromRgbF(0, 0, 0, 0.18f);
}

bool EditorAppearance::reduceMotion() { return gReduceMotion.load(); }
void EditorAppearance::setReduceMotion(bool reduce) { gReduceMotion.store(reduce); }

}  // namespace klavora::editor
