#include "KlavoraEditor/ui/stage/StageControls.h"

#include "KlavoraEditor/engine/session/EditorSession.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <cmath>
#include <string_view>

namespace klavora::editor {
namespace {

QToolButton* toolButton(const QString& glyph, const QString& text, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(glyph);
    b->setToolTip(text);
    b->setAccessibleName(text);
    b->setAccessibleDescription(text);
    b->setAutoRaise(true);
    b->setFixedSize(28, 28);
    return b;
}

// Calls `refresh` after any change of the listed session properties.
int watch(EditorSession& session, std::vector<std::string_view> properties, std::function<void()> refresh) {
    return session.observation.addObserver(
        [properties = std::move(properties), refresh = std::move(refresh)](std::string_view property,
                                                                           ObservationRegistry::Phase phase) {
            if (phase != ObservationRegistry::Phase::didChange) return;
            for (auto p : properties)
                if (p == property) return refresh();
        });
}

bool mediaTabActive(const EditorSession& session) {
    const auto tab = session.activePreviewTab();
    return tab && std::holds_alternative<StageTab::MediaAsset>(tab->content);
}

}  // namespace

const std::vector<StageZoomStep>& stageZoomSteps() {
    static const std::vector<StageZoomStep> steps = {{"25%", 0.25}, {"50%", 0.5},  {"75%", 0.75}, {"Fit", 1.0},
                                                     {"125%", 1.25}, {"150%", 1.5}, {"200%", 2.0}};
    return steps;
}

QString stageZoomText(double zoom) {
    if (std::fabs(zoom - 1) < 0.01) return "Fit";
    return QString::number(static_cast<long long>(std::trunc(zoom * 100))) + "%";
}

void applyStageZoomStep(EditorSession& session, const StageZoomStep& step) {
    session.canvasOffset.set(CanvasOffset{});
    session.setCanvasZoom(step.scale);
}

StageCanvasTools::StageCanvasTools(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("stageCanvasTools");
    setAccessibleName("Canvas tools");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    transform_ = toolButton(QString::fromUtf8("\u2725"), "Transform", this);
    crop_ = toolButton(QString::fromUtf8("\u2317"), "Crop", this);
    for (auto* b : {transform_, crop_}) {
        b->setCheckable(true);
        row->addWidget(b);
    }
    connect(transform_, &QToolButton::clicked, this, [this] {
        const bool on = !session_.transformEditingActive();
        session_.transformEditingActive.set(on);
        if (on) session_.cropEditingActive.set(false);
    });
    connect(crop_, &QToolButton::clicked, this, [this] {
        const bool on = !session_.cropEditingActive();
        session_.cropEditingActive.set(on);
        if (on) session_.transformEditingActive.set(false);
    });
    observer_ = watch(session_,
                      {"transformEditingActive", "cropEditingActive", "selectedClipIds", "timelines", "previewTabs",
                       "activePreviewTabId"},
                      [this] { refresh(); });
    refresh();
}

StageCanvasTools::~StageCanvasTools() { session_.observation.removeObserver(observer_); }

void StageCanvasTools::refresh() {
    // While a media tab is shown the group takes no room.
    setVisible(!mediaTabActive(session_));
    transform_->setEnabled(session_.stageTransformTarget().has_value());
    crop_->setEnabled(session_.stageEditTarget().has_value());
    transform_->setChecked(session_.transformEditingActive());
    crop_->setChecked(session_.cropEditingActive());
}

StageViewControls::StageViewControls(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("preview-stage-view-controls");
    setAccessibleName("Stage view controls");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    capture_ = toolButton(QString::fromUtf8("\u25c9"), "Save Frame to Media", this);
    row->addWidget(capture_);
    connect(capture_, &QToolButton::clicked, this, [this] { session_.saveFrameToLibrary(); });
    observer_ = watch(session_, {"previewTabs", "activePreviewTabId"}, [this] { refresh(); });
    refresh();
}

StageViewControls::~StageViewControls() { session_.observation.removeObserver(observer_); }

void StageViewControls::refresh() {
    const auto tab = session_.activePreviewTab();
    const auto* media = tab ? std::get_if<StageTab::MediaAsset>(&tab->content) : nullptr;
    capture_->setVisible(!media || media->type == MediaKind::video);
}

PreviewZoomMenu::PreviewZoomMenu(EditorSession& session, QWidget* parent) : QWidget(parent), session_(session) {
    setObjectName("previewZoomMenu");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    button_ = new QToolButton(this);
    button_->setPopupMode(QToolButton::InstantPopup);
    button_->setAutoRaise(true);
    button_->setToolTip("Preview zoom");
    button_->setAccessibleName("Preview zoom");
    button_->setAccessibleDescription("Preview zoom");
    // The widest text sets the width, so the label never jumps.
    button_->setMinimumWidth(button_->fontMetrics().horizontalAdvance(QString::fromUtf8("\u2316 800% \u25be")) + 16);
    auto* menu = new QMenu(button_);
    for (const StageZoomStep& step : stageZoomSteps()) {
        QAction* action = menu->addAction(step.title);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, step] { applyStageZoomStep(session_, step); });
    }
    button_->setMenu(menu);
    row->addWidget(button_);
    observer_ = watch(session_, {"canvasZoom"}, [this] { refresh(); });
    refresh();
}

PreviewZoomMenu::~PreviewZoomMenu() { session_.observation.removeObserver(observer_); }

void PreviewZoomMenu::refresh() {
    const double zoom = session_.canvasZoom();
    const QString text = stageZoomText(zoom);
    button_->setText(QString::fromUtf8("\u2316 ") + text + QString::fromUtf8(" \u25be"));
    button_->setAccessibleDescription(text);
    const auto actions = button_->menu()->actions();
    for (int i = 0; i < actions.size(); ++i)
        actions[i]->setChecked(std::fabs(zoom - stageZoomSteps()[static_cast<std::size_t>(i)].scale) < 0.01);
}

}  // namespace klavora::editor
