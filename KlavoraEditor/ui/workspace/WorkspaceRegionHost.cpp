#include "KlavoraEditor/ui/workspace/WorkspaceRegionHost.h"

#include "KlavoraEditor/engine/session/WorkspaceRegionNames.h"
#include "KlavoraEditor/ui/stage/PreviewTabStrip.h"
#include "KlavoraEditor/ui/stage/StageControls.h"
#include "KlavoraEditor/ui/workspace/StageFrameView.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace klavora::editor {

QString workspaceRegionHostName(WorkspaceRegion region) {
    return QString::fromUtf8(workspaceRegionName(region).data(), static_cast<int>(workspaceRegionName(region).size())) +
           "Region";
}

QString notBuiltSentence(WorkspaceRegion region) {
    switch (region) {
    case WorkspaceRegion::drawer:
        return "The media library view is not built yet.";
    case WorkspaceRegion::stage:
        return "The viewer is not built yet.";
    case WorkspaceRegion::dock:
        return "The inspector view is not built yet.";
    case WorkspaceRegion::sequence:
        return "The timeline view is not built yet.";
    }
    return {};
}

namespace {

QWidget* makeContent(EditorSession& session, WorkspaceRegion region, QWidget* host) {
    auto panes = workspacePanes(region);
    if (panes.size() == 1) return panes.front().factory(session, host);
    if (panes.size() > 1) {
        auto* tabs = new QTabWidget(host);
        tabs->setDocumentMode(true);
        for (const auto& pane : panes) tabs->addTab(pane.factory(session, tabs), pane.title);
        return tabs;
    }
    if (region == WorkspaceRegion::stage)
        if (auto* frames = StageFrameView::forSession(session, host)) return frames;
    auto* label = new QLabel(notBuiltSentence(region), host);
    label->setObjectName("notBuilt");
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    return label;
}

}  // namespace

QWidget* makeWorkspaceRegionHost(EditorSession& session, WorkspaceRegion region, QWidget* parent) {
    auto* host = new QWidget(parent);
    host->setObjectName(workspaceRegionHostName(region));
    host->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (region != WorkspaceRegion::stage) {
        layout->addWidget(makeContent(session, region, host), 1);
        return host;
    }
    // The stage: a header with the preview tabs and the zoom menu, the picture, and a controls bar
    // with the canvas tools at its leading end and the view controls at its trailing end.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 6, 0);
    header->addWidget(new PreviewTabStrip(session, host), 1);
    header->addWidget(new PreviewZoomMenu(session, host));
    layout->addLayout(header);
    layout->addWidget(makeContent(session, region, host), 1);
    auto* controls = new QHBoxLayout;
    controls->setContentsMargins(6, 2, 6, 2);
    controls->addWidget(new StageCanvasTools(session, host));
    controls->addStretch(1);
    controls->addWidget(new StageViewControls(session, host));
    layout->addLayout(controls);
    return host;
}

}  // namespace klavora::editor
