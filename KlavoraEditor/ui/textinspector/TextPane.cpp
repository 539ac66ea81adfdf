#include "KlavoraEditor/ui/textinspector/TextPane.h"

#include "KlavoraEditor/core/model/ClipPropertyMutation.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/ui/textinspector/TextBodyField.h"

#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <string_view>

namespace klavora::editor {
namespace {

QLabel* sectionTitle(const QString& title, QWidget* parent) {
    auto* label = new QLabel(title, parent);
    QFont font = label->font();
    font.setPointSizeF(12);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

QLabel* note(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPointSizeF(11.5);
    label->setFont(font);
    label->setWordWrap(true);
    label->setStyleSheet("color: " + styleColor(subtleTextColor()) + ";");
    return label;
}

}  // namespace

TextPane::TextPane(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("textPane");
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto* content = new QWidget(scroll);
    scroll->setWidget(content);
    auto* stack = new QVBoxLayout(content);
    stack->setContentsMargins(12, 12, 12, 12);
    stack->setSpacing(20);

    auto* contentSection = new QVBoxLayout;
    contentSection->setSpacing(4);
    contentSection->addWidget(sectionTitle("Content", content));
    field_ = new TextBodyField(content);
    field_->textView()->setAccessibleName("Text content");
    contentSection->addWidget(field_);
    several_ = note("Select one title to edit its words.", content);
    contentSection->addWidget(several_);
    none_ = note("Select a title to edit its text.", content);
    contentSection->addWidget(none_);
    stack->addLayout(contentSection);
    // The style sections follow the words; their controls come with their own views.
    for (const char* title : {"Typography", "Appearance", "Layout"}) {
        auto* section = new QVBoxLayout;
        section->setSpacing(4);
        section->addWidget(sectionTitle(title, content));
        section->addWidget(note(QString(title) + " controls are not built yet.", content));
        stack->addLayout(section);
    }
    stack->addStretch(1);

    observer_ = session_.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase != ObservationRegistry::Phase::didChange) return;
        if (property != "selectedClipIds" && property != "timelines") return;
        if (refreshQueued_) return;
        refreshQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            refreshQueued_ = false;
            refresh();
        });
    });
    refresh();
}

TextPane::~TextPane() {
    delete field_;  // commits a pending edit while the pane is still whole
    session_.observation.removeObserver(observer_);
}

void TextPane::refresh() {
    // The selected text clips of the active timeline, in track order.
    clipIds_.clear();
    const auto& selected = session_.selectedClipIds();
    for (const Track& track : session_.activeTimeline().tracks)
        for (const Clip& clip : track.clips)
            if (clip.mediaType == MediaKind::text && selected.count(clip.id)) clipIds_.push_back(clip.id);

    none_->setVisible(clipIds_.empty());
    several_->setVisible(clipIds_.size() > 1);
    field_->setVisible(clipIds_.size() == 1);
    if (clipIds_.size() != 1) {
        // Another item (or none) is edited now: pending words go to the one that was edited.
        field_->update({QString(), QString(), nullptr, nullptr, "Type text", false});
        return;
    }
    const std::string id = clipIds_.front();
    const Clip* clip = session_.findClip(id);
    TextBodyField::Binding binding;
    binding.editingID = QString::fromStdString(id);
    binding.text = QString::fromStdString(clip && clip->textContent ? *clip->textContent : std::string());
    // Bound to this one clip: a commit that arrives after the selection moved still goes to it.
    binding.onEdit = [this, id](const QString& text) { applyLiveWords(id, text.toStdString()); };
    binding.onCommit = [this, id](const QString& text) { commitWordsOf(id, text.toStdString()); };
    binding.placeholder = "Type text";
    field_->update(binding);
}

void TextPane::previewWords(const std::string& clipId, const std::string& text) {
    if (clipIds_.size() == 1) applyLiveWords(clipId, text);
}

void TextPane::commitWords(const std::string& clipId, const std::string& text) {
    if (clipIds_.size() == 1) commitWordsOf(clipId, text);
}

void TextPane::applyLiveWords(const std::string& clipId, const std::string& text) {
    const auto changed = ClipProperty::editLiveText(session_, clipId, text);
    if (changed) ClipProperty::refreshPlayback(session_, changed, true);
    session_.refitTextClipLive(clipId);
}

void TextPane::commitWordsOf(const std::string& clipId, const std::string& text) {
    if (!session_.clipLocation(clipId)) return;
    ClipProperty::commitClipEdit(session_, clipId, ClipProperty::kEditActionName, [&] {
        auto result = ClipProperty::takeCommit(session_, clipId);
        if (!result) return result;
        result->replacement = result->undoTarget;
        ClipProperty::replaceClipText(result->replacement, text, result->undoTarget);
        return result;
    });
    session_.refitTextClipLive(clipId);
}

QWidget* makeTextPane(EditorSession& session, QWidget* parent) { return new TextPane(session, parent); }

}  // namespace klavora::editor
