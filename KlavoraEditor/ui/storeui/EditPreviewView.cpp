#include "KlavoraEditor/ui/storeui/EditPreviewView.h"

#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace klavora::editor {

EditPreviewView::EditPreviewView(std::shared_ptr<EditPreviewEntry> entry, std::shared_ptr<EditPreviewStore> store,
                                 std::function<void()> apply, std::function<void()> discard, PreviewPlayerFactory players,
                                 QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), store_(store), apply_(std::move(apply)), discard_(std::move(discard)),
      players_(std::move(players)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    entry_->onChange = [this] { refresh(); };
    refresh();
}

EditPreviewView::~EditPreviewView() {
    pauseBoth();
    entry_->onChange = nullptr;
}

void EditPreviewView::refresh() {
    if (shownState_ != entry_->state()) {
        shownState_ = entry_->state();
        if (entry_->state() == EditPreviewEntry::State::ready && players_) {
            before_ = players_(entry_->directory / "before.mp4", this);
            candidate_ = players_(entry_->directory / "candidate.mp4", this);
        } else {
            pauseBoth();
        }
        rebuild();
        return;
    }
    if (progress_) progress_->setValue(static_cast<int>(entry_->progress() * 1000));
    if (warnings_) warnings_->setText(warningsText());
}

void EditPreviewView::rebuild() {
    if (content_) {
        // Players outlive the content they are shown in.
        for (auto* player : {before_.get(), candidate_.get()})
            if (player && player->widget()) player->widget()->setParent(this);
        delete content_;
    }
    progress_ = nullptr;
    status_ = nullptr;
    warnings_ = nullptr;
    playerArea_ = nullptr;
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    layout_->addWidget(content_);

    switch (entry_->state()) {
    case EditPreviewEntry::State::rendering: {
        progress_ = new QProgressBar(content_);
        progress_->setRange(0, 1000);
        progress_->setValue(static_cast<int>(entry_->progress() * 1000));
        progress_->setAccessibleName("Rendering comparison");
        column->addWidget(progress_);
        auto* cancel = new QPushButton("Cancel preview", content_);
        connect(cancel, &QPushButton::clicked, this, [this] {
            if (auto store = store_.lock()) store->cancel(entry_->id, EditPreviewStore::kCancelledMessage);
        });
        column->addWidget(cancel);
        break;
    }
    case EditPreviewEntry::State::ready: {
        auto* row = new QHBoxLayout;
        auto* group = new QButtonGroup(content_);
        int index = 0;
        for (const char* title : {"Before", "Candidate"}) {
            auto* option = new QPushButton(title, content_);
            option->setCheckable(true);
            option->setChecked(index == side_);
            group->addButton(option, index++);
            row->addWidget(option);
        }
        connect(group, &QButtonGroup::idClicked, this, [this](int id) { setSide(id); });
        auto* note = new QLabel("720p SDR preview", content_);
        note->setStyleSheet("color: " + styleColor(mutedTextColor()) + ";");
        row->addWidget(note);
        row->addStretch();
        column->addLayout(row);

        playerArea_ = new QWidget(content_);
        playerArea_->setFixedHeight(170);
        auto* stack = new QStackedLayout(playerArea_);
        for (auto* player : {before_.get(), candidate_.get()})
            if (player && player->widget()) stack->addWidget(player->widget());
        stack->setCurrentIndex(side_);
        playerArea_->setAccessibleName(side_ == 0 ? "Before preview" : "Candidate preview");
        column->addWidget(playerArea_);

        auto* actions = new QHBoxLayout;
        auto* apply = new QPushButton("Apply candidate", content_);
        auto* discard = new QPushButton("Discard", content_);
        apply->setEnabled(!applying_);
        discard->setEnabled(!applying_);
        connect(apply, &QPushButton::clicked, this, [this] {
            pauseBoth();
            if (apply_) apply_();
        });
        connect(discard, &QPushButton::clicked, this, [this] {
            if (discard_) discard_();
        });
        actions->addWidget(apply);
        actions->addWidget(discard);
        actions->addStretch();
        column->addLayout(actions);

        warnings_ = new QLabel(warningsText(), content_);
        warnings_->setVisible(!entry_->warnings().empty());
        column->addWidget(warnings_);
        break;
    }
    default:
        status_ = new QLabel(statusText(), content_);
        status_->setWordWrap(true);
        column->addWidget(status_);
        break;
    }
}

QString EditPreviewView::statusText() const {
    if (entry_->message()) return QString::fromStdString(*entry_->message());
    return entry_->state() == EditPreviewEntry::State::applied ? "Candidate applied." : "Preview unavailable.";
}

QString EditPreviewView::warningsText() const {
    QStringList lines;
    for (const auto& warning : entry_->warnings()) lines << QString::fromStdString(warning);
    while (lines.size() > 3) lines.removeLast();
    return lines.join('\n');
}

QPushButton* EditPreviewView::button(const QString& text) const {
    for (auto* candidate : findChildren<QPushButton*>())
        if (candidate->text() == text) return candidate;
    return nullptr;
}

void EditPreviewView::setApplying(bool applying) {
    if (applying == applying_) return;
    applying_ = applying;
    if (entry_->state() == EditPreviewEntry::State::ready) rebuild();
}

void EditPreviewView::setSide(int side) {
    if (side == side_) return;
    auto* previous = player(side_);
    auto* next = player(side);
    side_ = side;
    if (previous) previous->pause();
    if (previous && next) next->seekExactly(previous->currentTime());
    if (playerArea_) {
        if (auto* stack = qobject_cast<QStackedLayout*>(playerArea_->layout())) stack->setCurrentIndex(side_);
        playerArea_->setAccessibleName(side_ == 0 ? "Before preview" : "Candidate preview");
    }
}

void EditPreviewView::pauseBoth() {
    if (before_) before_->pause();
    if (candidate_) candidate_->pause();
}

}  // namespace klavora::editor
