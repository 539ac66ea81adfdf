#include "KlavoraEditor/ui/library/LibraryDragImages.h"

#include "KlavoraEditor/ui/library/LibraryCard.h"
#include "KlavoraEditor/ui/library/LibraryPalette.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace klavora::editor::libraryui {
namespace {

QFont uiFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

}  // namespace

QPixmap assetDragImage(const QImage& thumbnail, const std::string& glyph, const QColor& tint, std::size_t count) {
    // The badge overhangs the card's top right corner; the image leaves room for it.
    QPixmap image(80 + 4 + 12, 60 + 4 + 8);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card(0, 4 + 8 - 4, 80, 60);
    QPainterPath shape;
    shape.addRoundedRect(card, 6, 6);
    p.save();
    p.setClipPath(shape);
    p.fillRect(card, palette::wellFill());
    if (thumbnail.isNull()) {
        p.setFont(uiFont(18, QFont::Normal));
        p.setPen(tint);
        p.drawText(card, Qt::AlignCenter, glyphText(glyph));
    } else {
        QSizeF size = QSizeF(thumbnail.size()).scaled(card.size(), Qt::KeepAspectRatio);
        QRectF target(QPointF(0, 0), size);
        target.moveCenter(card.center());
        p.drawImage(target, thumbnail);
    }
    p.restore();
    p.setPen(QPen(palette::selectionTint(), 1.5));
    p.drawPath(shape);
    if (count >= 2) {
        const QString text = QString::number(qulonglong(count));
        p.setFont(uiFont(12, QFont::Bold));
        const int width = p.fontMetrics().horizontalAdvance(text) + 12;
        const QRectF badge(card.right() + 4 - width / 2.0, card.top() - 4 - 8, width, p.fontMetrics().height() + 4);
        p.setPen(Qt::NoPen);
        p.setBrush(palette::selectionTint());
        p.drawRoundedRect(badge, badge.height() / 2, badge.height() / 2);
        p.setPen(Qt::white);
        p.drawText(badge, Qt::AlignCenter, text);
    }
    return image;
}

QPixmap dragChipImage(const std::string& glyph, const std::string& name) {
    const QFont font = uiFont(12, QFont::Medium);
    const QFontMetrics metrics(font);
    const QString icon = glyphText(glyph);
    const QString label = QString::fromStdString(name);
    const int width = 8 + metrics.horizontalAdvance(icon) + (label.isEmpty() ? 0 : 4 + metrics.horizontalAdvance(label)) + 8;
    QPixmap image(width, metrics.height() + 12);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(palette::withOpacity(palette::plateOpaque(), 0.85));
    p.drawRoundedRect(QRectF(image.rect()), 6, 6);
    p.setFont(font);
    p.setPen(palette::mutedInk());
    p.drawText(QRect(8, 6, width - 16, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, icon);
    p.setPen(palette::primaryInk());
    p.drawText(QRect(8 + metrics.horizontalAdvance(icon) + 4, 6, width, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
               label);
    return image;
}

}  // namespace klavora::editor::libraryui
