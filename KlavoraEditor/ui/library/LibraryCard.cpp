#include "KlavoraEditor/ui/library/LibraryCard.h"

#include "KlavoraEditor/ui/library/LibraryPalette.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <map>

namespace klavora::editor::libraryui {
namespace {

constexpr int kMargin = 4;             // around a grid card, where its ring lies
constexpr int kTextBlock = 4 + 16 + 2 + 14 + 6;
constexpr int kRowHeight = 8 + 32 + 8;

QFont uiFont(double points, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor ringColour(LibraryCardRing ring) {
    switch (ring) {
    case LibraryCardRing::pointed: return palette::separatorLine();
    case LibraryCardRing::selected: return palette::selectionTint();
    case LibraryCardRing::target: return palette::withOpacity(palette::selectionTint(), 0.7);
    case LibraryCardRing::alert: return palette::alertInk();
    case LibraryCardRing::none: break;
    }
    return Qt::transparent;
}

std::vector<std::filesystem::path> localFiles(const QMimeData* data) {
    std::vector<std::filesystem::path> files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
    return files;
}

}  // namespace

QString glyphText(const std::string& glyph) {
    static const std::map<std::string, QString> stand_ins{
        {"film", "\u25B6"},          {"movieclapper", "\u25B6"}, {"speaker.wave.2", "\u266A"},
        {"waveform", "\u266A"},      {"photo.artframe", "\u25A3"}, {"photo", "\u25A3"},
        {"textformat", "T"},         {"scribble.variable", "\u223F"}, {"film.stack", "\u2261"},
        {"folder", "\u25AD"},        {"folder.fill", "\u25AC"},   {"checkmark", "\u2713"},
        {"exclamationmark.triangle.fill", "\u26A0"}, {"exclamationmark.circle.fill", "!"},
        {"checkmark.circle.fill", "\u2713"}, {"plus", "+"}, {"magnifyingglass", "\u2315"},
        {"chevron.right", "\u203A"}, {"chevron.down", "\u2304"}, {"xmark.circle.fill", "\u2715"},
        {"arrow.left.arrow.right", "\u21C4"}, {"list.bullet", "\u2630"}, {"square.grid.2x2", "\u229E"},
        {"rectangle.split.1x2", "\u2B12"}, {"line.3.horizontal.decrease", "\u2261"},
        {"line.3.horizontal.decrease.circle.fill", "\u29BF"}, {"photo.on.rectangle.angled", "\u25A8"}};
    auto found = stand_ins.find(glyph);
    return found == stand_ins.end() ? QString("\u2022") : found->second;
}

LibraryCard::LibraryCard(CardContent content, QWidget* parent) : QWidget(parent), content_(std::move(content)) {
    setObjectName(QString::fromStdString("tile:" + content_.tileId));
    setAccessibleName(QString::fromStdString(content_.name));
    setMouseTracking(true);
    setAcceptDrops(static_cast<bool>(content_.onDropFiles || content_.onDropText));
    setAttribute(Qt::WA_Hover);
    syncRenaming();
}

int LibraryCard::heightFor(Presentation presentation, int width) {
    if (presentation == Presentation::list) return kRowHeight;
    const int inner = std::max(width - 2 * kMargin, 0);
    return 2 * kMargin + inner * 9 / 16 + kTextBlock;
}

CardLook LibraryCard::currentLook() const { return content_.look ? content_.look(hovering_) : CardLook{}; }

QRectF LibraryCard::pictureRect() const {
    if (content_.presentation == Presentation::list) return QRectF(8, 8, 512.0 / 9.0, 32);
    const double inner = width() - 2 * kMargin;
    return QRectF(kMargin, kMargin, inner, inner * 9 / 16);
}

QRectF LibraryCard::titleRect() const {
    if (content_.presentation == Presentation::list) {
        const double left = 8 + 512.0 / 9.0 + 8;
        return QRectF(left, 8, std::max(width() - left - 8, 0.0), 16);
    }
    const QRectF picture = pictureRect();
    return QRectF(kMargin + 6, picture.bottom() + 4, std::max(width() - 2 * kMargin - 12.0, 0.0), 16);
}

void LibraryCard::syncRenaming() {
    const bool renaming = content_.isRenaming && content_.isRenaming();
    if (renaming && !renameField_) {
        renameField_ = new QLineEdit(QString::fromStdString(content_.name), this);
        renameField_->setObjectName("renameField");
        renameField_->setPlaceholderText(QString::fromStdString(content_.placeholder));
        renameField_->setFont(uiFont(11.5, QFont::Medium));
        renameField_->setGeometry(titleRect().toRect().adjusted(-2, -2, 2, 2));
        renameField_->selectAll();
        renameField_->show();
        renameField_->setFocus();
        connect(renameField_, &QLineEdit::returnPressed, this, [this] { finishRename(true); });
        connect(renameField_, &QLineEdit::editingFinished, this, [this] { finishRename(true); });
        renameField_->installEventFilter(this);
    } else if (!renaming && renameField_) {
        renameField_->blockSignals(true);
        renameField_->deleteLater();
        renameField_ = nullptr;
    }
}

void LibraryCard::finishRename(bool commit) {
    if (!renameField_) return;
    QLineEdit* field = renameField_;
    renameField_ = nullptr;
    field->blockSignals(true);
    field->deleteLater();
    // The field's text without surrounding spaces and tabs; only a new, non-empty name commits.
    std::string name = field->text().toStdString();
    const auto first = name.find_first_not_of(" \t");
    name = first == std::string::npos ? std::string() : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (commit && !name.empty() && name != content_.name && content_.onCommitRename) {
        content_.onCommitRename(name);
    } else if (content_.setRenaming) {
        content_.setRenaming(false);
        if (content_.onCancelRename) content_.onCancelRename();
    }
    update();
}

bool LibraryCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == renameField_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        finishRename(false);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void LibraryCard::resizeEvent(QResizeEvent*) {
    if (renameField_) renameField_->setGeometry(titleRect().toRect().adjusted(-2, -2, 2, 2));
}

void LibraryCard::paintEvent(QPaintEvent*) {
    const CardLook look = currentLook();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(look.opacity);
    const bool list = content_.presentation == Presentation::list;
    const LibraryTileFacts& facts = look.facts;
    const QRectF picture = pictureRect();

    if (list) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        const bool marked = look.ring == LibraryCardRing::selected || look.ring == LibraryCardRing::target;
        if (marked) p.fillPath(shape, palette::withOpacity(palette::selectionTint(), 0.1));
        else if (hovering_) p.fillPath(shape, palette::hoverFill());
        QColor border = look.ring == LibraryCardRing::none ? (hovering_ ? palette::separatorLine() : QColor(Qt::transparent))
                                                           : ringColour(look.ring);
        p.setPen(QPen(border, 1));
        p.drawPath(shape);
    } else {
        const double lift = hovering_ ? -1 : 0;
        p.translate(0, lift);
        QPainterPath card;
        card.addRoundedRect(QRectF(rect()).adjusted(kMargin, kMargin, -kMargin, -kMargin), 6, 6);
        if (hovering_) {
            p.fillPath(card, palette::hoverFill());
            p.setPen(QPen(palette::hoverStroke(), 1));
            p.drawPath(card);
        }
        p.translate(0, -lift);
        if (look.ring != LibraryCardRing::none) {
            const double width = look.ring == LibraryCardRing::pointed ? 1 : 2;
            p.setPen(QPen(ringColour(look.ring), width));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(width / 2, width / 2, -width / 2, -width / 2), 10, 10);
        }
    }

