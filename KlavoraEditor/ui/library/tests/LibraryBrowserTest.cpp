// The library panel over a real project document with FFmpeg-made media: the window's requests
// (import, paste, reveal, open folder, rename a new folder), imports from the panel, from files
// dropped in and from the clipboard, tiles and their menus (rename, relink, move, copy path,
// delete), the swap banner, the status line, the toast and the folder trail.
#include "KlavoraEditor/core/model/tests/TestSession.h"
#include "KlavoraEditor/engine/session/backends/StandardSessionBackends.h"
#include "KlavoraEditor/persistence/document/ProjectDocument.h"
#include "KlavoraEditor/persistence/document/tests/DocumentTestSupport.h"
#include "KlavoraEditor/persistence/package/ProjectPackageStore.h"
#include "KlavoraEditor/ui/library/LibraryBrowser.h"
#include "KlavoraEditor/ui/library/LibraryCard.h"
#include "KlavoraEditor/ui/library/LibraryTileCanvas.h"
#include "platform/foundation/undo_manager.h"
#include "platform/pasteboard/memory/memory_pasteboard.h"
#include "testsupport/ffmpeg.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <fstream>

namespace klavora::editor::libraryui {
namespace {

namespace fs = std::filesystem;
using documenttest::spinUntil;

QAction* actionNamed(QMenu& menu, const QString& text) {
    for (QAction* action : menu.actions()) {
        if (action->text() == text) return action;
        if (action->menu())
            if (QAction* inner = actionNamed(*action->menu(), text)) return inner;
    }
    return nullptr;
}

QStringList titles(QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions())
        if (!action->isSeparator()) out << action->text();
    return out;
}

void clickAt(QWidget* widget, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(widget, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &up);
}

void pressKey(QWidget* widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &event);
}

// Drags files from outside over a widget and drops them, or leaves again without dropping.
void dragFiles(QWidget* target, const std::vector<fs::path>& files, bool drop) {
    QMimeData data;
    QList<QUrl> urls;
    for (const auto& file : files) urls << QUrl::fromLocalFile(QString::fromStdString(file.string()));
    data.setUrls(urls);
    const QPointF at = QRectF(target->rect()).center();
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    if (!drop) {
        QDragLeaveEvent leave;
        QApplication::sendEvent(target, &leave);
        return;
    }
    QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
}

class LibraryPanel : public ::testing::Test {
protected:
    void SetUp() override {
        documenttest::ensureApplication();
        const fs::path package = home / "Library.klproject";
        Timeline timeline;
        timeline.id = "T1";
        timeline.name = "Main";
        timeline.settingsConfigured = true;
        timeline.tracks = {Track{"V1", MediaKind::video, false, false, true, {}, 60}};
        ProjectFormat project;
        project.timelines = {timeline};
        PackageSnapshot snapshot;
        snapshot.timeline = ProjectFormat::encode(project);
        ProjectPackageStore::save(snapshot, package);
        document = std::make_unique<ProjectDocument>(
            std::make_unique<EditorSession>(false, defaults, standardSessionBackends()));
        std::exception_ptr error;
        ASSERT_TRUE(document->readFromURL(package, &error));
        document->materializeForEditing();

        footage = home / "footage";
        fs::create_directories(footage / "shoot");
        for (const auto& [name, seconds] : {std::pair{"one", "1"}, std::pair{"two", "2"}, std::pair{"shoot/three", "1"}})
            testsupport::run_ffmpeg({"-f", "lavfi", "-i", std::string("testsrc=size=160x90:rate=25:duration=") + seconds,
                                     "-c:v", "libx264", "-pix_fmt", "yuv420p", (footage / (std::string(name) + ".mp4")).string()});
        testsupport::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1", (footage / "red.png").string()});

        services.chooseImportFiles = [this](QWidget*, FilesChosen done) {
            ++panelsOpened;
            pendingImport = std::move(done);
        };
        services.chooseFile = [this](QWidget*, const QString& message, FileChosen done) {
            fileChoiceMessages << message;
            if (!chosenFile.empty()) done(chosenFile);
        };
        services.askDeletion = [this](const DeletionAlert& alert) {
            alerts.push_back(alert);
            return true;
        };
        services.revealFiles = [this](const std::vector<fs::path>& files) { revealed = files; };
        services.pasteboard = &pasteboard;
    }

    void TearDown() override { browser.reset(); }

