#pragma once
// What is shown under the pointer while library items are dragged: a small card of a media item
// with a count badge when several go along, or a chip with the symbol and name of a folder or
// timeline.

#include <QImage>
#include <QPixmap>

#include <cstddef>
#include <string>

namespace klavora::editor::libraryui {

// An 80 by 60 card (thumbnail, else the kind's symbol), with a badge for two or more items.
QPixmap assetDragImage(const QImage& thumbnail, const std::string& glyph, const QColor& tint, std::size_t count);
QPixmap dragChipImage(const std::string& glyph, const std::string& name);

}  // namespace klavora::editor::libraryui