    // Picture, clipped to its rounded box.
    {
        p.save();
        QPainterPath clip;
        clip.addRoundedRect(picture, list ? 4 : 6, list ? 4 : 6);
        p.setClipPath(clip);
        if (content_.picture) content_.picture(p, picture);
        const std::optional<QColor> bar = look.isOpenTimeline ? std::optional(palette::selectionTint()) : look.usedTint;
        if (bar) {
            const QRectF capsule = list ? QRectF(picture.left(), picture.bottom() - 2, picture.width(), 2)
                                        : QRectF(picture.left() + 6, picture.bottom() - 2, picture.width() - 12, 2);
            p.setPen(Qt::NoPen);
            p.setBrush(*bar);
            p.drawRoundedRect(capsule, 1, 1);
        }
        p.restore();
    }

    // Title.
    const QRectF title = titleRect();
    if (!renameField_) {
        p.setFont(uiFont(list ? 12 : 11.5, QFont::Medium));
        p.setPen(palette::primaryInk());
        const QString elided = p.fontMetrics().elidedText(QString::fromStdString(content_.name), Qt::ElideMiddle,
                                                          int(title.width()));
        p.drawText(title, Qt::AlignLeft | Qt::AlignVCenter, elided);
    }

    // Facts line.
    QRectF line(title.left(), title.bottom() + 2, title.width(), 14);
    const bool alert = facts.alert.has_value();
    p.setFont(uiFont(list ? 10.5 : 9.5, QFont::Medium));
    p.setPen(alert ? palette::alertInk() : facts.tint);
    p.drawText(QRectF(line.left(), line.top(), 12, line.height()), Qt::AlignCenter,
               glyphText(alert ? facts.alertGlyph : facts.glyph));
    double x = line.left() + 16;
    std::string word = alert ? *facts.alert : (list && facts.status ? *facts.status : facts.kind);
    p.setPen(alert ? palette::alertInk() : (list ? palette::mutedInk() : palette::secondaryInk()));
    const QString wordText = QString::fromStdString(word);
    p.drawText(QRectF(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter, wordText);
    x += p.fontMetrics().horizontalAdvance(wordText) + (list ? 6 : 4);
    p.setPen(palette::secondaryInk());
    if (facts.detail) {
        const Qt::Alignment align = list ? Qt::AlignLeft : Qt::AlignRight;
        const QString detail = QString::fromStdString(*facts.detail);
        p.drawText(QRectF(x, line.top(), std::max(line.right() - x, 0.0), line.height()), align | Qt::AlignVCenter, detail);
        x += p.fontMetrics().horizontalAdvance(detail) + 6;
    }
    if (list && facts.dimensions && facts.dimensions != facts.detail)
        p.drawText(QRectF(x, line.top(), std::max(line.right() - x, 0.0), line.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   QString::fromStdString(*facts.dimensions));
}

void LibraryCard::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void LibraryCard::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void LibraryCard::mousePressEvent(QMouseEvent* event) {
    if (currentLook().opacity < 1 || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    pressed_ = true;
    pressAt_ = event->position().toPoint();
    event->accept();
}

void LibraryCard::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - pressAt_).manhattanLength() >= QApplication::startDragDistance()) {
        pressed_ = false;
        startDrag();
    }
}

