#pragma once
// The export panel: the destination rows and options on the right, the timeline preview, output
// facts and this project's export jobs on the left, and the action bar that queues the export. It
// redraws from its model whenever the session, the delivery queue or the model itself changes.

#include "KlavoraEditor/ui/delivery/DeliveryWorkspaceModel.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace klavora::editor {

class DeliveryWorkspaceView : public QWidget {
    Q_OBJECT
public:
    DeliveryWorkspaceView(EditorSession& session, DeliveryWorkspaceEnvironment environment, bool renderPreview = true,
                          std::optional<FrameRange> initialRange = std::nullopt, QWidget* parent = nullptr);
    ~DeliveryWorkspaceView() override;

    DeliveryWorkspaceModel& model() { return *model_; }
    // Reads the model into the widgets (the model first reacts to what changed).
    void refresh();

    // The control with that accessibility label, for the menus, fields and buttons of the panel.
    QWidget* control(const QString& accessibleName) const;
    // Chooses the item with that title in the menu field with that accessibility label; false when absent.
    bool choose(const QString& accessibleName, const QString& itemTitle);
    QPushButton* exportButton() const { return exportButton_; }
    QPushButton* dismissButton() const { return dismissButton_; }
    // The texts shown in the right column's notes and warnings, the facts line and the export list.
    QStringList visibleNotes() const;
    QStringList summaryFacts() const;
    QStringList jobLines() const;
    // The folder picker; the test seam replaces it.
    std::function<void()> chooseExportFolder;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildLeftColumn();
    QWidget* buildRightColumn();
    QWidget* buildFooter();
    QWidget* row(const QString& label, QWidget* controlWidget);
    QLabel* note(bool warning);
    QWidget* addMenuRow(QVBoxLayout* layout, const QString& label, const QString& accessibleName, QPushButton*& field);
    QLabel* addNote(QVBoxLayout* layout, bool warning, const QString& text = {});
    void refreshRightColumn();
    void refreshLeftColumn();
    void refreshFooter();
    void refreshPreview();
    void rebuildJobList();
    QWidget* jobRow(const DeliveryJob& job);
    QWidget* checkReport(const DeliveryCheckState& state, const DeliveryJob& job);
    std::string jobsFingerprint() const;
    void openFolderPicker();
    void scheduleRefresh();

    std::unique_ptr<DeliveryWorkspaceModel> model_;
    std::weak_ptr<void> sessionAlive_;
    int observerToken_ = 0;
    bool refreshing_ = false;
    bool refreshAgain_ = false;
    bool refreshScheduled_ = false;
    bool opened_ = false;
    QTimer* ledgerTimer_ = nullptr;
    std::string shownJobs_;
    std::string shownFacts_;
    std::map<QWidget*, std::string> menuSignatures_;

    // Header and left column
    QLabel* projectName_ = nullptr;
    QLabel* preview_ = nullptr;
    QWidget* facts_ = nullptr;
    QVBoxLayout* factsLayout_ = nullptr;
    QWidget* exportList_ = nullptr;
    QVBoxLayout* exportListLayout_ = nullptr;
    std::string previewSignature_;
    std::optional<QImage> previewImage_;
    bool previewLoading_ = false;
    std::vector<std::thread> previewThreads_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    // Right column
    QWidget* rightContent_ = nullptr;
    QWidget* timelineRow_ = nullptr;
    QPushButton* timelineMenu_ = nullptr;
    QPushButton* outputMenu_ = nullptr;
    QLineEdit* nameField_ = nullptr;
    QLabel* extensionLabel_ = nullptr;
    QLabel* nameWarning_ = nullptr;
    QPushButton* locationButton_ = nullptr;
    QLabel* collisionNote_ = nullptr;
    QLabel* sectionLabel_ = nullptr;
    QWidget* rangeRow_ = nullptr;
    QPushButton* rangeMenu_ = nullptr;
    QWidget* startRow_ = nullptr;
    QWidget* endRow_ = nullptr;
    QLineEdit* startField_ = nullptr;
    QLineEdit* endField_ = nullptr;
    QLabel* rangeNote_ = nullptr;
    QLabel* rangeWarning_ = nullptr;
    QWidget* resolutionRow_ = nullptr;
    QPushButton* resolutionMenu_ = nullptr;
    QWidget* codecRow_ = nullptr;
    QPushButton* codecMenu_ = nullptr;
    QWidget* checkOutputRow_ = nullptr;
    QCheckBox* checkOutput_ = nullptr;
    QWidget* audioFormatRow_ = nullptr;
    QPushButton* audioFormatMenu_ = nullptr;
    QLabel* audioNote_ = nullptr;
    QLabel* contentWarning_ = nullptr;
    QWidget* timelineFormatRow_ = nullptr;
    QPushButton* timelineFormatMenu_ = nullptr;
    QWidget* importerRow_ = nullptr;
    QPushButton* importerMenu_ = nullptr;
    QWidget* versionRow_ = nullptr;
    QPushButton* versionMenu_ = nullptr;
    std::vector<QLabel*> interchangeNotes_;
    QWidget* packageRow_ = nullptr;
    QLabel* packageMedia_ = nullptr;
    QLabel* packageNote_ = nullptr;
    QLabel* packageWarning_ = nullptr;
    QWidget* captionFormatRow_ = nullptr;
    QPushButton* captionFormatMenu_ = nullptr;
    QWidget* captionGroupRow_ = nullptr;
    QPushButton* captionGroupMenu_ = nullptr;
    QWidget* wordTimingRow_ = nullptr;
    QCheckBox* wordTiming_ = nullptr;
    QLabel* captionNote_ = nullptr;
    QLabel* captionWarning_ = nullptr;
    QLabel* gifNote_ = nullptr;
    QLabel* errorLine_ = nullptr;

    // Footer
    QLabel* summary_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
};

// The environment of the running program: the shared queue, the installed export backend, the
// standard user defaults and the user's folders; work comes back through the Qt event loop.
DeliveryWorkspaceEnvironment programDeliveryEnvironment();

}  // namespace klavora::editor
