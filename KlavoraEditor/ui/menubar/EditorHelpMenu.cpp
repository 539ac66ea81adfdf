#include "KlavoraEditor/ui/menubar/EditorHelpMenu.h"

#include "KlavoraEditor/ui/menubar/MenuTable.h"
#include "platform/process/process.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMenu>
#include <QMessageBox>
#include <QUrl>

namespace klavora::editor {

namespace EditorHelpMenu {

QMenu* makeHelpMenu(QWidget* parent) {
    using namespace menutable;
    return makeMenu("Help",
                    {
                        item("Keyboard Shortcuts", "showKeyBindings:", '/'),
                        item("MCP & CLI", "showAutomationSettings:"),
                        separator(),
                        fixedItem("Third-Party Notices…", "show:", [] { ThirdPartyNoticesController::shared().show(); }),
                    },
                    parent);
}

}  // namespace EditorHelpMenu

ThirdPartyNoticesController& ThirdPartyNoticesController::shared() {
    static auto* controller = new ThirdPartyNoticesController;  // for the life of the process
    return *controller;
}

std::optional<std::filesystem::path> ThirdPartyNoticesController::noticesFile() {
    auto file = std::filesystem::path(platform::process::resource_dir()) / "editor" / "Licenses" / "THIRD-PARTY-NOTICES.md";
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

void ThirdPartyNoticesController::show() {
    auto file = noticesFile();
    if (!file) {
        QMessageBox::warning(QApplication::activeWindow(), "Third-Party Notices Unavailable",
                             "The notices file is missing from this copy of Klavora Editor.");
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(file->string()))))
        QMessageBox::warning(QApplication::activeWindow(), "Third-Party Notices Unavailable",
                             "The system could not open the bundled notices file.");
}

}  // namespace klavora::editor