    EditorSession& s() { return static_cast<EditorSession&>(document->sessionModel()); }

    LibraryBrowser& open() {
        browser = std::make_unique<LibraryBrowser>(s(), services, true, nullptr);
        browser->resize(520, 600);
        browser->show();
        return *browser;
    }

    // Answers the open import panel and waits until the library holds `count` items.
    void finishImport(std::vector<fs::path> files, std::size_t count) {
        ASSERT_TRUE(pendingImport);
        auto done = std::move(pendingImport);
        pendingImport = nullptr;
        done(std::move(files));
        waitForItems(count);
    }

    // Waits until the library holds `count` items whose files have been read.
    void waitForItems(std::size_t count) {
        auto read = [&] {
            for (const auto& asset : s().libraryAssets())
                if (asset->type == MediaKind::image ? !asset->sourceWidth : asset->durationSeconds <= 0) return false;
            return true;
        };
        ASSERT_TRUE(spinUntil([&] { return s().libraryAssets().size() == count && !s().mediaImportScanning() && read(); },
                              std::chrono::seconds(60)));
        QApplication::processEvents();
    }

    std::shared_ptr<LibraryAsset> named(const std::string& name) {
        for (const auto& asset : s().libraryAssets())
            if (asset->name == name) return asset;
        return nullptr;
    }

    LibraryCard* tileOf(const std::string& id) {
        spinUntil([&] { return browser->tile(id) != nullptr; }, std::chrono::seconds(5));
        return browser->tile(id);
    }


    documenttest::PrivateHome home;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<ProjectDocument> document;
    fs::path footage;
    platform::pasteboard::MemoryPasteboard pasteboard;
    LibraryServices services;
    int panelsOpened = 0;
    FilesChosen pendingImport;
    QStringList fileChoiceMessages;
    fs::path chosenFile;
    std::vector<DeletionAlert> alerts;
    std::vector<fs::path> revealed;
    std::unique_ptr<LibraryBrowser> browser;
};

void fillMenu(LibraryCard* card, QMenu& menu) {
    ASSERT_TRUE(card);
    card->content().fillMenu(menu);
}

TEST_F(LibraryPanel, TheImportCommandOpensThePanelAndFilesLandInTheFolderShownWhenItCloses) {
    const std::string a = s().createFolder("A", std::nullopt);
    const std::string b = s().createFolder("B", std::nullopt);
    auto& panel = open();
    // Only a timeline: the browse style shows, not the empty state.
    EXPECT_FALSE(panel.emptyView()->isVisible());
    EXPECT_EQ(panel.shownTileIds(), std::vector<std::string>{"timeline-T1"});

    EditorSession::raiseRequest(s().mediaPanelImportRequestTick);
    EditorSession::raiseRequest(s().mediaPanelImportRequestTick);
    ASSERT_TRUE(spinUntil([&] { return panelsOpened == 2; }));

    panel.enterFolder(a);
    EXPECT_EQ(s().mediaPanelCurrentFolderId(), a);
    panel.goToFolder(b);  // the user moves on before pressing Open
    finishImport({footage / "one.mp4", footage / "shoot", footage / "red.png"}, 3);
    for (const char* name : {"one", "red"}) EXPECT_EQ(named(name)->folderId, b) << name;
    EXPECT_TRUE(named("three")->folderId.has_value());  // the dropped folder became a library folder in B
    EXPECT_EQ(s().folderLookup(*named("three")->folderId)->parentFolderId, b);
    ASSERT_TRUE(spinUntil([&] { return panel.tile(named("one")->id) != nullptr; }));
    EXPECT_EQ(s().mediaPanelOrderedItemIds(), panel.shownTileIds());
    EXPECT_EQ(panel.crumbRow()->findChild<QToolButton*>("crumb:" + QString::fromStdString(b))->text(), "B");
}

