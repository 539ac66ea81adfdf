#pragma once
// The media library panel of the project window: a toolbar (add, search, view and filter menus),
// the folder trail, the media swap banner, the tiles of the chosen browse style or the search
// results, the empty state, the toast and the selection status line. It keeps only view state
// (LibraryBrowserState) and acts on the project through the session, answering the requests the
// window's commands post there (import, paste, reveal, open folder, rename a new folder).

#include "KlavoraEditor/ui/library/LibraryBrowserState.h"
#include "KlavoraEditor/ui/library/LibraryDeletionConfirmation.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QScrollArea;
class QTimer;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace platform::pasteboard {
class Pasteboard;
}

namespace klavora::editor::libraryui {

class LibraryCard;
class LibraryContentArea;
class LibraryTileCanvas;

using FilesChosen = std::function<void(std::vector<std::filesystem::path>)>;
using FileChosen = std::function<void(std::filesystem::path)>;

// What the panel asks of the desktop; tests put their own answers here.
struct LibraryServices {
    // Opens the import panel; calls back with the chosen files and folders (never on cancel).
    std::function<void(QWidget* parent, FilesChosen done)> chooseImportFiles;
    // Picks one file with the message as prompt (never calls back on cancel).
    std::function<void(QWidget* parent, const QString& message, FileChosen done)> chooseFile;
    DeletionAsker askDeletion;
    std::function<void(const std::vector<std::filesystem::path>&)> revealFiles;
    platform::pasteboard::Pasteboard* pasteboard = nullptr;
};

class LibraryBrowser : public QWidget {
public:
    LibraryBrowser(EditorSession& session, LibraryServices services, bool remembersPresentation, QWidget* parent);
    ~LibraryBrowser() override;

    LibraryBrowserState& state() { return state_; }
    const LibraryServices& services() const { return services_; }

    // ---- Actions of the panel ----
    void presentImportPanel();
    void setPresentation(Presentation presentation);
    void setSearchQuery(const std::string& query);
    // Re-reads the session and the view state and lays out what is shown.
    void refresh();
    void stepOut();
    void cancelSwapOnExit();
    void enterFolder(const std::string& folderId);
    void goToFolder(const std::optional<std::string>& folderId);

    // ---- For tiles and tests ----
    LibraryCard* tile(const std::string& tileId) const;
    std::vector<std::string> shownTileIds() const;
    std::map<std::string, QRect> tileFrames() const;
    QWidget* emptyView() const { return emptyView_; }
    QLabel* toastLabel() const { return toastLabel_; }
    QLabel* statusCount() const { return statusCount_; }
    QLabel* statusDuration() const { return statusDuration_; }
    QWidget* swapBanner() const { return swapBanner_; }
    QLabel* swapPrompt() const { return swapPrompt_; }
    QWidget* crumbRow() const { return crumbRow_; }
    QLabel* scanningLabel() const { return scanning_; }
    QToolButton* viewMenuButton() const { return viewMenuButton_; }
    QToolButton* filterMenuButton() const { return filterMenuButton_; }
    QToolButton* addButton() const { return addButton_; }
    QLineEdit* searchField() const { return searchField_; }
    LibraryContentArea* contentArea() const { return contentArea_; }
    QScrollArea* scrollArea() const { return scrollArea_; }
    // Builds the menus as the buttons show them.
    void fillViewMenu(QMenu& menu);
    void fillFilterMenu(QMenu& menu);
    void fillMoveToFolderMenu(QMenu& menu, const std::set<std::string>& assetIds);
    void requestDeletion(const std::set<std::string>& assets, const std::set<std::string>& folders,
                         const std::set<std::string>& timelines);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildHeader(QVBoxLayout* column);
    void buildBanner(QVBoxLayout* column);
    void buildContent(QVBoxLayout* column);
    void buildStatusLine(QVBoxLayout* column);
    void observe(std::string_view property);
    void scheduleRefresh();
    void scheduleRepaint();
    void refreshHeader();
    void refreshBanner();
    void refreshToast();
    void refreshStatusLine();
    void rebuildTiles();
    void publishOrder();
    void followScrollTarget();
    void handleRenameRequest();
    void storePresentation();
    QWidget* makeTile(const BrowserTile& tile, const std::set<std::string>& used);
    QWidget* makeSectionHeader(const GroupSection& section);

    EditorSession& session_;
    std::weak_ptr<EditingSession*> sessionAlive_;
    LibraryServices services_;
    bool remembersPresentation_;
    LibraryBrowserState state_;
    int observer_ = 0;
    bool refreshPending_ = false;
    bool repaintPending_ = false;
    std::vector<std::string> lastFolderIds_;
    std::optional<LibraryToast> shownToast_;
    struct BandSeed {
        std::set<std::string> assets, folders, timelines;
    };
    std::optional<BandSeed> bandSeed_;

    QWidget* header_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* compactImportButton_ = nullptr;
    QLineEdit* searchField_ = nullptr;
    QToolButton* clearSearchButton_ = nullptr;
    QToolButton* viewMenuButton_ = nullptr;
    QToolButton* filterMenuButton_ = nullptr;
    QWidget* crumbRow_ = nullptr;
    QHBoxLayout* crumbs_ = nullptr;
    QLabel* scanning_ = nullptr;
    QWidget* swapBanner_ = nullptr;
    QLabel* swapIcon_ = nullptr;
    QLabel* swapPrompt_ = nullptr;
    LibraryContentArea* contentArea_ = nullptr;
    QWidget* emptyView_ = nullptr;
    QScrollArea* scrollArea_ = nullptr;
    LibraryTileCanvas* canvas_ = nullptr;
    QLabel* toastLabel_ = nullptr;
    QTimer* toastTimer_ = nullptr;
    QWidget* statusLine_ = nullptr;
    QLabel* statusCount_ = nullptr;
    QLabel* statusDuration_ = nullptr;
};

// The panel's factory for the project window's drawer, with the desktop's dialogs and clipboard.
QWidget* makeLibraryPane(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor::libraryui
