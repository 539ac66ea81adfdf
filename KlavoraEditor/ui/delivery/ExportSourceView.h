#pragma once
// The inspector of one export source record: whether the exported file still matches it, what the
// record holds (revision, timeline, missing or changed media), the record shown in the file manager,
// and an editable copy of the retained edit queued as a new project package.

#include "KlavoraEditor/engine/delivery/ExportSourceRecord.h"

#include <QDialog>

#include <memory>
#include <optional>
#include <string>
#include <thread>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace klavora::editor {

class EditorSession;

class ExportSourceView : public QDialog {
    Q_OBJECT
public:
    ExportSourceView(std::string path, EditorSession& session, QWidget* parent = nullptr);
    ~ExportSourceView() override;

    const std::optional<ExportSourceInspection>& inspected() const { return inspected_; }
    const std::optional<std::string>& message() const { return message_; }
    bool copying() const { return copying_; }
    // The texts of the rows as shown, top to bottom.
    QStringList lines() const;
    // Queues the editable copy at `destination` (the save panel's answer).
    void saveCopy(const std::filesystem::path& destination);
    // Closing waits while a copy is being queued.
    void reject() override;

private:
    void rebuild();
    void chooseCopyDestination();

    std::string path_;
    EditorSession& session_;
    std::weak_ptr<void> sessionAlive_;
    std::optional<ExportSourceInspection> inspected_;
    std::optional<std::string> message_;
    bool copying_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::thread loader_;
    QVBoxLayout* rows_ = nullptr;
    QPushButton* close_ = nullptr;
};

// Opens the inspector of the record at `path` beside `parent`.
void showExportSource(const std::string& path, EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