TEST_F(LibraryPanel, FilesDroppedOnTheContentAreaAreImportedAndTheHighlightFollowsTheDrag) {
    const std::string a = s().createFolder("A", std::nullopt);
    auto& panel = open();
    panel.enterFolder(a);
    // The organize menu keeps the folder last shown as the place imports go.
    panel.state().chooseBrowseStyle(BrowseStyle::flat);
    panel.refresh();
    dragFiles(panel.contentArea(), {footage / "one.mp4"}, false);
    EXPECT_FALSE(panel.contentArea()->dropActive());
    EXPECT_TRUE(s().libraryAssets().empty());

    dragFiles(panel.contentArea(), {footage / "one.mp4", footage / "two.mp4"}, true);
    EXPECT_FALSE(panel.contentArea()->dropActive());
    waitForItems(2);
    for (const auto& asset : s().libraryAssets()) EXPECT_EQ(asset->folderId, a);
    ASSERT_TRUE(spinUntil([&] { return panel.shownTileIds().size() == 3; }));
    EXPECT_EQ(panel.shownTileIds()[0], "timeline-T1");
}

TEST_F(LibraryPanel, PasteRequestsImportCopiedFilesOrAPictureIntoTheFolderShown) {
    const std::string a = s().createFolder("A", std::nullopt);
    auto& panel = open();
    panel.enterFolder(a);
    pasteboard.write_file_urls({footage / "one.mp4"});
    EditorSession::raiseRequest(s().mediaPanelPasteRequestTick);
    waitForItems(1);
    EXPECT_EQ(s().libraryAssets()[0]->folderId, a);

    std::ifstream png(footage / "red.png", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(png)), std::istreambuf_iterator<char>());
    pasteboard.clear_contents();
    pasteboard.set_data(bytes, platform::pasteboard::kPNGType);
    EditorSession::raiseRequest(s().mediaPanelPasteRequestTick);
    waitForItems(2);
    ASSERT_TRUE(spinUntil([&] { return s().libraryAssets()[1]->folderId == a; }));
    EXPECT_EQ(s().libraryAssets()[1]->type, MediaKind::image);
    EXPECT_EQ(document->undoManager().undoActionName(), "Move to Folder");
}

