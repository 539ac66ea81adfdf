#include "KlavoraEditor/ui/storeui/ProjectRevisionsView.h"

#include "KlavoraEditor/ui/modelviews/UiKitColors.h"
#include "KlavoraEditor/persistence/store/RevisionIssue.h"

#include <QDateTime>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace klavora::editor {

namespace {

constexpr double kReferenceDateOffset = 978'307'200.0;

QString describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromStdString(e.what());
    } catch (...) {
        return "The operation failed.";
    }
}

QLabel* muted(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setStyleSheet("color: " + styleColor(mutedTextColor()) + ";");
    label->setWordWrap(true);
    return label;
}

}  // namespace

ProjectRevisionsView::ProjectRevisionsView(RevisionSession& session, MainThreadEnvironment environment, QWidget* parent)
    : QWidget(parent), session_(session), environment_(std::move(environment)) {
    setFixedWidth(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);

    auto* header = new QHBoxLayout;
    auto* title = new QLabel("Revisions", this);
    QFont font = title->font();
    font.setPointSizeF(15);
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    header->addWidget(title);
    header->addStretch();
    reload_ = new QPushButton("Reload", this);
    close_ = new QPushButton("Close", this);
    header->addWidget(reload_);
    header->addWidget(close_);
    column->addLayout(header);
    column->addWidget(muted("Save an edit before revising it. Approval and final selection apply to saved snapshots, not "
                            "the working cut.",
                            this));

    auto* nameRow = new QHBoxLayout;
    name_ = new QLineEdit(this);
    name_->setPlaceholderText("Revision name");
    name_->setAccessibleName("Revision name");
    submit_ = new QPushButton("Save current edit", this);
    cancelRename_ = new QPushButton("Cancel rename", this);
    nameRow->addWidget(name_, 1);
    nameRow->addWidget(submit_);
    nameRow->addWidget(cancelRename_);
    column->addLayout(nameRow);

    auto* finalRow = new QHBoxLayout;
    finalRow_ = new QLabel(this);
    clearFinal_ = new QPushButton("Clear final", this);
    finalRow->addWidget(finalRow_);
    finalRow->addStretch();
    finalRow->addWidget(clearFinal_);
    column->addLayout(finalRow);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    column->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(160);
    scroll->setMaximumHeight(380);
    list_ = new QWidget(scroll);
    listLayout_ = new QVBoxLayout(list_);
    listLayout_->setSpacing(10);
    listLayout_->addStretch();
    scroll->setWidget(list_);
    column->addWidget(scroll);

    comparisonBlock_ = new QLabel(this);
    comparisonBlock_->setWordWrap(true);
    column->addWidget(comparisonBlock_);
    busyLabel_ = muted("Working with revisions", this);
    busyLabel_->setAccessibleName("Working with revisions");
    column->addWidget(busyLabel_);
    messageLabel_ = muted("", this);
    column->addWidget(messageLabel_);
    sourceRecord_ = new QPushButton(QString::fromUtf8("Open export source record\xE2\x80\xA6"), this);
    column->addWidget(sourceRecord_);
    auto* note = muted("History stays on this computer. Source media and fonts must remain available and unchanged. Save an "
                       "editable copy to collect available media into a separate project.",
                       this);
    column->addWidget(note);

    connect(reload_, &QPushButton::clicked, this, [this] { requestReload(); });
    connect(close_, &QPushButton::clicked, this, [this] { close(); });
    connect(submit_, &QPushButton::clicked, this, [this] { submitName(); });
    connect(name_, &QLineEdit::returnPressed, this, [this] { submitName(); });
    connect(name_, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(cancelRename_, &QPushButton::clicked, this, [this] { cancelRename(); });
    connect(clearFinal_, &QPushButton::clicked, this, [this] { selectFinal(std::nullopt); });
    connect(sourceRecord_, &QPushButton::clicked, this, [this] { chooseSourceRecord(); });
    refresh();
    requestReload();
}

void ProjectRevisionsView::run(bool keepMessage, Operation operation) {
    if (busy_) return;
    busy_ = true;
    if (!keepMessage) message_.reset();
    refresh();
    operation([this](std::exception_ptr error) { finish(error); });
}

void ProjectRevisionsView::finish(std::exception_ptr error) {
    if (error) message_ = describe(error);
    busy_ = false;
    if (reloadQueued_) {
        reloadQueued_ = false;
        busy_ = true;
        refresh();
        session_.reloadRevisionCatalog([this](std::exception_ptr reloadError) { finish(reloadError); });
        return;
    }
    refresh();
}

void ProjectRevisionsView::requestReload() {
    if (busy_) {
        reloadQueued_ = true;
        return;
    }
    run(false, [this](RevisionSession::Done done) { session_.reloadRevisionCatalog(std::move(done)); });
}

void ProjectRevisionsView::projectChanged() {
    message_.reset();
    comparison_.reset();
    requestReload();
}

void ProjectRevisionsView::submitName() {
    const auto& catalog = session_.revisionCatalog();
    if (busy_ || !catalog) return;
    auto renaming = renaming_;
    auto name = name_->text().toStdString();
    auto expected = catalog->revision;
    run(false, [this, renaming, name, expected](RevisionSession::Done done) {
        try {
            auto library = session_.revisionLibraryURL();
            auto timelineId = session_.activeTimelineId();
            auto apply = [this, library, expected, done](ProjectRevisionArchive::Change change) {
                try {
                    if (session_.revisionLibraryURL() != library)
                        throw RevisionIssue("The project changed. Save the revision again in the intended project.");
                } catch (...) {
                    done(std::current_exception());
                    return;
                }
                session_.applyRevisionChange(std::move(change), expected, [this, done](std::exception_ptr error) {
                    if (!error) {
                        renaming_.reset();
                        name_->clear();
                        comparison_.reset();
                    }
                    done(error);
                });
            };
            if (renaming) {
                apply(ProjectRevisionArchive::Rename{*renaming, name});
                return;
            }
            session_.captureWorkingSnapshot(
                [apply, name, timelineId, done](std::optional<EditSourceSnapshot> snapshot, std::exception_ptr error) {
                    if (error) {
                        done(error);
                        return;
                    }
                    apply(ProjectRevisionArchive::Save{name, timelineId, std::move(*snapshot)});
                });
        } catch (...) {
            done(std::current_exception());
        }
    });
}

void ProjectRevisionsView::applyChange(ProjectRevisionArchive::Change change) {
    const auto& catalog = session_.revisionCatalog();
    if (!catalog) return;
    auto expected = catalog->revision;
    run(false, [this, change = std::move(change), expected](RevisionSession::Done done) {
        session_.applyRevisionChange(change, expected, [this, done](std::exception_ptr error) {
            if (!error) comparison_.reset();
            done(error);
        });
    });
}

void ProjectRevisionsView::approve(const SavedEditRevision& revision) {
    applyChange(ProjectRevisionArchive::Approve{revision.id, !revision.approvedAt.has_value()});
}

void ProjectRevisionsView::selectFinal(const std::optional<std::string>& id) {
    applyChange(ProjectRevisionArchive::SelectFinal{id});
}

void ProjectRevisionsView::confirmDelete(const std::string& id) {
    applyChange(ProjectRevisionArchive::Delete{id});
    deleting_.reset();
    refresh();
}

void ProjectRevisionsView::beginRename(const SavedEditRevision& revision) {
    renaming_ = revision.id;
    name_->setText(QString::fromStdString(revision.name));
    refresh();
}

void ProjectRevisionsView::cancelRename() {
    renaming_.reset();
    name_->clear();
    refresh();
}

void ProjectRevisionsView::compare(const SavedEditRevision& revision) {
    run(false, [this, revision](RevisionSession::Done done) {
        auto url = session_.projectURL();
        auto edits = session_.projectRevision();
        session_.captureWorkingSnapshot([this, revision, url, edits, done](std::optional<EditSourceSnapshot> working,
                                                                          std::exception_ptr error) {
            if (error) {
                done(error);
                return;
            }
            auto environment = environment_;
            environment.runInBackground([this, revision, url, edits, done, environment, working = std::move(*working)] {
                std::optional<RevisionComparison> result;
                std::exception_ptr failure;
                try {
                    result = RevisionComparison::compare(revision.source, working);
                } catch (...) {
                    failure = std::current_exception();
                }
                environment.runOnMain([this, revision, url, edits, done, result, failure] {
                    if (failure) {
                        done(failure);
                        return;
                    }
                    if (session_.projectURL() != url) {
                        done(nullptr);
                        return;
                    }
                    if (session_.projectRevision() != edits) {
                        message_ = "The working edit changed while comparing. Compare again for the latest changes.";
                        comparison_.reset();
                    } else {
                        comparison_ = result;
                        comparisonName_ = QString::fromStdString(revision.name);
                    }
                    done(nullptr);
                });
            });
        });
    });
}

void ProjectRevisionsView::queueCopy(const SavedEditRevision& revision, const std::filesystem::path& destination) {
    run(false, [this, revision, destination](RevisionSession::Done done) {
        session_.queueEditableCopy(revision.source, revision.timelineId, destination, [this, done](std::exception_ptr error) {
            if (!error) message_ = "Editable copy queued. Follow its progress and any missing-media warnings under Export.";
            done(error);
        });
    });
}

void ProjectRevisionsView::chooseCopyDestination(const SavedEditRevision& revision) {
    auto* dialog = new QFileDialog(this, "Save Copy");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter("Klavora Project (*.klproject)");
    dialog->setDefaultSuffix("klproject");
    dialog->setLabelText(QFileDialog::Accept, "Save Copy");
    dialog->selectFile(proposedCopyName(revision.name));
    connect(dialog, &QFileDialog::fileSelected, this, [this, revision](const QString& file) {
        if (!file.isEmpty()) queueCopy(revision, std::filesystem::path(file.toStdString()));
    });
    dialog->open();
}

void ProjectRevisionsView::chooseSourceRecord() {
    auto* dialog = new QFileDialog(this, "Open Export Source Record");
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setNameFilter("JSON (*.json)");
    connect(dialog, &QFileDialog::fileSelected, this, [this](const QString& file) {
        if (!file.isEmpty()) sourceRecordPath_ = std::filesystem::path(file.toStdString());
    });
    dialog->open();
}

QString ProjectRevisionsView::proposedCopyName(const std::string& revisionName) {
    auto stem = [](QString text) {
        text = text.trimmed();
        text.replace('/', '-').replace(':', '-');
        return text;
    };
    auto name = stem(QString::fromStdString(revisionName));
    if (name.isEmpty()) name = stem("Revision");
    if (name.isEmpty()) name = "Untitled";
    return name + ".klproject";
}

QStringList ProjectRevisionsView::comparisonLines() const {
    if (!comparison_) return {};
    const auto& c = *comparison_;
    if (c.identical) return {"Working edit matches " + comparisonName_ + "."};
    QStringList lines{"Changes since " + comparisonName_};
    lines << QString("Timelines: %1 added, %2 removed, %3 changed.").arg(c.timelinesAdded).arg(c.timelinesRemoved).arg(c.timelinesChanged);
    lines << QString("Clips: %1 added, %2 removed, %3 changed.").arg(c.clipsAdded).arg(c.clipsRemoved).arg(c.clipsChanged);
    if (c.shotNotesChanged) lines << "Shot notes or take links changed.";
    if (c.libraryChanged) lines << "The media library changed.";
    if (c.mediaFilesChanged >= 1) lines << QString("%1 source files changed.").arg(c.mediaFilesChanged);
    return lines;
}

QStringList ProjectRevisionsView::rowNames() const {
    QStringList names;
    if (const auto& catalog = session_.revisionCatalog())
        for (auto it = catalog->records.rbegin(); it != catalog->records.rend(); ++it) names << QString::fromStdString(it->name);
    return names;
}

QString ProjectRevisionsView::emptyText() const {
    const auto& catalog = session_.revisionCatalog();
    return catalog && catalog->records.empty() ? "No saved revisions yet." : "";
}

QPushButton* ProjectRevisionsView::button(const QString& text) const {
    for (auto* candidate : findChildren<QPushButton*>())
        if (candidate->text() == text && candidate->isVisibleTo(this)) return candidate;
    return nullptr;
}

void ProjectRevisionsView::refresh() {
    const auto& catalog = session_.revisionCatalog();
    reload_->setEnabled(!busy_);
    close_->setEnabled(!busy_);
    submit_->setText(renaming_ ? "Rename" : "Save current edit");
    submit_->setEnabled(!busy_ && !name_->text().trimmed().isEmpty() && catalog.has_value());
    cancelRename_->setVisible(renaming_.has_value());
    const SavedEditRevision* finalRecord = catalog ? catalog->finalRecord() : nullptr;
    finalRow_->setVisible(finalRecord != nullptr);
    clearFinal_->setVisible(finalRecord != nullptr);
    clearFinal_->setEnabled(!busy_);
    if (finalRecord) finalRow_->setText("Saved final: " + QString::fromStdString(finalRecord->name));
    comparisonBlock_->setVisible(comparison_.has_value());
    comparisonBlock_->setText(comparisonLines().join('\n'));
    busyLabel_->setVisible(busy_);
    messageLabel_->setVisible(message_.has_value());
    messageLabel_->setText(message_.value_or(""));
    sourceRecord_->setEnabled(!busy_);
    rebuildList();
}

void ProjectRevisionsView::rebuildList() {
    while (listLayout_->count() > 1) {
        auto* item = listLayout_->takeAt(0);
        // A row's own button may be the one being clicked: let the event loop delete it.
        if (auto* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    const auto& catalog = session_.revisionCatalog();
    if (!catalog) return;
    if (catalog->records.empty()) {
        listLayout_->insertWidget(0, muted("No saved revisions yet.", list_));
        return;
    }
    int position = 0;
    for (auto it = catalog->records.rbegin(); it != catalog->records.rend(); ++it) {
        const auto& revision = *it;
        bool isFinal = catalog->finalId && *catalog->finalId == revision.id;
        auto* row = new QWidget(list_);
        auto* rowColumn = new QVBoxLayout(row);
        rowColumn->setSpacing(6);
        auto* line = new QHBoxLayout;
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto* title = new QLabel(QString::fromStdString(revision.name), row);
        QFont bold = title->font();
        bold.setWeight(QFont::DemiBold);
        title->setFont(bold);
        texts->addWidget(title);
        auto created = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(revision.createdAt + kReferenceDateOffset));
        texts->addWidget(muted(QLocale().toString(created, QLocale::ShortFormat) + QString::fromUtf8(" \xC2\xB7 ") +
                                   (revision.approvedAt ? "Approved" : "Draft"),
                               row));
        line->addLayout(texts);
        line->addStretch();
        auto* compareButton = new QPushButton("Compare", row);
        compareButton->setEnabled(!busy_);
        connect(compareButton, &QPushButton::clicked, this, [this, revision] { compare(revision); });
        line->addWidget(compareButton);
        auto* menuButton = new QToolButton(row);
        menuButton->setText(QString::fromUtf8("\xE2\x80\xA6"));
        menuButton->setAccessibleName("Manage revision " + QString::fromStdString(revision.name));
        menuButton->setEnabled(!busy_);
        menuButton->setPopupMode(QToolButton::InstantPopup);
        auto* menu = new QMenu(menuButton);
        menu->addAction("Rename", this, [this, revision] { beginRename(revision); });
        auto* approval = menu->addAction(revision.approvedAt ? "Remove approval" : "Approve", this,
                                         [this, revision] { approve(revision); });
        approval->setEnabled(!isFinal);
        auto* final = menu->addAction("Select as final", this, [this, id = revision.id] { selectFinal(id); });
        final->setEnabled(revision.approvedAt && !isFinal);
        menu->addAction(QString::fromUtf8("Save editable copy\xE2\x80\xA6"), this,
                        [this, revision] { chooseCopyDestination(revision); });
        menu->addSeparator();
        auto* remove = menu->addAction("Delete revision", this, [this, id = revision.id] { askDelete(id); });
        remove->setEnabled(!isFinal);
        menuButton->setMenu(menu);
        line->addWidget(menuButton);
        rowColumn->addLayout(line);
        if (deleting_ == revision.id) {
            auto* confirm = new QHBoxLayout;
            confirm->addWidget(new QLabel("Delete this saved snapshot?", row));
            confirm->addStretch();
            auto* cancel = new QPushButton("Cancel", row);
            auto* del = new QPushButton("Delete", row);
            connect(cancel, &QPushButton::clicked, this, [this] {
                deleting_.reset();
                refresh();
            });
            connect(del, &QPushButton::clicked, this, [this, id = revision.id] { confirmDelete(id); });
            confirm->addWidget(cancel);
            confirm->addWidget(del);
            rowColumn->addLayout(confirm);
        }
        listLayout_->insertWidget(position++, row);
    }
}

}  // namespace klavora::editor
