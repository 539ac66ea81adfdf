#include "KlavoraEditor/ui/library/LibraryBrowser.h"

#include "KlavoraEditor/ui/library/LibraryCard.h"
#include "KlavoraEditor/ui/library/LibraryPalette.h"
#include "KlavoraEditor/ui/library/LibraryTileCanvas.h"
#include "KlavoraEditor/ui/library/LibraryTileFacts.h"
#include "KlavoraEditor/ui/library/LibraryTransfers.h"

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace klavora::editor::libraryui {
namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

QFont uiFont(double points, QFont::Weight weight = QFont::Normal) {
    QFont font = QApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

void setInk(QWidget* widget, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(QPalette::WindowText, colour);
    colours.setColor(QPalette::ButtonText, colour);
    colours.setColor(QPalette::Text, colour);
    widget->setPalette(colours);
}

void setFill(QWidget* widget, const QColor& colour) {
    widget->setAutoFillBackground(true);
    QPalette colours = widget->palette();
    colours.setColor(QPalette::Window, colour);
    widget->setPalette(colours);
}

const char* styleTitle(BrowseStyle style) {
    switch (style) {
    case BrowseStyle::folder: return "Folders";
    case BrowseStyle::flat: return "Flat";
    case BrowseStyle::grouped: return "Grouped";
    }
    return "Flat";
}

const char* styleGlyph(BrowseStyle style) {
    switch (style) {
    case BrowseStyle::folder: return "folder";
    case BrowseStyle::flat: return "square.grid.2x2";
    case BrowseStyle::grouped: return "rectangle.split.1x2";
    }
    return "square.grid.2x2";
}

std::vector<std::string> folderIds(const EditorSession& session) {
    std::vector<std::string> ids;
    for (const LibraryFolder& folder : session.libraryFolders()) ids.push_back(folder.id);
    return ids;
}

// A crumb of the folder trail: a flat button that also takes files and library items dropped on it.
class CrumbButton : public QToolButton {
public:
    explicit CrumbButton(QWidget* parent) : QToolButton(parent) {
        setAcceptDrops(true);
        setAutoRaise(true);
        setFocusPolicy(Qt::NoFocus);
    }
    std::function<void(const std::vector<std::filesystem::path>&)> onDropFiles;
    std::function<void(const std::string&)> onDropText;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override {
        if (event->mimeData()->hasUrls() || event->mimeData()->hasText()) event->acceptProposedAction();
    }
    void dropEvent(QDropEvent* event) override {
        std::vector<std::filesystem::path> files;
        for (const QUrl& url : event->mimeData()->urls())
            if (url.isLocalFile()) files.emplace_back(url.toLocalFile().toStdString());
        const std::string text = event->mimeData()->hasText() ? event->mimeData()->text().toStdString() : "";
        event->acceptProposedAction();
        auto filesDone = onDropFiles;
        auto textDone = onDropText;
        if (!files.empty() && filesDone) filesDone(files);
        else if (!text.empty() && textDone) textDone(text);
    }
};

// The toast card: a click dismisses it.
class ToastCard : public QLabel {
public:
    explicit ToastCard(QWidget* parent) : QLabel(parent) {
        setObjectName("libraryToast");
        setWordWrap(true);
        setMargin(8);
        setFont(uiFont(12, QFont::Medium));
        setAutoFillBackground(true);
        hide();
    }
    std::function<void()> onTap;

protected:
    void mousePressEvent(QMouseEvent*) override {
        if (onTap) onTap();
    }
};

}  // namespace

LibraryBrowser::LibraryBrowser(EditorSession& session, LibraryServices services, bool remembersPresentation,
                               QWidget* parent)
    : QWidget(parent), session_(session), sessionAlive_(session.lifetime()), services_(std::move(services)),
      remembersPresentation_(remembersPresentation), state_(session) {
    setObjectName("LibraryBrowser");
    setFocusPolicy(Qt::ClickFocus);
    if (remembersPresentation_) state_.presentation = storedLibraryPresentation(session_.userDefaults());
    lastFolderIds_ = folderIds(session_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildHeader(column);
    buildBanner(column);
    buildContent(column);
    buildStatusLine(column);

    observer_ = session_.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase == ObservationRegistry::Phase::didChange) observe(property);
    });
    // What is handled when the panel is first shown: a pending rename request, and the root published.
    session_.mediaPanelCurrentFolderId.set(state_.currentFolderId);
    handleRenameRequest();
    refresh();
}

