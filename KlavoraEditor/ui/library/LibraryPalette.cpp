#include "KlavoraEditor/ui/library/LibraryPalette.h"

#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"

namespace klavora::editor::libraryui::palette {
namespace {

QColor pick(QColor light, QColor dark) { return EditorAppearance::current() == Appearance::Dark ? dark : light; }
QColor rgb(unsigned value) { return QColor::fromRgb(value); }
QColor black(double opacity) { return withOpacity(Qt::black, opacity); }
QColor white(double opacity) { return withOpacity(Qt::white, opacity); }

}  // namespace

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

QColor primaryInk() { return pick(rgb(0x222225), rgb(0xE8E8EA)); }
QColor secondaryInk() { return pick(rgb(0x767678), rgb(0x8E8E90)); }
QColor mutedInk() { return pick(rgb(0x676769), rgb(0xA1A1A2)); }
QColor faintInk() { return pick(rgb(0x878789), rgb(0x7D7D7F)); }
QColor accentInk() { return pick(rgb(0x7F3F98), rgb(0xB189C0)); }
QColor alertInk() { return rgb(0xE54F4F); }
QColor successInk() { return pick(rgb(0x3E7D4C), rgb(0x86BD92)); }
QColor warningInk() { return pick(rgb(0xB7791F), rgb(0xE0B050)); }
QColor selectionTint() { return pick(rgb(0x7F3F98), rgb(0xA87CB9)); }
QColor videoTint() { return pick(rgb(0x3A6EA8), rgb(0x82ABDB)); }
QColor audioTint() { return pick(rgb(0x3E7D4C), rgb(0x86BD92)); }
QColor imageTint() { return pick(rgb(0x6C4FA0), rgb(0xA893D6)); }
QColor textTint() { return pick(rgb(0xA8552B), rgb(0xD9946E)); }
QColor systemAccent() { return pick(rgb(0x7F3F98), rgb(0xA87CB9)); }
QColor separatorLine() { return pick(rgb(0xE6E6E6), withOpacity(rgb(0xE8E8EA), 0.09)); }
QColor hoverFill() { return pick(black(0.055), white(0.075)); }
QColor hoverStroke() { return pick(black(0.18), white(0.18)); }
QColor fieldFill() { return pick(black(0.05), white(0.05)); }
QColor plateOpaque() { return pick(rgb(0xFCFCFC), rgb(0x242425)); }
QColor raisedFill() { return pick(rgb(0xF5F5F5), rgb(0x1B1B1D)); }
QColor hairlineStroke() { return pick(black(0.06), white(0.07)); }
QColor wellFill() { return pick(rgb(0xEEEEEF), rgb(0x242425)); }
QColor toastFill() { return pick(rgb(0xFFFFFF), rgb(0x2C2C2E)); }

}  // namespace klavora::editor::libraryui::palette
