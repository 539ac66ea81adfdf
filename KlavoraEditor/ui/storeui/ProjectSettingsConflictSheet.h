#pragma once
// Asks whether the project keeps its canvas or takes the first clip's canvas and frame rate
// when media with other settings is added to an empty, configured timeline.

#include "KlavoraEditor/persistence/document/SettingsConflictSession.h"

#include <QWidget>

#include <functional>

class QDialog;
class QKeyEvent;
class QLabel;
class QPushButton;

namespace klavora::editor {

class DocumentSession;

class ProjectSettingsConflictSheet : public QWidget {
    Q_OBJECT
public:
    ProjectSettingsConflictSheet(SettingsConflictSession& session, CanvasMismatch mismatch, QWidget* parent = nullptr);

    // "Keep Project" (Escape) and "Use Clip" (Return).
    void choose(bool useClip);
    // The sheet was closed without a choice: the project keeps its settings and the held clip is
    // still added, unless the offer already ended.
    void closeWithoutChoice();
    std::optional<QString> message() const;
    QPushButton* keepButton() const { return keep_; }
    QPushButton* useButton() const { return use_; }
    // The text of the two cards: label, canvas size, frame rate.
    QStringList projectCard() const;
    QStringList clipCard() const;
    // Refreshes the project card from the active timeline.
    void refresh();

    static QString canvasText(std::int64_t width, std::int64_t height);
    static QString rateText(std::int64_t fps);

    // Makes the project window present this sheet for the sessions `conflictSessionOf` answers for.
    static void install(std::function<SettingsConflictSession*(DocumentSession&)> conflictSessionOf);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    SettingsConflictSession& session_;
    CanvasMismatch mismatch_;
    QLabel* projectSize_ = nullptr;
    QLabel* projectRate_ = nullptr;
    QLabel* clipSize_ = nullptr;
    QLabel* clipRate_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* keep_ = nullptr;
    QPushButton* use_ = nullptr;
};

}  // namespace klavora::editor