TEST_F(LibraryPanel, ANewFolderRequestedBeforeThePanelShowsIsRevealedForRenaming) {
    const std::string parent = s().createFolder("Parent", std::nullopt);
    const std::string fresh = s().createFolder("New Folder", parent);
    s().mediaPanelRenameFolderId.set(fresh);
    auto& panel = open();
    EXPECT_FALSE(s().mediaPanelRenameFolderId());
    EXPECT_EQ(panel.state().browseStyle, BrowseStyle::folder);
    EXPECT_EQ(s().mediaPanelCurrentFolderId(), parent);
    EXPECT_EQ(s().selectedFolderIds(), std::set<std::string>{fresh});
    LibraryCard* card = tileOf("folder-" + fresh);
    ASSERT_TRUE(card);
    ASSERT_TRUE(card->renameField());
    card->renameField()->setText("  Selects  ");
    pressKey(card->renameField(), Qt::Key_Return);
    EXPECT_EQ(s().folderLookup(fresh)->name, "Selects");
    EXPECT_FALSE(panel.state().folderRenameTarget);
    EXPECT_FALSE(s().libraryScrollTarget());  // the grid scrolled to the tile

    // Open and reveal requests, then Ctrl+Up climbs back out.
    s().mediaPanelOpenFolderId.set(fresh);
    ASSERT_TRUE(spinUntil([&] { return s().mediaPanelCurrentFolderId() == std::optional(fresh); }));
    EXPECT_FALSE(s().mediaPanelOpenFolderId());
    pressKey(&panel, Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(s().mediaPanelCurrentFolderId(), parent);
    s().mediaPanelRevealAssetId.set("nothing");
    ASSERT_TRUE(spinUntil([&] { return !s().mediaPanelRevealAssetId(); }));
    EXPECT_EQ(s().mediaPanelCurrentFolderId(), parent);
}

TEST_F(LibraryPanel, AssetTilesSelectRenameMoveCopyAndDeleteThroughTheSession) {
    auto& panel = open();
    panel.presentImportPanel();
    finishImport({footage / "one.mp4", footage / "two.mp4", footage / "red.png"}, 3);
    const auto one = named("one"), two = named("two"), red = named("red");
    LibraryCard* card = tileOf(one->id);
    ASSERT_TRUE(card);

    clickAt(card);
    EXPECT_EQ(s().selectedMediaAssetIds(), std::set<std::string>{one->id});
    clickAt(tileOf(two->id), Qt::ShiftModifier);
    EXPECT_EQ(s().selectedMediaAssetIds(), (std::set<std::string>{one->id, two->id}));
    ASSERT_TRUE(spinUntil([&] { return panel.statusCount()->isVisible(); }));
    EXPECT_EQ(panel.statusCount()->text(), "2 of 3 selected");
    EXPECT_EQ(panel.statusDuration()->text(), "00:03");
    EXPECT_EQ(tileOf(two->id)->content().dragText(), "klavora-asset://" + one->id + "\nklavora-asset://" + two->id);

    // The menu of a selected tile acts on the whole selection: no Rename, paths in library order.
    {
        QMenu menu;
        fillMenu(tileOf(two->id), menu);
        EXPECT_FALSE(actionNamed(menu, "Rename"));
        actionNamed(menu, "Copy Path")->trigger();
        EXPECT_EQ(pasteboard.string(platform::pasteboard::kPlainTextType), one->url.string() + "\n" + two->url.string());
        actionNamed(menu, "Reveal in File Manager")->trigger();
        EXPECT_EQ(revealed, (std::vector<fs::path>{one->url, two->url}));
        actionNamed(menu, "New Folder")->trigger();
    }
    ASSERT_TRUE(one->folderId.has_value());
    EXPECT_EQ(two->folderId, one->folderId);
    EXPECT_EQ(s().folderLookup(*one->folderId)->name, "New Folder");
    EXPECT_EQ(panel.state().folderRenameTarget, one->folderId);
    EXPECT_EQ(panel.state().browseStyle, BrowseStyle::folder);

    // An unselected tile's menu renames and deletes that item alone.
    panel.goToFolder(std::nullopt);
    LibraryCard* redCard = tileOf(red->id);
    {
        QMenu menu;
        fillMenu(redCard, menu);
        EXPECT_EQ(titles(menu).first(), "Move to Folder");
        EXPECT_FALSE(actionNamed(menu, "Relink\u2026"));
        actionNamed(menu, "Rename")->trigger();
    }
    ASSERT_TRUE(tileOf(red->id)->renameField());
    tileOf(red->id)->renameField()->setText("Poster");
    pressKey(tileOf(red->id)->renameField(), Qt::Key_Return);
    EXPECT_EQ(red->name, "Poster");
    EXPECT_EQ(document->undoManager().undoActionName(), "Rename Asset");
    {
        QMenu menu;
        fillMenu(tileOf(red->id), menu);
        actionNamed(menu, "Delete")->trigger();
    }
    EXPECT_TRUE(alerts.empty());  // nothing used it
    EXPECT_EQ(s().libraryAssets().size(), 2u);
    EXPECT_EQ(document->undoManager().undoActionName(), "Delete Media");
}

TEST_F(LibraryPanel, AnOfflineItemOffersRelinkAndTakesTheFilePicked) {
    auto& panel = open();
    panel.presentImportPanel();
    const fs::path moved = home / "moved";
    fs::create_directories(moved);
    fs::copy_file(footage / "one.mp4", moved / "one.mp4");
    finishImport({footage / "one.mp4"}, 1);
    const auto one = s().libraryAssets()[0];
    fs::remove(one->url);
    s().scheduleMissingMediaRefresh();
    ASSERT_TRUE(spinUntil([&] { return s().isMediaUnavailable(one->id); }, std::chrono::seconds(30)));
    LibraryCard* card = tileOf(one->id);
    EXPECT_EQ(card->currentLook().facts.alert, "Offline");
    EXPECT_EQ(card->currentLook().ring, LibraryCardRing::alert);

    chosenFile = moved / "one.mp4";
    QMenu menu;
    fillMenu(card, menu);
    actionNamed(menu, "Relink\u2026")->trigger();
    ASSERT_EQ(fileChoiceMessages.size(), 1);
    EXPECT_EQ(fileChoiceMessages[0], "Pick the source file for \"one\"");
    ASSERT_TRUE(spinUntil([&] { return !s().isMediaUnavailable(one->id); }, std::chrono::seconds(30)));
    EXPECT_EQ(s().libraryAssets()[0]->url, moved / "one.mp4");
}

TEST_F(LibraryPanel, TheSwapBannerWaitsForAMatchingTileAndEscapeCancelsIt) {
    auto& panel = open();
    panel.presentImportPanel();
    finishImport({footage / "one.mp4", footage / "red.png"}, 2);
    Clip clip = testing::makeClip("c1", 0, 25);
    clip.mediaRef = named("one")->id;
    s().editActiveTimeline([&](Timeline& t) { t.tracks[0].clips = {clip}; });

    s().beginMediaSwap("c1");
    ASSERT_TRUE(spinUntil([&] { return panel.swapBanner()->isVisible(); }));
    EXPECT_EQ(panel.swapPrompt()->text(), "Choose what should stand in for \"one\"");
    EXPECT_EQ(tileOf(named("red")->id)->currentLook().opacity, 0.15);
    pressKey(&panel, Qt::Key_Escape);
    EXPECT_FALSE(s().pendingSwapClipId());
    ASSERT_TRUE(spinUntil([&] { return !panel.swapBanner()->isVisible(); }));

    // The used marker, then a swap completed by clicking an eligible tile.
    EXPECT_TRUE(tileOf(named("one")->id)->currentLook().usedTint.has_value());
    panel.presentImportPanel();
    finishImport({footage / "two.mp4"}, 3);
    s().beginMediaSwap("c1");
    ASSERT_TRUE(spinUntil([&] { return panel.swapBanner()->isVisible(); }));
    clickAt(tileOf(named("two")->id));
    EXPECT_FALSE(s().pendingSwapClipId());
    EXPECT_EQ(s().activeTimeline().tracks[0].clips[0].mediaRef, named("two")->id);
}

TEST_F(LibraryPanel, FolderTilesTakeDroppedItemsAndTheMenusChangeTheView) {
    const std::string a = s().createFolder("A", std::nullopt);
    auto& panel = open();
    panel.presentImportPanel();
    finishImport({footage / "one.mp4"}, 1);
    panel.state().chooseBrowseStyle(BrowseStyle::folder);
    panel.refresh();
    LibraryCard* folder = tileOf("folder-" + a);
    ASSERT_TRUE(folder);
    EXPECT_EQ(folder->currentLook().facts.detail, "Empty");
    folder->content().onDropText("klavora-asset://" + s().libraryAssets()[0]->id);
    EXPECT_EQ(s().libraryAssets()[0]->folderId, a);
    ASSERT_TRUE(spinUntil([&] { return panel.tile(s().libraryAssets()[0]->id) == nullptr; }));
    EXPECT_EQ(tileOf("folder-" + a)->currentLook().facts.detail, "1 item");

    // View menu: list presentation is remembered and drops the card sizes.
    QMenu view;
    panel.fillViewMenu(view);
    EXPECT_TRUE(titles(view).contains("Extra Large"));
    actionNamed(view, "List")->trigger();
    EXPECT_EQ(defaults->stringValue(kPresentationKey), "list");
    QMenu listView;
    panel.fillViewMenu(listView);
    EXPECT_FALSE(titles(listView).contains("Extra Large"));
    EXPECT_EQ(panel.viewMenuButton()->toolTip(), "Media view: List, Folders");

    QMenu filter;
    panel.fillFilterMenu(filter);
    EXPECT_FALSE(titles(filter).contains("Show All Media"));
    actionNamed(filter, "Audio")->trigger();
    EXPECT_EQ(panel.filterMenuButton()->toolTip(), "Filter and sort media, filters active");
    QMenu filtered;
    panel.fillFilterMenu(filtered);
    actionNamed(filtered, "Show All Media")->trigger();
    EXPECT_EQ(panel.filterMenuButton()->accessibleDescription(), "Showing all media");

    // Searching shows results across folders; a miss says so.
    panel.setSearchQuery("one");
    EXPECT_EQ(panel.shownTileIds(), std::vector<std::string>{s().libraryAssets()[0]->id});
    panel.setSearchQuery("zzz");
    EXPECT_TRUE(panel.shownTileIds().empty());
    EXPECT_EQ(panel.findChild<QLabel*>("librarySearchHeader")->text(), "Nothing matches \u201Czzz\u201D");
}

TEST_F(LibraryPanel, ToastsShowInThePanelAndAClickDismissesThem) {
    auto& panel = open();
    s().showMediaPanelToast("Nothing to paste");
    ASSERT_TRUE(spinUntil([&] { return panel.toastLabel()->isVisible(); }));
    EXPECT_TRUE(panel.toastLabel()->text().endsWith("Nothing to paste"));
    clickAt(panel.toastLabel());
    EXPECT_FALSE(s().mediaPanelToast);
    ASSERT_TRUE(spinUntil([&] { return !panel.toastLabel()->isVisible(); }));
}

}  // namespace
}  // namespace klavora::editor::libraryui
