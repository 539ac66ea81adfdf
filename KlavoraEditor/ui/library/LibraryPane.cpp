// The library panel as the project window's drawer shows it: the desktop's file dialogs, alerts,
// file manager and clipboard behind the panel's services.
#include "KlavoraEditor/ui/library/LibraryBrowser.h"

#include "platform/pasteboard/qt/qt_pasteboard.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QUrl>

#include <set>

namespace klavora::editor::libraryui {
namespace {

platform::pasteboard::Pasteboard& desktopPasteboard() {
    static platform::pasteboard::QtPasteboard pasteboard;
    return pasteboard;
}

const char* kMediaFilter =
    "Media (*.mov *.mp4 *.m4v *.mkv *.webm *.avi *.mts *.mxf *.mpg *.mpeg *.png *.jpg *.jpeg *.gif *.tif *.tiff *.heic "
    "*.webp *.bmp *.wav *.aif *.aiff *.mp3 *.m4a *.aac *.flac *.ogg *.opus *.caf);;All files (*)";

void chooseImportFiles(QWidget* parent, FilesChosen done) {
    // A free-standing panel: the window stays usable while it is open.
    auto* dialog = new QFileDialog(parent, "Pick the media files or folders to bring in");
    dialog->setFileMode(QFileDialog::ExistingFiles);
    dialog->setNameFilter(kMediaFilter);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::filesSelected, dialog, [done](const QStringList& chosen) {
        std::vector<std::filesystem::path> files;
        for (const QString& file : chosen) files.emplace_back(file.toStdString());
        if (!files.empty()) done(std::move(files));
    });
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

void chooseFile(QWidget* parent, const QString& message, FileChosen done) {
    auto* dialog = new QFileDialog(parent, message);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done](const QString& file) {
        if (!file.isEmpty()) done(std::filesystem::path(file.toStdString()));
    });
    dialog->setWindowModality(Qt::NonModal);
    dialog->show();
}

bool askDeletion(QWidget* parent, const DeletionAlert& alert) {
    QMessageBox box(QMessageBox::Warning, QString::fromStdString(alert.message), QString::fromStdString(alert.message),
                    QMessageBox::NoButton, parent);
    box.setInformativeText(QString::fromStdString(alert.detail));
    box.setWindowModality(Qt::ApplicationModal);
    QPushButton* destroy = box.addButton(QString::fromStdString(alert.confirmTitle), QMessageBox::DestructiveRole);
    box.addButton("Cancel", QMessageBox::RejectRole);
    box.exec();
    return box.clickedButton() == destroy;
}

// The file manager opens each folder that holds one of the files.
void revealFiles(const std::vector<std::filesystem::path>& files) {
    std::set<std::filesystem::path> folders;
    for (const auto& file : files) folders.insert(file.parent_path());
    for (const auto& folder : folders) QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
}

}  // namespace

QWidget* makeLibraryPane(EditorSession& session, QWidget* parent) {
    LibraryServices services;
    services.chooseImportFiles = chooseImportFiles;
    services.chooseFile = chooseFile;
    services.revealFiles = revealFiles;
    services.pasteboard = &desktopPasteboard();
    // The alert is application-modal; it has no window of its own to sit over.
    services.askDeletion = [](const DeletionAlert& alert) { return askDeletion(nullptr, alert); };
    return new LibraryBrowser(session, services, true, parent);
}

}  // namespace klavora::editor::libraryui
