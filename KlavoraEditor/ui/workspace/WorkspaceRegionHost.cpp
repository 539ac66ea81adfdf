#include "KlavoraEditor/ui/workspace/WorkspaceRegionHost.h"

#include "KlavoraEditor/engine/session/WorkspaceRegionNames.h"
#include "KlavoraEditor/ui/stage/PreviewTabStrip.h"
#include "KlavoraEditor/ui/workspace/StageFrameView.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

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
    // The stage's header starts with the preview tabs: the sequence and the media opened for preview.
    if (region == WorkspaceRegion::stage) layout->addWidget(new PreviewTabStrip(session, host));
    layout->addWidget(makeContent(session, region, host), 1);
    return host;
}

}  // namespace klavora::editor
