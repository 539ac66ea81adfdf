#include "KlavoraEditor/ui/workspace/WorkbenchView.h"

#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/persistence/document/ProjectWindowContent.h"
#include "KlavoraEditor/ui/workspace/WorkspaceStageController.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace klavora::editor {
namespace {

constexpr WorkspaceSheet kSheets[] = {WorkspaceSheet::revisions, WorkspaceSheet::shotTakes,
                                      WorkspaceSheet::sequenceCues, WorkspaceSheet::voiceover};

Observed<bool>& sheetFlag(EditorSession& session, WorkspaceSheet sheet) {
    switch (sheet) {
    case WorkspaceSheet::revisions:
        return session.showRevisionDialog;
    case WorkspaceSheet::shotTakes:
        return session.showShotTakesDialog;
    case WorkspaceSheet::sequenceCues:
        return session.showMarkersDialog;
    case WorkspaceSheet::voiceover:
        return session.showVoiceoverDialog;
    }
    return session.showRevisionDialog;
}

}  // namespace

WorkbenchView::WorkbenchView(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("workbench");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    stage_ = new WorkspaceStageController(session, this);
    layout->addWidget(stage_);
    for (const auto& factory : workspaceOverlays())
        if (auto* overlay = factory(session, this)) {
            overlay->setGeometry(rect());
            overlay->raise();
            overlays_.push_back(overlay);
        }
    observerToken_ = session_.observation.addObserver([this](std::string_view property, ObservationRegistry::Phase phase) {
        if (phase != ObservationRegistry::Phase::didChange) return;
        if (property == "productionDrawerVisible" || property == "contextDockVisible") updateController();
        for (auto sheet : kSheets)
            if (property == sheetFlag(session_, sheet).name()) syncSheet(sheet);
    });
    updateController();
    syncSheets();
}

WorkbenchView::~WorkbenchView() { session_.observation.removeObserver(observerToken_); }

void WorkbenchView::install() {
    ProjectWindowContent::workbenchFactory() = [](DocumentSession& session, QWidget* parent) -> QWidget* {
        auto* editing = dynamic_cast<EditorSession*>(&session);
        if (!editing) return new QLabel("The workspace needs an editing session.", parent);
        return new WorkbenchView(*editing, parent);
    };
}

void WorkbenchView::updateController() {
    stage_->setCollapsed(!session_.productionDrawerVisible(), stage_->item(WorkspaceRegion::drawer));
    stage_->setCollapsed(!session_.contextDockVisible(), stage_->item(WorkspaceRegion::dock));
}

void WorkbenchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (const auto& overlay : overlays_)
        if (overlay) overlay->setGeometry(rect());
}

QDialog* WorkbenchView::sheet(WorkspaceSheet sheet) const {
    auto found = sheets_.find(sheet);
    return found == sheets_.end() ? nullptr : found->second.data();
}

QString WorkbenchView::notBuiltSentence(WorkspaceSheet sheet) const {
    switch (sheet) {
    case WorkspaceSheet::revisions:
        return "The revision history view is not built yet.";
    case WorkspaceSheet::shotTakes:
        return "The shot takes view is not built yet.";
    case WorkspaceSheet::sequenceCues:
        return "The markers view is not built yet.";
    case WorkspaceSheet::voiceover:
        return "The voiceover recorder view is not built yet.";
    }
    return {};
}

void WorkbenchView::syncSheets() {
    for (auto sheet : kSheets) syncSheet(sheet);
}

void WorkbenchView::syncSheet(WorkspaceSheet kind) {
    auto& flag = sheetFlag(session_, kind);
    auto& shown = sheets_[kind];
    if (!flag()) {
        if (shown) {
            auto* closing = shown.data();
            shown = nullptr;
            closing->close();
            closing->deleteLater();
        }
        return;
    }
    if (shown) return;
    auto* dialog = new QDialog(this);
    dialog->setObjectName("workspaceSheet");
    dialog->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(dialog);
    if (auto factory = workspaceSheet(kind)) {
        layout->addWidget(factory(session_, dialog));
    } else {
        auto* label = new QLabel(notBuiltSentence(kind), dialog);
        label->setObjectName("notBuilt");
        layout->addWidget(label);
        auto* close = new QPushButton("Close", dialog);
        close->setDefault(true);
        connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
        layout->addWidget(close);
    }
    shown = dialog;
    QPointer<QDialog> weak(dialog);
    connect(dialog, &QDialog::finished, this, [this, kind, weak] {
        if (sheets_[kind] != weak) return;  // closed because the flag went false
        sheets_[kind] = nullptr;
        if (weak) weak->deleteLater();
        sheetFlag(session_, kind).set(false);
    });
    dialog->open();
}

}  // namespace klavora::editor
