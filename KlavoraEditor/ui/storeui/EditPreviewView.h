#pragma once
// Shows one edit preview: its progress and a cancel button while it renders; a before/candidate
// player with apply and discard once ready; otherwise a one-line explanation.

#include "KlavoraEditor/persistence/store/EditPreviewStore.h"
#include "KlavoraEditor/ui/storeui/PreviewPlayer.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace klavora::editor {

class EditPreviewView : public QWidget {
    Q_OBJECT
public:
    EditPreviewView(std::shared_ptr<EditPreviewEntry> entry, std::shared_ptr<EditPreviewStore> store,
                    std::function<void()> apply, std::function<void()> discard, PreviewPlayerFactory players,
                    QWidget* parent = nullptr);
    ~EditPreviewView() override;

    void setApplying(bool applying);
    // 0 shows the before file, 1 the candidate.
    void setSide(int side);
    int side() const { return side_; }
    PreviewPlayer* player(int side) const { return side == 0 ? before_.get() : candidate_.get(); }

    // For the host and tests: the shown text in the failed, cancelled and applied states.
    QString statusText() const;
    QPushButton* button(const QString& text) const;
    QProgressBar* progressBar() const { return progress_; }
    QString warningsText() const;

    // Re-reads the entry; called when it reports a change.
    void refresh();

private:
    void rebuild();
    void pauseBoth();

    std::shared_ptr<EditPreviewEntry> entry_;
    std::weak_ptr<EditPreviewStore> store_;
    std::function<void()> apply_;
    std::function<void()> discard_;
    PreviewPlayerFactory players_;
    bool applying_ = false;
    int side_ = 0;
    std::unique_ptr<PreviewPlayer> before_;
    std::unique_ptr<PreviewPlayer> candidate_;
    std::optional<EditPreviewEntry::State> shownState_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    QWidget* playerArea_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* warnings_ = nullptr;
};

}  // namespace klavora::editor
