#include "KlavoraEditor/ui/delivery/ExportSourceView.h"

#include "KlavoraEditor/engine/delivery/ExportDestinationGuard.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/delivery/LayoutClearing.h"
#include "KlavoraEditor/ui/modelviews/UiKitColors.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace klavora::editor {

namespace fs = std::filesystem;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// "Main · 1920 × 1080 · 30 fps" of the record's timeline in its snapshot, none when it is not there.
std::optional<std::string> timelineLine(const ExportSourceRecord& record) {
    const auto timelines = record.snapshot.project.find("timelines");
    if (timelines == record.snapshot.project.end() || !timelines->is_array()) return std::nullopt;
    for (const auto& timeline : *timelines) {
        if (!timeline.is_object() || timeline.value("id", std::string()) != record.timelineId) continue;
        const auto number = [&](const char* key) {
            const auto value = timeline.find(key);
            return value != timeline.end() && value->is_number() ? std::to_string(value->get<int64_t>()) : std::string("0");
        };
        return timeline.value("name", std::string()) + " \u00b7 " + number("width") + " \u00d7 " + number("height") + " \u00b7 " +
               number("fps") + " fps";
    }
    return std::nullopt;
}

}  // namespace

ExportSourceView::ExportSourceView(std::string path, EditorSession& session, QWidget* parent)
    : QDialog(parent), path_(std::move(path)), session_(session), sessionAlive_(session.lifetime()) {
    setWindowTitle("Export source");
    setFixedWidth(530);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(10);
    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Export source");
    QFont font = title->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch(1);
    close_ = new QPushButton("Close");
    close_->setShortcut(QKeySequence(Qt::Key_Escape));
    connect(close_, &QPushButton::clicked, this, &QDialog::reject);
    header->addWidget(close_);
    layout->addLayout(header);
    rows_ = new QVBoxLayout;
    rows_->setSpacing(10);
    layout->addLayout(rows_);

    std::weak_ptr<bool> alive = alive_;
    QPointer<ExportSourceView> self(this);
    loader_ = std::thread([self, alive, file = fs::path(path_)] {
        std::optional<ExportSourceInspection> inspection;
        std::optional<std::string> failure;
        try {
            inspection = loadExportSource(file, std::nullopt, true);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(app, [self, alive, inspection = std::move(inspection), failure] {
            const auto live = alive.lock();
            if (!live || !*live || !self) return;
            self->inspected_ = inspection;
            if (failure) self->message_ = failure;
            self->rebuild();
        }, Qt::QueuedConnection);
    });
    rebuild();
}

ExportSourceView::~ExportSourceView() {
    *alive_ = false;
    if (loader_.joinable()) loader_.join();
}

void ExportSourceView::reject() {
    if (!copying_) QDialog::reject();
}

void ExportSourceView::rebuild() {
    clearLayout(rows_);
    close_->setEnabled(!copying_);
    const auto addLine = [this](const std::string& text, bool secondary = false) {
        auto* label = new QLabel(q(text));
        label->setWordWrap(true);
        if (secondary) label->setStyleSheet("color: " + styleColor(subtleTextColor()) + ";");
        rows_->addWidget(label);
        return label;
    };
    if (!inspected_ && !message_) addLine("Verifying the exported file\u2026");
    if (inspected_) {
        const auto& record = inspected_->record;
        auto* name = addLine(record.outputName);
        QFont font = name->font();
        font.setWeight(QFont::DemiBold);
        name->setFont(font);
        if (!inspected_->outputMatches) {
            addLine("The exported file is unavailable here. Its retained edit source can still be copied.");
        } else if (*inspected_->outputMatches) {
            addLine("The exported file matches this source record.");
        } else {
            addLine("The current file differs from this export. This record retains the earlier edit source.");
        }
        if (record.revision) {
            addLine("Saved revision: " + record.revision->name);
            addLine(record.revision->isFinal ? "Selected final when queued."
                                             : record.revision->approved ? "Approved when queued." : "Draft when queued.");
        } else {
            addLine(record.revisionCatalogLoaded ? "Working edit captured at export."
                                                 : "Working edit captured. Saved revision approval was unavailable when queued.");
        }
        if (const auto line = timelineLine(record)) addLine(*line);
        if (inspected_->missingMediaCount > 0)
            addLine(std::to_string(inspected_->missingMediaCount) + " referenced media files are currently missing.");
        if (inspected_->changedMediaCount > 0)
            addLine(std::to_string(inspected_->changedMediaCount) + " source files have changed since capture.");
        if (!record.changedSourceIds.empty())
            addLine("Source files changed while this export was queued or rendering. Approved revision identity could not be confirmed.");
        addLine("The edit snapshot is retained in this record. Source media and custom fonts must remain available and unchanged. "
                "Save an editable copy to collect available media into a separate project.",
                true);
        auto* actions = new QHBoxLayout;
        auto* reveal = new QPushButton("Show record in Finder");
        connect(reveal, &QPushButton::clicked, this, [this] {
            QDesktopServices::openUrl(QUrl::fromLocalFile(q(fs::path(path_).parent_path().string())));
        });
        actions->addWidget(reveal);
        auto* copy = new QPushButton(QString::fromUtf8("Save editable copy\u2026"));
        copy->setEnabled(!copying_);
        connect(copy, &QPushButton::clicked, this, [this] { chooseCopyDestination(); });
        actions->addWidget(copy);
        actions->addStretch(1);
        rows_->addLayout(actions);
    }
    if (message_) addLine(*message_, true);
}

void ExportSourceView::chooseCopyDestination() {
    auto* dialog = new QFileDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter("Klavora project (*.klproject)");
    dialog->selectFile("Export Source.klproject");
    dialog->setLabelText(QFileDialog::Accept, "Save Copy");
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (!file.isEmpty()) saveCopy(file.toStdString());
    });
    dialog->open();
}

void ExportSourceView::saveCopy(const fs::path& destination) {
    if (!inspected_ || copying_ || sessionAlive_.expired()) return;
    copying_ = true;
    rebuild();
    std::weak_ptr<bool> alive = alive_;
    const auto finish = [this, alive](std::optional<std::string> failure) {
        const auto live = alive.lock();
        if (!live || !*live) return;
        message_ = failure.value_or("Editable copy queued. Follow its progress and missing-media warnings under Export.");
        copying_ = false;
        rebuild();
    };
    try {
        session_.submitEditableCopy(inspected_->record.snapshot, inspected_->record.timelineId, destination, false,
                                    [destination] { ExportDestinationGuard::check(destination); },
                                    [finish](std::optional<DeliverySubmission>, std::exception_ptr error) {
                                        if (!error) return finish(std::nullopt);
                                        try {
                                            std::rethrow_exception(error);
                                        } catch (const std::exception& e) {
                                            finish(std::string(e.what()));
                                        } catch (...) {
                                            finish(std::string("The editable copy could not be queued."));
                                        }
                                    });
    } catch (const std::exception& error) {
        finish(std::string(error.what()));
    }
}

QStringList ExportSourceView::lines() const {
    QStringList texts;
    for (int i = 0; i < rows_->count(); ++i)
        if (auto* label = qobject_cast<QLabel*>(rows_->itemAt(i)->widget())) texts << label->text();
    return texts;
}

void showExportSource(const std::string& path, EditorSession& session, QWidget* parent) {
    auto* view = new ExportSourceView(path, session, parent);
    view->setAttribute(Qt::WA_DeleteOnClose);
    view->open();
}

}  // namespace klavora::editor
