#pragma once
// The sheet of the open project's saved edit revisions: save the working edit as a revision,
// rename, approve, select as final, delete, compare with the working edit and queue an editable
// copy. One operation runs at a time; reload requests made meanwhile run once afterwards.

#include "KlavoraEditor/persistence/store/MainThreadEnvironment.h"
#include "KlavoraEditor/persistence/store/RevisionComparison.h"
#include "KlavoraEditor/persistence/store/RevisionSession.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace klavora::editor {

class ProjectRevisionsView : public QWidget {
    Q_OBJECT
public:
    using Operation = std::function<void(RevisionSession::Done)>;

    ProjectRevisionsView(RevisionSession& session, MainThreadEnvironment environment, QWidget* parent = nullptr);

    // The runner: drops the operation while busy.
    void run(bool keepMessage, Operation operation);
    void requestReload();
    void submitName();
    void compare(const SavedEditRevision& revision);
    void queueCopy(const SavedEditRevision& revision, const std::filesystem::path& destination);
    // Save and open dialogs beside the sheet; cancelling either changes nothing.
    void chooseCopyDestination(const SavedEditRevision& revision);
    void chooseSourceRecord();
    // The export source record chosen for the nested view, until that view closes.
    const std::optional<std::filesystem::path>& sourceRecord() const { return sourceRecordPath_; }
    void closeSourceRecord() { sourceRecordPath_.reset(); }
    void approve(const SavedEditRevision& revision);
    void selectFinal(const std::optional<std::string>& id);
    void confirmDelete(const std::string& id);
    void beginRename(const SavedEditRevision& revision);
    void cancelRename();
    void askDelete(const std::string& id) { deleting_ = id; refresh(); }
    // Call when the session's project location changes.
    void projectChanged();
    // Re-reads the session.
    void refresh();

    bool busy() const { return busy_; }
    const std::optional<QString>& message() const { return message_; }
    const std::optional<RevisionComparison>& comparison() const { return comparison_; }
    QLineEdit* nameField() const { return name_; }
    QPushButton* button(const QString& text) const;
    // The lines of the comparison block; empty without a comparison.
    QStringList comparisonLines() const;
    // The names in the list, newest first.
    QStringList rowNames() const;
    QString emptyText() const;

    // "<stem>.klproject" for a revision name: "/" and ":" become "-".
    static QString proposedCopyName(const std::string& revisionName);

private:
    void applyChange(ProjectRevisionArchive::Change change);
    void finish(std::exception_ptr error);
    void rebuildList();

    RevisionSession& session_;
    MainThreadEnvironment environment_;
    std::optional<std::string> renaming_;
    std::optional<std::string> deleting_;
    bool busy_ = false;
    bool reloadQueued_ = false;
    std::optional<QString> message_;
    std::optional<RevisionComparison> comparison_;
    QString comparisonName_;

    QLineEdit* name_ = nullptr;
    QPushButton* submit_ = nullptr;
    QPushButton* cancelRename_ = nullptr;
    QPushButton* reload_ = nullptr;
    QPushButton* close_ = nullptr;
    QLabel* finalRow_ = nullptr;
    QPushButton* clearFinal_ = nullptr;
    QWidget* list_ = nullptr;
    QVBoxLayout* listLayout_ = nullptr;
    QLabel* comparisonBlock_ = nullptr;
    QLabel* busyLabel_ = nullptr;
    QLabel* messageLabel_ = nullptr;
    QPushButton* sourceRecord_ = nullptr;
    std::optional<std::filesystem::path> sourceRecordPath_;
};

}  // namespace klavora::editor
