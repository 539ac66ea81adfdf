#include "KlavoraEditor/ui/textpalette/TextPalette.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/EditorAppearance.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/ui/textpalette/TitlePreviewImages.h"

#include <QApplication>
#include <QDrag>
#include <QEnterEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace klavora::editor {
namespace {

constexpr int kCellWidth = 120;
constexpr int kCellHeight = 92;  // a 16:9 thumbnail with its padding and the name below
constexpr int kGridSpacing = 14;

bool isDark() { return EditorAppearance::current() == Appearance::Dark; }
QColor hoverOutlineColor() { return isDark() ? QColor(0xE8, 0xE8, 0xEA, 23) : QColor(0xE6, 0xE6, 0xE6); }

QString tooltipText(const TitlePreset& preset) {
    return QString::fromStdString("Click to add " + preset.name + " at the playhead, or drag it onto the timeline");
}

QLabel* label(const QString& text, double points, QFont::Weight weight, const QColor& colour, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    QFont font = l->font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    l->setFont(font);
    l->setStyleSheet(QString("color: %1;").arg(colour.name()));
    return l;
}

}  // namespace

TitlePresetButton::TitlePresetButton(EditorSession& session, const TitlePreset& preset, QWidget* parent)
    : QWidget(parent), session_(session), preset_(preset) {
    setObjectName(QString::fromStdString("titlePreset:" + preset.id));
    setFixedSize(kCellWidth, kCellHeight);
    setMouseTracking(true);
    setToolTip(tooltipText(preset));
    setAccessibleName(QString::fromStdString(preset.name + " title"));
    setAccessibleDescription("Click to add at the playhead, or drag onto the timeline");
}

int64_t TitlePresetButton::skimFrameAt(double x, double width, int frameCount) {
    if (width <= 0 || frameCount < 1) return 0;
    return std::min<int64_t>(std::max<int64_t>(static_cast<int64_t>(std::floor(x / width * frameCount)), 0),
                             frameCount - 1);
}

QRectF TitlePresetButton::thumbnailRect() const {
    // 16:9 inside the cell's width, padded 4 on every side.
    const double width = kCellWidth - 8;
    return {4, 4, width, width * 9 / 16};
}

void TitlePresetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF thumb = thumbnailRect();
    QPainterPath rounded;
    rounded.addRoundedRect(thumb, 6, 6);
    p.save();
    p.setClipPath(rounded);
    p.fillRect(thumb, Qt::black);
    if (!preset_.style.background.enabled && !preset_.style.border.enabled) {
        QLinearGradient backdrop(thumb.topLeft(), thumb.bottomRight());
        backdrop.setColorAt(0, QColor::fromRgbF(1, 1, 1, 0.4f));
        backdrop.setColorAt(1, QColor::fromRgbF(1, 1, 1, 0.15f));
        p.fillRect(thumb, backdrop);
    }
    const int w = static_cast<int>(std::floor(thumb.width()));
    const int h = static_cast<int>(thumb.height() * w / thumb.width());
    if (w >= 16 && h >= 12) {
        const QImage picture = titlePreviewFrame(session_, preset_, skimFrame_, w, h, devicePixelRatioF());
        if (!picture.isNull()) p.drawImage(QRectF(thumb.topLeft(), QSizeF(w, h)), picture);
    }
    p.restore();
    if (hovering_) {
        p.setPen(QPen(hoverOutlineColor(), 1));
        p.drawRoundedRect(thumb.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    }
    p.setPen(primaryTextColor());
    QFont font = p.font();
    font.setPointSizeF(11);
    p.setFont(font);
    const QRectF name(4, thumb.bottom() + 2, kCellWidth - 8, kCellHeight - thumb.bottom() - 2);
    p.drawText(name, Qt::AlignLeft | Qt::AlignTop,
               p.fontMetrics().elidedText(QString::fromStdString(preset_.name), Qt::ElideRight, int(name.width())));
}

void TitlePresetButton::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void TitlePresetButton::leaveEvent(QEvent*) {
    hovering_ = false;
    skimFrame_.reset();  // back to the still frame
    update();
}

void TitlePresetButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressedAt_ = event->position();
}

void TitlePresetButton::mouseMoveEvent(QMouseEvent* event) {
    if (pressedAt_ && (event->buttons() & Qt::LeftButton) &&
        (event->position() - *pressedAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressedAt_.reset();
        auto* drag = new QDrag(this);
        auto* data = new QMimeData;
        data->setText(QString::fromStdString("klavora-title://" + preset_.id));
        drag->setMimeData(data);
        drag->exec(Qt::CopyAction);
        return;
    }
    const TitleSkim skim = titleSkim(preset_);
    if (!skim.skims) return;
    const QRectF thumb = thumbnailRect();
    const auto frame = skimFrameAt(event->position().x() - thumb.left(), thumb.width(), skim.frameCount);
    if (frame != skimFrame_) {
        skimFrame_ = frame;
        update();
    }
}

void TitlePresetButton::mouseReleaseEvent(QMouseEvent* event) {
    const bool clicked = pressedAt_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressedAt_.reset();
    if (clicked) session_.addTextClipFromPreset(preset_, std::nullopt, std::nullopt);
}

TextPalette::TextPalette(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("textPalette");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(14);
    auto* help = label("Click to add at the playhead, or drag onto the timeline to place precisely. Edit it in the "
                       "Inspector.",
                       11.5, QFont::Normal, subtleTextColor(), content);
    help->setWordWrap(true);
    stack->addWidget(help);
    const std::pair<QString, const std::vector<TitlePreset>*> lists[] = {
        {"Titles", &titlePresetTitles()}, {"Styles", &titlePresetStyles()}, {"Animated", &titlePresetAnimated()}};
    for (const auto& [title, presets] : lists) {
        stack->addWidget(label(title, 12, QFont::DemiBold, mutedTextColor(), content));
        auto* grid = new QGridLayout;
        grid->setContentsMargins(0, 0, 0, 0);
        grid->setSpacing(kGridSpacing);
        grid->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        stack->addLayout(grid);
        std::vector<TitlePresetButton*> cells;
        for (const TitlePreset& preset : *presets) cells.push_back(new TitlePresetButton(session_, preset, content));
        sections_.emplace_back(title, grid);
        buttons_.emplace_back(title, std::move(cells));
    }
    stack->addStretch(1);
    layOut();
}

std::vector<TitlePresetButton*> TextPalette::buttons(const QString& section) const {
    for (const auto& [title, cells] : buttons_)
        if (title == section) return cells;
    return {};
}

void TextPalette::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layOut();
}

void TextPalette::layOut() {
    // As many thumbnails per row as the width allows.
    const int available = std::max(width() - 28, kCellWidth);
    const int columns = std::max(1, (available + kGridSpacing) / (kCellWidth + kGridSpacing));
    if (columns == columns_) return;
    columns_ = columns;
    for (std::size_t s = 0; s < sections_.size(); ++s) {
        QGridLayout* grid = sections_[s].second;
        const auto& cells = buttons_[s].second;
        for (auto* cell : cells) grid->removeWidget(cell);
        for (std::size_t i = 0; i < cells.size(); ++i)
            grid->addWidget(cells[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns);
    }
}

QWidget* makeTextPalette(EditorSession& session, QWidget* parent) { return new TextPalette(session, parent); }

}  // namespace klavora::editor