LibraryBrowser::~LibraryBrowser() {
    if (!sessionAlive_.expired()) session_.observation.removeObserver(observer_);
}

// ---- Building the panel

void LibraryBrowser::buildHeader(QVBoxLayout* column) {
    header_ = new QWidget(this);
    header_->setObjectName("libraryHeader");
    setFill(header_, palette::plateOpaque());
    auto* stack = new QVBoxLayout(header_);
    stack->setContentsMargins(14, 6, 8, 6);
    stack->setSpacing(6);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(8);
    addButton_ = new QToolButton(header_);
    addButton_->setObjectName("libraryAddButton");
    addButton_->setText(glyphText("plus") + " Add");
    addButton_->setPopupMode(QToolButton::MenuButtonPopup);
    addButton_->setToolTip("Add media. The menu also holds Solid Color.");
    addButton_->setAccessibleName("Add media");
    auto* addMenu = new QMenu(addButton_);
    addMenu->addAction("Import Media\u2026", this, [this] { presentImportPanel(); });
    addMenu->addAction("Solid Color", this, [this] { EditorSession::raiseRequest(session_.mediaPanelShowColorsTabTick); });
    addButton_->setMenu(addMenu);
    connect(addButton_, &QToolButton::clicked, this, [this] { presentImportPanel(); });
    toolbar->addWidget(addButton_);

    compactImportButton_ = new QToolButton(header_);
    compactImportButton_->setObjectName("libraryCompactImportButton");
    compactImportButton_->setText(glyphText("plus"));
    compactImportButton_->setAutoRaise(true);
    compactImportButton_->setFixedSize(28, 28);
    compactImportButton_->setToolTip("Import");
    compactImportButton_->setAccessibleName("Import media");
    compactImportButton_->hide();
    connect(compactImportButton_, &QToolButton::clicked, this, [this] { presentImportPanel(); });
    toolbar->addWidget(compactImportButton_);

    searchField_ = new QLineEdit(header_);
    searchField_->setObjectName("librarySearchField");
    searchField_->setPlaceholderText("Search");
    searchField_->setFont(uiFont(11.5));
    searchField_->setMinimumWidth(76);
    searchField_->setFixedHeight(24);
    connect(searchField_, &QLineEdit::textEdited, this, [this](const QString& text) { setSearchQuery(text.toStdString()); });
    clearSearchButton_ = new QToolButton(searchField_);
    clearSearchButton_->setObjectName("libraryClearSearch");
    clearSearchButton_->setText(glyphText("xmark.circle.fill"));
    clearSearchButton_->setAutoRaise(true);
    clearSearchButton_->setFocusPolicy(Qt::NoFocus);
    clearSearchButton_->setToolTip("Clear search");
    clearSearchButton_->setAccessibleName("Clear media search");
    clearSearchButton_->hide();
    connect(clearSearchButton_, &QToolButton::clicked, this, [this] { setSearchQuery(""); });
    toolbar->addWidget(searchField_, 1);

    auto menuButton = [this](const char* name) {
        auto* button = new QToolButton(header_);
        button->setObjectName(name);
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setFixedSize(28, 28);
        button->setStyleSheet("QToolButton::menu-indicator { image: none; }");
        return button;
    };
    viewMenuButton_ = menuButton("libraryViewMenu");
    auto* viewMenu = new QMenu(viewMenuButton_);
    connect(viewMenu, &QMenu::aboutToShow, this, [this, viewMenu] {
        viewMenu->clear();
        fillViewMenu(*viewMenu);
    });
    viewMenuButton_->setMenu(viewMenu);
    filterMenuButton_ = menuButton("libraryFilterMenu");
    auto* filterMenu = new QMenu(filterMenuButton_);
    connect(filterMenu, &QMenu::aboutToShow, this, [this, filterMenu] {
        filterMenu->clear();
        fillFilterMenu(*filterMenu);
    });
    filterMenuButton_->setMenu(filterMenu);
    filterMenuButton_->setAccessibleName("Filter and sort media");
    auto* menus = new QHBoxLayout;
    menus->setSpacing(2);
    menus->addWidget(viewMenuButton_);
    menus->addWidget(filterMenuButton_);
    toolbar->addLayout(menus);
    stack->addLayout(toolbar);

    crumbRow_ = new QWidget(header_);
    crumbRow_->setObjectName("libraryCrumbRow");
    crumbRow_->setFixedHeight(24);
    auto* row = new QHBoxLayout(crumbRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    crumbs_ = new QHBoxLayout;
    crumbs_->setSpacing(4);
    row->addLayout(crumbs_, 1);
    row->addStretch(0);
    scanning_ = new QLabel("Scanning\u2026", crumbRow_);
    scanning_->setObjectName("libraryScanning");
    scanning_->setFont(uiFont(11.5));
    scanning_->setAccessibleName("Reading the imported folder");
    setInk(scanning_, palette::secondaryInk());
    row->addWidget(scanning_);
    stack->addWidget(crumbRow_);
    column->addWidget(header_);
}

void LibraryBrowser::buildBanner(QVBoxLayout* column) {
    swapBanner_ = new QWidget(this);
    swapBanner_->setObjectName("librarySwapBanner");
    auto* row = new QHBoxLayout(swapBanner_);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(6);
    swapIcon_ = new QLabel(glyphText("arrow.left.arrow.right"), swapBanner_);
    swapIcon_->setFont(uiFont(12.5, QFont::DemiBold));
    row->addWidget(swapIcon_);
    swapPrompt_ = new QLabel(swapBanner_);
    swapPrompt_->setObjectName("librarySwapPrompt");
    swapPrompt_->setFont(uiFont(12, QFont::Medium));
    setInk(swapPrompt_, palette::primaryInk());
    row->addWidget(swapPrompt_, 1);
    auto* cancel = new QPushButton("Cancel", swapBanner_);
    cancel->setObjectName("librarySwapCancel");
    cancel->setFlat(true);
    cancel->setFont(uiFont(11.5, QFont::Medium));
    connect(cancel, &QPushButton::clicked, this, [this] { session_.cancelMediaSwap(); });
    row->addWidget(cancel);
    swapBanner_->hide();
    column->addWidget(swapBanner_);
}

void LibraryBrowser::buildContent(QVBoxLayout* column) {
    contentArea_ = new LibraryContentArea(this);
    contentArea_->onDropFiles = [this](const std::vector<std::filesystem::path>& files) {
        importFiles(files, state_.currentFolderId, session_);
    };
    auto* stack = new QVBoxLayout(contentArea_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    emptyView_ = new QWidget(contentArea_);
    emptyView_->setObjectName("libraryEmptyView");
    auto* empty = new QVBoxLayout(emptyView_);
    empty->setSpacing(14);
    empty->addStretch(1);
    auto* symbol = new QLabel(glyphText("photo.on.rectangle.angled"), emptyView_);
    symbol->setFont(uiFont(32, QFont::Light));
    symbol->setAlignment(Qt::AlignCenter);
    setInk(symbol, palette::secondaryInk());
    empty->addWidget(symbol);
    auto* title = new QLabel("Nothing in here yet", emptyView_);
    QFont titleFont = uiFont(22, QFont::DemiBold);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.55);
    title->setFont(titleFont);
    title->setAlignment(Qt::AlignCenter);
    setInk(title, palette::primaryInk());
    auto* subtitle = new QLabel("Drop files here, or bring them in from disk", emptyView_);
    subtitle->setFont(uiFont(12));
    subtitle->setAlignment(Qt::AlignCenter);
    setInk(subtitle, palette::secondaryInk());
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(title);
    texts->addWidget(subtitle);
    empty->addLayout(texts);
    auto* importButton = new QPushButton(glyphText("plus") + " Import Media", emptyView_);
    importButton->setObjectName("libraryEmptyImportButton");
    importButton->setFont(uiFont(12, QFont::Medium));
    importButton->setToolTip("Import Media (\u2318I)");
    importButton->setAccessibleDescription("Import Media (\u2318I)");
    connect(importButton, &QPushButton::clicked, this, [this] { presentImportPanel(); });
    empty->addWidget(importButton, 0, Qt::AlignHCenter);
    empty->addStretch(1);
    stack->addWidget(emptyView_);

    scrollArea_ = new QScrollArea(contentArea_);
    scrollArea_->setObjectName("libraryScrollArea");
    scrollArea_->setFrameShape(QFrame::NoFrame);
    scrollArea_->setWidgetResizable(false);
    scrollArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    canvas_ = new LibraryTileCanvas(scrollArea_);
    canvas_->setMetricsSource([this](double width) {
        return layoutMetrics(width, state_.presentation, state_.thumbnailSize);
    });
    canvas_->onEmptyClick = [this] {
        for (auto* selection : {&session_.selectedMediaAssetIds, &session_.selectedFolderIds, &session_.selectedTimelineIds})
            if (!(*selection)().empty()) selection->set({});
    };
    canvas_->onBandChanged = [this](const QRect& band, bool extend) {
        // The selection when the band started stays selected when the band extends it.
        if (!bandSeed_)
            bandSeed_ = extend ? BandSeed{session_.selectedMediaAssetIds(), session_.selectedFolderIds(),
                                          session_.selectedTimelineIds()}
                               : BandSeed{};
        BandSeed hit = *bandSeed_;
        for (const auto& [id, frame] : canvas_->tileFrames()) {
            if (!frame.intersects(band)) continue;
            auto [itemId, kind] = EditorSession::parseMediaPanelItemId(id);
            if (kind == LibraryItemKind::folder) hit.folders.insert(itemId);
            else if (kind == LibraryItemKind::timeline) hit.timelines.insert(itemId);
            else hit.assets.insert(itemId);
        }
        session_.selectedMediaAssetIds.set(std::move(hit.assets));
        session_.selectedFolderIds.set(std::move(hit.folders));
        session_.selectedTimelineIds.set(std::move(hit.timelines));
    };
    canvas_->onBandEnded = [this] { bandSeed_.reset(); };
    scrollArea_->setWidget(canvas_);
    stack->addWidget(scrollArea_, 1);

    auto* toast = new ToastCard(contentArea_);
    toast->onTap = [this] { session_.dismissMediaPanelToast(); };
    toastLabel_ = toast;
    toastTimer_ = new QTimer(this);
    toastTimer_->setSingleShot(true);
    toastTimer_->setInterval(4000);
    connect(toastTimer_, &QTimer::timeout, this, [this] { session_.dismissMediaPanelToast(); });
    column->addWidget(contentArea_, 1);
}

void LibraryBrowser::buildStatusLine(QVBoxLayout* column) {
    statusLine_ = new QWidget(this);
    statusLine_->setObjectName("libraryStatusLine");
    setFill(statusLine_, palette::plateOpaque());
    auto* row = new QHBoxLayout(statusLine_);
    row->setContentsMargins(14, 4, 14, 4);
    row->setSpacing(4);
    statusCount_ = new QLabel(statusLine_);
    statusCount_->setObjectName("librarySelectionCount");
    statusCount_->setFont(uiFont(10.5));
    setInk(statusCount_, palette::mutedInk());
    statusDuration_ = new QLabel(statusLine_);
    statusDuration_->setObjectName("librarySelectionDuration");
    statusDuration_->setFont(uiFont(10.5));
    setInk(statusDuration_, palette::secondaryInk());
    row->addWidget(statusCount_);
    row->addWidget(statusDuration_);
    row->addStretch(1);
    statusLine_->hide();
    column->addWidget(statusLine_);
}

// ---- Following the session

void LibraryBrowser::observe(std::string_view property) {
    // Requests are carried out after the announcement, never inside the change that made it.
    if (property == "mediaPanelImportRequestTick") {
        QTimer::singleShot(0, this, [this] { presentImportPanel(); });
    } else if (property == "mediaPanelPasteRequestTick") {
        QTimer::singleShot(0, this, [this] {
            if (services_.pasteboard) pasteIntoLibrary(*services_.pasteboard, state_.currentFolderId, session_);
        });
    } else if (property == "mediaPanelRevealAssetId") {
        QTimer::singleShot(0, this, [this] {
            if (auto id = session_.mediaPanelRevealAssetId()) {
                state_.revealAsset(*id);
                session_.mediaPanelRevealAssetId.set(std::nullopt);
                refresh();
            }
        });
    } else if (property == "mediaPanelOpenFolderId") {
        QTimer::singleShot(0, this, [this] {
            if (auto id = session_.mediaPanelOpenFolderId()) {
                enterFolder(*id);
                session_.mediaPanelOpenFolderId.set(std::nullopt);
            }
        });
    } else if (property == "mediaPanelRenameFolderId") {
        QTimer::singleShot(0, this, [this] { handleRenameRequest(); });
    } else if (property == "libraryScrollTarget") {
        QTimer::singleShot(0, this, [this] { followScrollTarget(); });
    } else if (property == "mediaPanelToast") {
        QTimer::singleShot(0, this, [this] { refreshToast(); });
    } else if (property == "mediaManifest" || property == "mediaAssets" || property == "timelines" ||
               property == "activeTimelineId" || property == "mediaImportScanning" || property == "pendingSwapClipId") {
        scheduleRefresh();
    } else if (property == "selectedMediaAssetIds" || property == "selectedFolderIds" ||
               property == "selectedTimelineIds" || property == "unreadableMediaRefs") {
        scheduleRepaint();
    }
}

void LibraryBrowser::scheduleRefresh() {
    if (refreshPending_) return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, [this] {
        if (refreshPending_) refresh();
    });
}

