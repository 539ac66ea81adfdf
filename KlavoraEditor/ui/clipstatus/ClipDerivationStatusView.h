#pragma once
// The status strip of the session's background clip derivation (a reverse or a freeze frame): while
// it runs, its label, percentage, progress bar and Cancel; after a failure, the error and Dismiss;
// otherwise hidden, taking no space. It keeps no state of its own and redraws when the activity's
// fields change. Main thread only.

#include "KlavoraEditor/engine/session/ClipDerivationActivity.h"
#include "KlavoraEditor/engine/session/UserDefaults.h"

#include <QWidget>

#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;

namespace klavora::editor {

class EditorSession;

class ClipDerivationStatusView : public QWidget {
    Q_OBJECT
public:
    // `defaults` holds the user's window transparency switch, which the strip's plate follows.
    ClipDerivationStatusView(ClipDerivationActivity& activity, std::shared_ptr<UserDefaults> defaults,
                             QWidget* parent = nullptr);
    ~ClipDerivationStatusView() override;

    // The Dismiss action: the error goes, and with it the strip.
    void dismissDerivationError();
    // Re-reads the activity; called on every change of the fields the strip shows.
    void refresh();

    QLabel* lineLabel() const { return line_; }
    QLabel* percentLabel() const { return percent_; }
    QProgressBar* progressBar() const { return bar_; }
    QPushButton* cancelButton() const { return cancel_; }
    QLabel* errorLabel() const { return error_; }
    QPushButton* dismissButton() const { return dismiss_; }
    QWidget* plate() const { return plate_; }
    QWidget* runningRow() const { return running_; }
    QWidget* failureRow() const { return failure_; }

private:
    ClipDerivationActivity& activity_;
    std::shared_ptr<UserDefaults> defaults_;
    int observer_ = 0;
    QWidget* hairline_ = nullptr;
    QWidget* plate_ = nullptr;
    QWidget* running_ = nullptr;
    QWidget* failure_ = nullptr;
    QLabel* line_ = nullptr;
    QLabel* percent_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QLabel* icon_ = nullptr;
    QLabel* error_ = nullptr;
    QPushButton* dismiss_ = nullptr;
};

// The strip over the session's clip derivation, for the project window to place.
QWidget* makeClipDerivationStatus(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
