#include "KlavoraEditor/ui/grade/ToneCurveView.h"

#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/grade/CurvePadViews.h"
#include "KlavoraEditor/ui/grade/DockControls.h"
#include "KlavoraEditor/ui/grade/FrameSampling.h"
#include "KlavoraEditor/ui/grade/GradePalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace klavora::editor::gradeui {

namespace {

using Channel = ToneCurveEditor::Channel;
constexpr std::array kChannels{Channel::luma, Channel::red, Channel::green, Channel::blue};

QColor channelInk(Channel channel) {
    switch (channel) {
    case Channel::luma: return inkStrong();
    case Channel::red: return channelRed();
    case Channel::green: return channelGreen();
    case Channel::blue: return channelBlue();
    }
    return inkStrong();
}

const std::vector<CurvePoint>& storedPoints(const ToneCurve& curve, Channel channel) {
    switch (channel) {
    case Channel::luma: return curve.master;
    case Channel::red: return curve.red;
    case Channel::green: return curve.green;
    case Channel::blue: return curve.blue;
    }
    return curve.master;
}

QString percent(double v) { return QString::number(static_cast<long long>(std::round(v * 100))); }

}  // namespace

ToneCurveView::ToneCurveView(EditorSession& session, const ToneCurve& curve, ToneCurveEditor::Report onChange,
                             ToneCurveEditor::Report onCommit, QWidget* parent)
    : QWidget(parent), session_(session), curve_(curve), editor_(std::move(onChange), std::move(onCommit)) {
    editor_.setCurve(curve);
    std::vector<std::pair<QString, std::optional<QColor>>> channels;
    for (Channel channel : kChannels)
        channels.push_back({QString::fromUtf8(ToneCurveEditor::channelName(channel).data()), channelInk(channel)});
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
        curvePadHooks(editor_, [this](QPainter& p) { paintPad(p); }, [this] { sync(); }),
        1.0,
        QStringLiteral("Add a point with a click, then drag to adjust the curve. Hold Option for smaller changes. "
                       "Double\u2011click a point to delete it."));
    std::copy(parts.chips.begin(), parts.chips.end(), chips_.begin());
    reset_ = parts.reset;
    pad_ = parts.pad;
    watchFrameChanges(session_, this, [this] { refreshHistograms(); });
    sync();
}

int ToneCurveView::segmentsFor(double width) { return std::max(64, static_cast<int>(width * 0.5)); }

void ToneCurveView::setCurve(const ToneCurve& curve) {
    if (curve == curve_) return;
    curve_ = curve;
    editor_.setCurve(curve);
    sync();
}

bool ToneCurveView::channelEdited(Channel channel) const {
    const auto& points = storedPoints(curve_, channel);
    return !points.empty() && points != identityCurvePoints();
}

QString ToneCurveView::accessibilityValueText() const {
    const auto n = editor_.workingPoints().size();
    const auto readout = editor_.readoutPoint();
    if (!readout) return n == 2 ? QStringLiteral("Straight") : QString::number(n) + QStringLiteral(" points");
    return QString::number(n) + QStringLiteral(" points. Point at input ") + percent(readout->x) +
           QStringLiteral(" percent, output ") + percent(readout->y) + QStringLiteral(" percent");
}

void ToneCurveView::sync() {
    const Channel shown = editor_.channel();
    for (Channel channel : kChannels) chips_[std::size_t(channel)]->setState(channel == shown, channelEdited(channel));
    const QString name = QString::fromUtf8(ToneCurveEditor::channelName(shown).data());
    reset_->setVisible(channelEdited(shown));
    reset_->setToolTip(QStringLiteral("Reset ") + name.toLower() + QStringLiteral(" curve"));
    reset_->setAccessibleName(reset_->toolTip());
    pad_->setAccessibleName(name + QStringLiteral(" curve"));
    pad_->setAccessibleDescription(accessibilityValueText());
    pad_->update();
}

void ToneCurveView::paintPad(QPainter& p) {
    const QRectF bounds(pad_->rect());
    drawPadFrame(p, bounds, pad_->hasFocus(), false);
    const QRectF plot = plotRect({{bounds.width(), bounds.height()}, 7, 0});
    const Channel channel = editor_.channel();
    const QColor ink = channelInk(channel);
    drawHistogram(p, editor_.histograms().bins[std::size_t(channel)], plot, ink);
    drawGrid(p, 8, 8, 2, plot);
    p.setPen(QPen(trackFill(), 0.5));
    p.drawLine(plot.bottomLeft(), plot.topRight());
    drawCurveAndHandles(p, editor_.workingPoints(), evaluateCurvePoints, segmentsFor(bounds.width()), plot, ink,
                        editor_.draggedIndex(), editor_.selectedIndex());
    if (auto readout = editor_.readoutPoint())
        drawReadout(p, QStringLiteral("In ") + percent(readout->x) + QStringLiteral("  Out ") + percent(readout->y));
    drawPadFrame(p, bounds, pad_->hasFocus(), true);
}

void ToneCurveView::refreshHistograms() {
    ToneCurveEditor::HistogramSource source;
    source.available = [this] { return playbackServiceOf(session_) != nullptr; };
    source.isPlaying = [this] { return session_.isPlaying.get(); };
    source.playheadFrame = [this] { return session_.playheadState().timelineFrame; };
    source.frameHistograms = [this](std::int64_t frame, int bins, auto done) {
        QTimer::singleShot(0, this, [this, frame, bins, done] {
            std::optional<std::array<std::vector<float>, 4>> arrays;
            if (auto* service = playbackServiceOf(session_)) {
                if (auto tones = service->toneHistograms(frame, false, bins))
                    arrays = std::array{tones->luma, tones->red, tones->green, tones->blue};
            }
            done(std::move(arrays));
            pad_->update();
        });
    };
    editor_.refreshHistograms(source);
}

void ToneCurveView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    refreshHistograms();
}

}  // namespace klavora::editor::gradeui