void LibraryCard::mouseReleaseEvent(QMouseEvent* event) {
    if (!pressed_) return;
    pressed_ = false;
    if (content_.onClick) content_.onClick(event->modifiers(), 1);
}

void LibraryCard::mouseDoubleClickEvent(QMouseEvent* event) {
    if (currentLook().opacity < 1) return;
    if (content_.renamesOnTitleDoubleClick && titleRect().contains(event->position()) && content_.setRenaming) {
        content_.setRenaming(true);
        return;
    }
    if (content_.onClick) content_.onClick(event->modifiers(), 2);
}

void LibraryCard::contextMenuAt(const QPoint& at) {
    if (!content_.fillMenu || currentLook().opacity < 1) return;
    QMenu menu(this);
    content_.fillMenu(menu);
    if (!menu.isEmpty()) menu.exec(mapToGlobal(at));
}

void LibraryCard::contextMenuEvent(QContextMenuEvent* event) { contextMenuAt(event->pos()); }

void LibraryCard::startDrag() {
    if (!content_.dragText) return;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(content_.dragText()));
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    QPixmap chip(grab());
    drag->setPixmap(chip.scaledToWidth(std::min(chip.width(), 120), Qt::SmoothTransformation));
    drag->exec(Qt::MoveAction | Qt::CopyAction, Qt::MoveAction);
}

void LibraryCard::dragEnterEvent(QDragEnterEvent* event) {
    const bool files = !localFiles(event->mimeData()).empty() && content_.onDropFiles;
    const bool text = event->mimeData()->hasText() && content_.onDropText;
    if (!files && !text) return;
    event->acceptProposedAction();
    if (content_.onDropHover) content_.onDropHover(true);
}

void LibraryCard::dragLeaveEvent(QDragLeaveEvent*) {
    if (content_.onDropHover) content_.onDropHover(false);
}

void LibraryCard::dropEvent(QDropEvent* event) {
    // Copies of what the drop carries: handling it may rebuild the grid, this tile included.
    const auto files = localFiles(event->mimeData());
    const std::string text = event->mimeData()->hasText() ? event->mimeData()->text().toStdString() : std::string();
    auto onFiles = content_.onDropFiles;
    auto onText = content_.onDropText;
    auto onHover = content_.onDropHover;
    event->acceptProposedAction();
    if (onHover) onHover(false);
    if (!files.empty() && onFiles) onFiles(files);
    else if (!text.empty() && onText) onText(text);
}

}  // namespace klavora::editor::libraryui