void LibraryBrowser::scheduleRepaint() {
    if (repaintPending_) return;
    repaintPending_ = true;
    QTimer::singleShot(0, this, [this] {
        repaintPending_ = false;
        for (LibraryCard* card : canvas_->tiles()) card->update();
        refreshStatusLine();
    });
}

void LibraryBrowser::handleRenameRequest() {
    if (auto id = session_.mediaPanelRenameFolderId()) {
        state_.revealFolderForRename(*id);
        session_.mediaPanelRenameFolderId.set(std::nullopt);
        refresh();
    }
}

void LibraryBrowser::refresh() {
    refreshPending_ = false;
    if (auto ids = folderIds(session_); ids != lastFolderIds_) {
        lastFolderIds_ = std::move(ids);
        state_.reconcileFolderState();
    }
    session_.mediaPanelCurrentFolderId.set(state_.currentFolderId);
    refreshHeader();
    refreshBanner();
    rebuildTiles();
    refreshToast();
    refreshStatusLine();
    followScrollTarget();
}

void LibraryBrowser::refreshHeader() {
    const bool compact = width() > 0 && width() < 300;
    addButton_->setVisible(!compact);
    compactImportButton_->setVisible(compact);
    if (searchField_->text().toStdString() != state_.searchQuery) searchField_->setText(q(state_.searchQuery));
    clearSearchButton_->setVisible(!state_.searchQuery.empty());
    clearSearchButton_->setGeometry(searchField_->width() - 22, 2, 20, 20);

    const bool list = state_.presentation == Presentation::list;
    viewMenuButton_->setText(glyphText(list ? "list.bullet" : styleGlyph(state_.browseStyle)));
    const QString description = q(mediaViewDescription(list, styleTitle(state_.browseStyle)));
    viewMenuButton_->setToolTip(description);
    viewMenuButton_->setAccessibleName(description);
    const bool filtering = !state_.typeFilter.empty();
    filterMenuButton_->setText(glyphText(filtering ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease"));
    filterMenuButton_->setToolTip(filtering ? "Filter and sort media, filters active" : "Filter and sort media");
    filterMenuButton_->setAccessibleDescription(filtering ? "Filters active" : "Showing all media");
    setInk(filterMenuButton_, filtering ? palette::accentInk() : palette::secondaryInk());

    const bool scanning = session_.mediaImportScanning();
    crumbRow_->setVisible(state_.browseStyle == BrowseStyle::folder || scanning);
    scanning_->setVisible(scanning);
    while (QLayoutItem* item = crumbs_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (state_.browseStyle != BrowseStyle::folder) {
        auto* name = new QLabel(styleTitle(state_.browseStyle) == std::string("Flat") ? "Flat" : "Grouped", crumbRow_);
        name->setFont(uiFont(11.5, QFont::DemiBold));
        setInk(name, palette::primaryInk());
        crumbs_->addWidget(name);
        crumbs_->addStretch(1);
        return;
    }
    const auto entries = state_.crumbEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const bool last = i + 1 == entries.size();
        if (i > 0) {
            auto* chevron = new QLabel(glyphText("chevron.right"), crumbRow_);
            setInk(chevron, palette::faintInk());
            crumbs_->addWidget(chevron);
        }
        auto* crumb = new CrumbButton(crumbRow_);
        crumb->setObjectName(q("crumb:" + entries[i].identity()));
        crumb->setText(q(entries[i].name));
        crumb->setFont(uiFont(11.5, last ? QFont::DemiBold : QFont::Normal));
        setInk(crumb, last ? palette::primaryInk() : palette::secondaryInk());
        const auto folderId = entries[i].folderId;
        if (!last) connect(crumb, &QToolButton::clicked, this, [this, folderId] { goToFolder(folderId); });
        crumb->onDropFiles = [this, folderId](const std::vector<std::filesystem::path>& files) {
            importDroppedFilesEach(files, folderId, session_);
        };
        crumb->onDropText = [this, folderId](const std::string& text) { applyDroppedPayload(text, folderId, session_); };
        crumbs_->addWidget(crumb);
    }
    crumbs_->addStretch(1);
}

void LibraryBrowser::refreshBanner() {
    const bool waiting = session_.pendingSwapClipId().has_value();
    swapBanner_->setVisible(waiting);
    if (!waiting) return;
    QColor tint = palette::videoTint();
    if (const auto clip = session_.pendingSwapClip()) {
        switch (clip->mediaType) {
        case MediaKind::audio: tint = palette::audioTint(); break;
        case MediaKind::image: tint = palette::imageTint(); break;
        case MediaKind::text: tint = palette::textTint(); break;
        case MediaKind::sequence: tint = palette::selectionTint(); break;
        default: break;
        }
    }
    setFill(swapBanner_, palette::withOpacity(tint, 0.1));
    setInk(swapIcon_, tint);
    swapBanner_->setProperty("tint", tint);
    const std::string name = session_.pendingSwapClipMediaName().value_or("clip");
    swapPrompt_->setText(q("Choose what should stand in for \"" + name + "\""));
}

void LibraryBrowser::refreshToast() {
    const auto& toast = session_.mediaPanelToast;
    if (!toast) {
        toastLabel_->hide();
        toastTimer_->stop();
        shownToast_.reset();
        return;
    }
    const bool success = toast->kind == LibraryToast::Kind::info;
    const QString icon = glyphText(success ? "checkmark.circle.fill" : "exclamationmark.triangle.fill");
    toastLabel_->setText(icon + "  " + q(toast->message));
    QPalette colours = toastLabel_->palette();
    colours.setColor(QPalette::Window, palette::toastFill());
    colours.setColor(QPalette::WindowText, palette::primaryInk());
    toastLabel_->setPalette(colours);
    const int width = std::max(contentArea_->width() - 32, 80);
    toastLabel_->setFixedWidth(width);
    toastLabel_->adjustSize();
    toastLabel_->move(16, std::max(contentArea_->height() - toastLabel_->height() - 16, 0));
    toastLabel_->show();
    toastLabel_->raise();
    // A new toast waits its own four seconds.
    if (shownToast_ != toast) {
        shownToast_ = toast;
        toastTimer_->start();
    }
}

void LibraryBrowser::refreshStatusLine() {
    const auto selected = state_.selectedLibraryAssets();
    statusLine_->setVisible(!selected.empty());
    if (selected.empty()) return;
    double seconds = 0;
    for (const auto& asset : selected) seconds += asset->durationSeconds;
    statusCount_->setText(q(selectionCountText(selected.size(), session_.libraryAssets().size())));
    const auto duration = selectionDurationText(seconds);
    statusDuration_->setVisible(duration.has_value());
    statusDuration_->setText(q(duration.value_or("")));
}

void LibraryBrowser::rebuildTiles() {
    const bool empty = state_.libraryIsEmpty();
    emptyView_->setVisible(empty);
    scrollArea_->setVisible(!empty);
    canvas_->setPresentation(state_.presentation);
    std::vector<TileRun> runs;
    QWidget* banner = nullptr;
    const auto used = state_.usedMediaIds();
    auto cards = [&](const std::vector<BrowserTile>& tiles) {
        std::vector<LibraryCard*> made;
        for (const BrowserTile& tile : tiles) made.push_back(static_cast<LibraryCard*>(makeTile(tile, used)));
        return made;
    };
    bool grouped = false;
    if (empty) {
        // Nothing to lay out.
    } else if (state_.showsSearchResults()) {
        const auto results = state_.searchResultTiles();
        auto* label = new QLabel(canvas_);
        label->setObjectName("librarySearchHeader");
        if (results.empty()) {
            label->setText(q("Nothing matches \u201C" + state_.trimmedSearch() + "\u201D"));
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            label->setContentsMargins(0, 14, 0, 0);
            setInk(label, palette::secondaryInk());
        } else {
            label->setText(glyphText("magnifyingglass") + q("  Results  " + std::to_string(results.size())));
            label->setContentsMargins(14, 6, 14, 6);
            setInk(label, palette::mutedInk());
        }
        label->setFont(uiFont(11.5, QFont::DemiBold));
        banner = label;
        runs.push_back(TileRun{nullptr, nullptr, cards(results)});
    } else if (state_.browseStyle == BrowseStyle::grouped) {
        grouped = true;
        for (const GroupSection& section : state_.groupedSections()) {
            TileRun run;
            run.header = makeSectionHeader(section);
            if (!state_.foldedGroupKeys.count(section.key)) {
                if (section.tiles.empty()) {
                    auto* nothing = new QLabel("Nothing inside", canvas_);
                    setInk(nothing, palette::faintInk());
                    run.placeholder = nothing;
                } else {
                    run.tiles = cards(section.tiles);
                }
            }
            runs.push_back(std::move(run));
        }
    } else {
        const auto tiles = state_.browseStyle == BrowseStyle::folder ? state_.folderStyleTiles() : state_.flatStyleTiles();
        runs.push_back(TileRun{nullptr, nullptr, cards(tiles)});
    }
    for (TileRun& run : runs) {
        if (run.header) run.header->setParent(canvas_);
        if (run.placeholder) run.placeholder->setParent(canvas_);
    }
    canvas_->setRuns(std::move(runs), grouped, banner);
    canvas_->relayout(scrollArea_->viewport()->width());
    publishOrder();
}

void LibraryBrowser::publishOrder() {
    auto ids = shownTileIds();
    if (session_.mediaPanelOrderedItemIds() != ids) session_.mediaPanelOrderedItemIds.set(std::move(ids));
    const int64_t columns = std::max(canvas_->metrics().columns, 1);
    if (session_.mediaPanelColumnCount() != columns) session_.mediaPanelColumnCount.set(columns);
}

void LibraryBrowser::followScrollTarget() {
    const auto target = session_.libraryScrollTarget();
    if (!target) return;
    if (LibraryCard* card = tile(*target)) {
        scrollArea_->ensureWidgetVisible(card, 0, std::max((scrollArea_->viewport()->height() - card->height()) / 2, 0));
        session_.libraryScrollTarget.set(std::nullopt);
    }
}

void LibraryBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    refreshHeader();
    canvas_->relayout(scrollArea_->viewport()->width());
    publishOrder();
    refreshToast();
}

void LibraryBrowser::storePresentation() {
    if (remembersPresentation_)
        session_.userDefaults().setValue(kPresentationKey, presentationRawValue(state_.presentation));
}

// ---- Actions

void LibraryBrowser::presentImportPanel() {
    if (!services_.chooseImportFiles) return;
    QPointer<LibraryBrowser> self(this);
    services_.chooseImportFiles(this, [self](std::vector<std::filesystem::path> files) {
        // The folder shown when the panel closes is where the files go.
        if (self) importFiles(files, self->state_.currentFolderId, self->session_);
    });
}

void LibraryBrowser::setPresentation(Presentation presentation) {
    if (state_.presentation == presentation) return;
    state_.presentation = presentation;
    storePresentation();
    refresh();
}

void LibraryBrowser::setSearchQuery(const std::string& query) {
    state_.searchQuery = query;
    refresh();
}

void LibraryBrowser::stepOut() {
    state_.stepOut();
    refresh();
}

void LibraryBrowser::enterFolder(const std::string& folderId) {
    state_.enterFolder(folderId);
    refresh();
}

void LibraryBrowser::goToFolder(const std::optional<std::string>& folderId) {
    state_.goToFolder(folderId);
    refresh();
}

void LibraryBrowser::cancelSwapOnExit() {
    if (session_.pendingSwapClipId()) session_.cancelMediaSwap();
}

void LibraryBrowser::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Up && (event->modifiers() & Qt::ControlModifier)) {
        stepOut();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_Escape && session_.pendingSwapClipId()) {
        cancelSwapOnExit();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void LibraryBrowser::fillViewMenu(QMenu& menu) {
    auto choice = [&](QMenu& into, const QString& title, bool current, const char* ownGlyph, std::function<void()> act) {
        QAction* action = into.addAction(title, this, std::move(act));
        action->setCheckable(true);
        action->setChecked(current);
        action->setIconText(glyphText(current ? "checkmark" : (ownGlyph ? ownGlyph : "")));
    };
    menu.addSection("Display");
    choice(menu, "Grid", state_.presentation == Presentation::grid, "square.grid.2x2",
           [this] { setPresentation(Presentation::grid); });
    choice(menu, "List", state_.presentation == Presentation::list, "list.bullet",
           [this] { setPresentation(Presentation::list); });
    menu.addSeparator();
    menu.addSection("Organize");
    for (BrowseStyle style : {BrowseStyle::folder, BrowseStyle::flat, BrowseStyle::grouped})
        choice(menu, styleTitle(style), state_.browseStyle == style, styleGlyph(style), [this, style] {
            state_.chooseBrowseStyle(style);
            refresh();
        });
    if (state_.presentation != Presentation::grid) return;
    menu.addSeparator();
    menu.addSection("Card Size");
    for (const TileSizeStep& step : kTileSizeSteps)
        choice(menu, step.title, state_.thumbnailSize == step.points, nullptr, [this, points = step.points] {
            state_.thumbnailSize = points;
            refresh();
        });
}

void LibraryBrowser::fillFilterMenu(QMenu& menu) {
    auto choice = [&](const QString& title, bool current, std::function<void()> act) {
        QAction* action = menu.addAction(title, this, std::move(act));
        action->setCheckable(true);
        action->setChecked(current);
    };
    menu.addSection("Sort");
    const std::pair<Ordering, const char*> orderings[] = {
        {Ordering::name, "Name"}, {Ordering::dateAdded, "Date Added"}, {Ordering::duration, "Duration"}, {Ordering::type, "Type"}};
    for (const auto& [ordering, title] : orderings)
        choice(title, state_.ordering == ordering, [this, ordering = ordering] {
            state_.ordering = ordering;
            refresh();
        });
    menu.addSeparator();
    menu.addSection("Show");
    const std::pair<MediaKind, const char*> kinds[] = {
        {MediaKind::video, "Video"}, {MediaKind::audio, "Audio"}, {MediaKind::image, "Image"}};
    for (const auto& [kind, title] : kinds)
        choice(title, state_.typeFilter.count(kind) > 0, [this, kind = kind] {
            state_.toggleTypeFilter(kind);
            refresh();
        });
    if (state_.typeFilter.empty()) return;
    menu.addSeparator();
    menu.addAction("Show All Media", this, [this] {
        state_.typeFilter.clear();
        refresh();
    });
}

void LibraryBrowser::requestDeletion(const std::set<std::string>& assets, const std::set<std::string>& folders,
                                     const std::set<std::string>& timelines) {
    confirmLibraryDeletion(session_, assets, folders, timelines, services_.askDeletion);
}

LibraryCard* LibraryBrowser::tile(const std::string& tileId) const {
    for (LibraryCard* card : canvas_->tiles())
        if (card->content().tileId == tileId) return card;
    return nullptr;
}

std::vector<std::string> LibraryBrowser::shownTileIds() const {
    std::vector<std::string> ids;
    for (LibraryCard* card : canvas_->tiles()) ids.push_back(card->content().tileId);
    return ids;
}

std::map<std::string, QRect> LibraryBrowser::tileFrames() const { return canvas_->tileFrames(); }

}  // namespace klavora::editor::libraryui
