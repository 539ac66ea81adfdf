#include "KlavoraEditor/ui/grade/DockControls.h"

#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace klavora::editor::gradeui {

ResetButton::ResetButton(const QString& help, std::function<void()> action, QWidget* parent) : QAbstractButton(parent) {
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(24, 24);
    setCursor(Qt::ArrowCursor);
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
}

void ResetButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (hovering_ || isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(hoverFill());
        p.drawRoundedRect(QRectF(rect()), 6, 6);
    }
    // A backward turn: a hook that comes round and points left.
    QPen pen(inkTertiary(), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPainterPath path;
    path.moveTo(8, 9);
    path.lineTo(14.5, 9);
    path.cubicTo(17.5, 9, 18, 16, 14.5, 16);
    path.lineTo(11, 16);
    p.drawPath(path);
    p.drawLine(QPointF(8, 9), QPointF(10.5, 6.5));
    p.drawLine(QPointF(8, 9), QPointF(10.5, 11.5));
}

void ResetButton::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void ResetButton::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

FoldSection::FoldSection(const QString& title, bool expanded, std::function<void()> toggle, int spacing,
                         QWidget* parent)
    : QWidget(parent), expanded_(expanded) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 6, 14, 8);
    column->setSpacing(6);
    auto* header = new QWidget(this);
    auto* headerRow = fixedRow(header, 6, 24);
    auto* button = new QPushButton((expanded ? QStringLiteral("▾ ") : QStringLiteral("▸ ")) + title, header);
    button->setFlat(true);
    button->setFont(uiFont(11.5, QFont::DemiBold));
    button->setStyleSheet(QStringLiteral("QPushButton{border:none;text-align:left;padding:0;color:%1}")
                              .arg(inkStrong().name(QColor::HexArgb)));
    button->setAccessibleName(title);
    button->setToolTip(expanded ? QStringLiteral("Fold ") + title : QStringLiteral("Unfold ") + title);
    connect(button, &QPushButton::clicked, this, [toggle = std::move(toggle)] { toggle(); });
    titleButton_ = button;
    headerRow->addWidget(button);
    headerRow->addStretch(1);
    controls_ = new QWidget(header);
    auto* controlsRow = new QHBoxLayout(controls_);
    controlsRow->setContentsMargins(0, 0, 0, 0);
    controlsRow->setSpacing(2);
    headerRow->addWidget(controls_);
    column->addWidget(header);
    body_ = new QWidget(this);
    content_ = new QVBoxLayout(body_);
    content_->setContentsMargins(0, 0, 0, 0);
    content_->setSpacing(spacing);
    body_->setVisible(expanded);
    column->addWidget(body_);
}

QWidget* plainSection(int spacing, QVBoxLayout** content, QWidget* parent) {
    auto* section = new QWidget(parent);
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(14, 8, 14, 8);
    column->setSpacing(spacing);
    *content = column;
    return section;
}

QLabel* rowLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(uiFont(12));
    label->setFixedWidth(84);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, inkSecondary());
    label->setPalette(palette);
    return label;
}

QHBoxLayout* fixedRow(QWidget* host, int spacing, int height) {
    auto* row = new QHBoxLayout(host);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->setAlignment(Qt::AlignVCenter);
    host->setFixedHeight(height);
    return row;
}

void clearLayout(QBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            delete widget;
        }
        if (QLayout* inner = item->layout()) {
            if (auto* box = qobject_cast<QBoxLayout*>(inner)) clearLayout(box);
        }
        delete item;
    }
}

}  // namespace klavora::editor::gradeui
