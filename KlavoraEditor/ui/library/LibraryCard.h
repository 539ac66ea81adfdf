#pragma once
// One library tile as a widget: the grid card (picture, title, facts line, ring, hover lift) or,
// in the list presentation, the row (small picture, title over facts, ring as fill and border).
// The caller supplies what it shows and what clicks, renames, drags and drops do; the card keeps
// only its hover state and its rename field.

#include "KlavoraEditor/ui/library/LibraryBrowserState.h"
#include "KlavoraEditor/ui/library/LibraryTileFacts.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QLineEdit;
class QMenu;

namespace klavora::editor::libraryui {

// Symbols are named as the design names them; the card draws a small stand-in for each.
QString glyphText(const std::string& glyph);

struct CardLook {
    LibraryTileFacts facts;
    LibraryCardRing ring = LibraryCardRing::none;
    std::optional<QColor> usedTint;
    bool isOpenTimeline = false;
    double opacity = 1;  // below 1 the tile also ignores clicks
    std::string accessibilityValue;
};

struct CardContent {
    std::string tileId;
    std::string name;
    std::string placeholder;
    Presentation presentation = Presentation::grid;
    std::function<CardLook(bool hovering)> look;
    std::function<void(QPainter&, const QRectF&)> picture;
    std::function<void(Qt::KeyboardModifiers, int clickCount)> onClick;
    // A double click on the title starts a rename where one is offered.
    bool renamesOnTitleDoubleClick = false;
    std::function<bool()> isRenaming;
    std::function<void(bool)> setRenaming;
    std::function<void(const std::string&)> onCommitRename;
    std::function<void()> onCancelRename;
    std::function<void(QMenu&)> fillMenu;
    std::function<std::string()> dragText;
    // Drops of files and library items onto the tile (folders only).
    std::function<void(const std::vector<std::filesystem::path>&)> onDropFiles;
    std::function<void(const std::string&)> onDropText;
    std::function<void(bool)> onDropHover;
};

class LibraryCard : public QWidget {
public:
    LibraryCard(CardContent content, QWidget* parent);

    const CardContent& content() const { return content_; }
    // The height the card takes at a width.
    static int heightFor(Presentation presentation, int width);
    // The rename field while one is shown.
    QLineEdit* renameField() const { return renameField_; }
    void syncRenaming();
    CardLook currentLook() const;
    // Delivered by the grid as the application delivers clicks (tests reach it the same way).
    void contextMenuAt(const QPoint& at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QRectF pictureRect() const;
    QRectF titleRect() const;
    void finishRename(bool commit);
    void startDrag();

    CardContent content_;
    bool hovering_ = false;
    QPoint pressAt_;
    bool pressed_ = false;
    QLineEdit* renameField_ = nullptr;
};

}  // namespace klavora::editor::libraryui
