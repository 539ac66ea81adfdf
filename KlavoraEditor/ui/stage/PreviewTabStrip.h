#pragma once
// The strip of preview tabs over the stage: the sequence tab and one tab per media item opened for
// preview. A click makes a tab the stage's source, a media tab closes from its button, and each
// tab's menu closes tabs in groups. The tabs, the active one and the history live in the session;
// the strip only draws them and tracks which tab is under the pointer. Main thread only.

#include "KlavoraEditor/engine/session/SessionViewTypes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QHBoxLayout;
class QMenu;

namespace klavora::editor {

class EditorSession;

struct PreviewTabMenuItem {
    QString title;  // empty for the divider
    bool enabled = true;
    std::function<void()> run;
};

// The items of a tab's context menu, in order.
std::vector<PreviewTabMenuItem> previewTabMenu(EditorSession& session, const StageTab& tab);
// Closes the tabs with these ids in list order.
void closePreviewTabs(EditorSession& session, const std::vector<std::string>& tabIds);
// The symbol name of a tab: the sequence, or the media kind of an opened item.
const char* previewTabSymbol(const StageTab& tab);
QString previewTabTitle(const EditorSession& session, const StageTab& tab);

class PreviewTabStrip : public QWidget {
    Q_OBJECT
public:
    explicit PreviewTabStrip(EditorSession& session, QWidget* parent = nullptr);
    ~PreviewTabStrip() override;

    const std::optional<std::string>& pointerTabId() const { return pointerTabId_; }
    // Hover enter and exit of one chip; a late exit never clears a neighbour already entered.
    void pointerEntered(const std::string& tabId);
    void pointerExited(const std::string& tabId);
    QMenu* menuForTab(const StageTab& tab, QWidget* parent);

private:
    void rebuild();
    void restyle();

    EditorSession& session_;
    QHBoxLayout* row_ = nullptr;
    std::optional<std::string> pointerTabId_;
    int observer_ = 0;
    bool rebuildQueued_ = false;
};

}  // namespace klavora::editor
