#pragma once
// The inspector's text pane for the selected text clips: the Content section edits the words of a
// single title live (no undo step per keystroke, the frame re-fitted to the words) and commits them
// as one "Edit Clip Property" step when editing ends. The pane keeps no project data of its own.

#include <QWidget>

#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace klavora::editor {

class EditorSession;
class TextBodyField;

class TextPane : public QWidget {
public:
    explicit TextPane(EditorSession& session, QWidget* parent = nullptr);
    ~TextPane() override;

    const std::vector<std::string>& clipIds() const { return clipIds_; }
    TextBodyField* bodyField() const { return field_; }

    // Each change of the words while typing; ignored unless exactly one clip is edited.
    void previewWords(const std::string& clipId, const std::string& text);
    // The finished edit: one undo step from the words before the first keystroke.
    void commitWords(const std::string& clipId, const std::string& text);

private:
    void refresh();
    void applyLiveWords(const std::string& clipId, const std::string& text);
    void commitWordsOf(const std::string& clipId, const std::string& text);

    EditorSession& session_;
    std::vector<std::string> clipIds_;
    TextBodyField* field_ = nullptr;
    QLabel* several_ = nullptr;
    QLabel* none_ = nullptr;
    int observer_ = 0;
    bool refreshQueued_ = false;
};

QWidget* makeTextPane(EditorSession& session, QWidget* parent);

}  // namespace klavora::editor
