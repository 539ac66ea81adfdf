#pragma once
// The Help menu: the keyboard shortcut and automation settings, and the third-party notices that
// ship with the editor.

#include <QObject>

#include <filesystem>
#include <optional>

class QMenu;

namespace klavora::editor {

namespace EditorHelpMenu {
QMenu* makeHelpMenu(QWidget* parent);
}

class ThirdPartyNoticesController : public QObject {
    Q_OBJECT
public:
    static ThirdPartyNoticesController& shared();
    // The notices file among the editor's resources; none when it is missing.
    static std::optional<std::filesystem::path> noticesFile();
    void show();

private:
    ThirdPartyNoticesController() = default;
};

}  // namespace klavora::editor
