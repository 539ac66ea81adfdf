#include "KlavoraEditor/ui/grade/HueCurvesView.h"

#include "KlavoraEditor/core/grade/GradeWheelMath.h"
#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/grade/CurvePadViews.h"
#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/FrameSampling.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace klavora::editor::gradeui {

namespace {

using Channel = HueCurvesEditor::Channel;
constexpr std::array kChannels{Channel::hue, Channel::sat, Channel::lum};

}  // namespace

HueCurvesView::HueCurvesView(EditorSession& session, const HueQualifier& curves, HueCurvesEditor::Report onChange,
                             HueCurvesEditor::Report onCommit, QWidget* parent)
    : QWidget(parent), session_(session), curves_(curves), editor_(std::move(onChange), std::move(onCommit)) {
    editor_.setCurves(curves);
    std::vector<std::pair<QString, std::optional<QColor>>> channels;
    for (Channel channel : kChannels) channels.push_back({QString::fromStdString(HueCurvesEditor::title(channel)), std::nullopt});
    auto parts = buildCurveEditor(
        this, channels,
        [this](std::size_t i) {
            editor_.selectChannel(kChannels[i]);
            sync();
        },
        [this] {
            editor_.resetChannel();
            sync();
        },
        curvePadHooks(editor_, [this](QPainter& p) { paintPad(p); }, [this] { sync(); },
                      [this] { return editor_.hasSelection() || editor_.currentPoints().size() >= 3; }),
        0.62,
        QStringLiteral("Pick a hue along the spectrum and drag it up or down. Double\u2011click a point to remove it. "
                       "Hold Option for fine moves."));
    std::copy(parts.chips.begin(), parts.chips.end(), chips_.begin());
    reset_ = parts.reset;
    pad_ = parts.pad;
    watchFrameChanges(session_, this, [this] { refreshHueBins(); });
    sync();
}

int HueCurvesView::segmentsFor(double width) { return std::max(static_cast<int>(width * 0.5), 96); }

void HueCurvesView::setCurves(const HueQualifier& curves) {
    if (curves == curves_) return;
    curves_ = curves;
    editor_.setCurves(curves);
    sync();
}

void HueCurvesView::sync() {
    const Channel shown = editor_.channel();
    for (Channel channel : kChannels)
        chips_[std::size_t(channel)]->setState(channel == shown, editor_.isEdited(channel));
    const QString title = QString::fromStdString(HueCurvesEditor::title(shown));
    reset_->setVisible(editor_.isEdited(shown));
    reset_->setToolTip(QStringLiteral("Reset ") + title.toLower() + QStringLiteral(" curve"));
    reset_->setAccessibleName(reset_->toolTip());
    pad_->setAccessibleName(QString::fromStdString(editor_.accessibilityLabel()));
    pad_->setAccessibleDescription(QString::fromStdString(editor_.accessibilityValue()));
    pad_->update();
}

void HueCurvesView::paintPad(QPainter& p) {
    const QRectF bounds(pad_->rect());
    drawPadFrame(p, bounds, pad_->hasFocus(), false);
    const QRectF plot = plotRect({{bounds.width(), bounds.height()}, 7, 12});
    drawHistogram(p, editor_.hueBins(), plot, inkSecondary());
    drawGrid(p, 12, 4, 2, plot);
    p.setPen(QPen(trackFill(), 0.5));
    p.drawLine(QPointF(plot.left(), plot.center().y()), QPointF(plot.right(), plot.center().y()));
    const QRectF strip(plot.left(), bounds.height() - 7 - 8, plot.width(), 8);
    QLinearGradient spectrum(strip.topLeft(), strip.topRight());
    for (int k = 0; k <= 12; ++k) {
        const auto rgb = GradeWheelMath::hueColor(k / 12.0);
        spectrum.setColorAt(k / 12.0, fromUnit(rgb[0], rgb[1], rgb[2]));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(spectrum);
    p.drawRoundedRect(strip, 2, 2);
    drawCurveAndHandles(p, editor_.displayedPoints(), HueQualifier::value, segmentsFor(bounds.width()), plot,
                        inkStrong(), editor_.draggedIndex(), editor_.selectedIndex());
    if (auto readout = editor_.readoutPoint()) drawReadout(p, QString::fromStdString(editor_.readoutText(*readout)));
    drawPadFrame(p, bounds, pad_->hasFocus(), true);
}

void HueCurvesView::refreshHueBins() {
    HueCurvesEditor::HistogramSource source;
    source.available = [this] { return playbackServiceOf(session_) != nullptr; };
    source.isPlaying = [this] { return session_.isPlaying.get(); };
    source.playheadFrame = [this] { return session_.playheadState().timelineFrame; };
    source.hueHistogram = [this](std::int64_t frame, int bins, auto done) {
        QTimer::singleShot(0, this, [this, frame, bins, done] {
            auto* service = playbackServiceOf(session_);
            done(service ? service->hueHistogram(frame, false, bins) : std::nullopt);
            pad_->update();
        });
    };
    editor_.refreshHueBins(source);
}

void HueCurvesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshHueBins();
}

}  // namespace klavora::editor::gradeui
