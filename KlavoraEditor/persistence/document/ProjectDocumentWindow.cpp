// ProjectDocument: building the project window.
#include "KlavoraEditor/persistence/document/ProjectDocument.h"

#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>

namespace klavora::editor {

ProjectDocument::WindowControllerFactory& ProjectDocument::windowControllerFactory() {
    static WindowControllerFactory factory;
    return factory;
}

QWidget* ProjectDocument::makeWindowControllers() {
    if (projectWindow_) return projectWindow_;
    materializeForEditing();
    auto* window = new ProjectWindowContent(*session_);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(QString::fromStdString(displayName()));
    projectWindow_ = window;
    ProjectWindowContent::enforceWindowMinimumSize(window, ProjectWindowContent::kMinimumSize);
    // Full available area of the screen, centred; a frame saved under the window's name wins.
    if (auto* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen())
        window->setGeometry(screen->availableGeometry());
    if (auto& makeController = windowControllerFactory()) {
        // The controller restores the saved frame, then watches the window.
        makeController(*this, window);
    } else {
        QSettings settings;
        auto saved = settings.value(ProjectWindowContent::kSavedFrameName).toByteArray();
        if (!saved.isEmpty()) window->restoreGeometry(saved);
    }
    ProjectWindowContent::enforceWindowMinimumSize(window, ProjectWindowContent::kMinimumSize);
    QPointer<ProjectDocument> weak(this);
    connect(window, &QObject::destroyed, this, [weak] {
        if (weak) weak->projectWindow_ = nullptr;
    });
    return window;
}

}  // namespace klavora::editor
