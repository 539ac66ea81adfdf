#include "KlavoraEditor/ui/workspace/StageFrameView.h"

#include "KlavoraEditor/engine/playback/PlaybackService.h"
#include "KlavoraEditor/engine/session/EditorSession.h"
#include "KlavoraEditor/ui/workspace/WorkspacePanes.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <mutex>

namespace klavora::editor {
namespace {

PlaybackService* playbackService(const std::shared_ptr<PlaybackEngine>& engine) {
    return dynamic_cast<PlaybackService*>(engine.get());
}

std::uint8_t clampByte(double value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0) + 0.5); }

// Limited-range BT.709 4:2:0 to RGB.
QImage planarToImage(const platform::media::PlanarPicture8& planar) {
    QImage image(planar.width, planar.height, QImage::Format_RGB32);
    const int chromaWidth = (planar.width + 1) / 2;
    for (int y = 0; y < planar.height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < planar.width; ++x) {
            const double luma = 1.164383 * (planar.y[static_cast<std::size_t>(y) * planar.width + x] - 16);
            const std::size_t chroma = static_cast<std::size_t>(y / 2) * chromaWidth + x / 2;
            const double cb = planar.cb[chroma] - 128.0;
            const double cr = planar.cr[chroma] - 128.0;
            row[x] = qRgb(clampByte(luma + 1.792741 * cr), clampByte(luma - 0.213249 * cb - 0.532909 * cr),
                          clampByte(luma + 2.112402 * cb));
        }
    }
    return image;
}

}  // namespace

// The newest frame from the render thread, handed to the view on the main thread.
struct StageFrameView::Mailbox {
    std::mutex mutex;
    std::shared_ptr<const platform::media::VideoFrame> frame;
    bool delivery = false;
    QPointer<StageFrameView> view;  // main thread only

    void deliver(std::shared_ptr<Mailbox> self) {
        std::shared_ptr<const platform::media::VideoFrame> newest;
        {
            std::lock_guard lock(mutex);
            newest = std::move(frame);
            frame = nullptr;
            delivery = false;
        }
        if (view && newest) view->showPicture(toImage(*newest));
        (void)self;
    }
};

StageFrameView* StageFrameView::forSession(EditorSession& session, QWidget* parent) {
    if (!playbackService(session.playbackEngine)) return nullptr;
    return new StageFrameView(session, parent);
}

StageFrameView::StageFrameView(EditorSession& session, QWidget* parent)
    : QWidget(parent), session_(session), engine_(session.playbackEngine), mailbox_(std::make_shared<Mailbox>()) {
    const auto& engine = session.playbackEngine;
    setObjectName("stagePicture");
    setAttribute(Qt::WA_OpaquePaintEvent);
    mailbox_->view = this;
    auto& player = playbackService(engine)->player();
    if (auto current = player.lastFrame()) picture_ = toImage(*current);
    std::weak_ptr<Mailbox> weak = mailbox_;
    player.setFrameSink([weak](std::shared_ptr<const platform::media::VideoFrame> frame, double) {
        auto mailbox = weak.lock();
        if (!mailbox || !frame) return;
        {
            std::lock_guard lock(mailbox->mutex);
            mailbox->frame = std::move(frame);
            if (mailbox->delivery) return;
            mailbox->delivery = true;
        }
        QMetaObject::invokeMethod(QCoreApplication::instance(), [mailbox] { mailbox->deliver(mailbox); },
                                  Qt::QueuedConnection);
    });
}

StageFrameView::~StageFrameView() {
    if (auto engine = engine_.lock())
        if (auto* service = playbackService(engine)) service->player().setFrameSink(nullptr);
}

void StageFrameView::showPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

QRect StageFrameView::letterbox(QSize size, QRect bounds) {
    if (size.isEmpty() || bounds.isEmpty()) return {};
    QSize fitted = size.scaled(bounds.size(), Qt::KeepAspectRatio);
    return QRect(bounds.x() + (bounds.width() - fitted.width()) / 2, bounds.y() + (bounds.height() - fitted.height()) / 2,
                 fitted.width(), fitted.height());
}

QImage StageFrameView::toImage(const platform::media::VideoFrame& frame) {
    if (frame.width <= 0 || frame.height <= 0) return {};
    if (frame.pixels.empty()) return frame.planar ? planarToImage(*frame.planar) : QImage();
    if (frame.stride < frame.width * 4 || frame.pixels.size() < static_cast<std::size_t>(frame.stride) * frame.height)
        return {};
    // BGRA bytes are ARGB32 words on this little-endian machine.
    return QImage(frame.pixels.data(), frame.width, frame.height, frame.stride, QImage::Format_ARGB32).copy();
}

std::optional<QPointF> StageFrameView::framePoint(QRect placed, QPoint point) {
    if (placed.isEmpty() || !placed.contains(point)) return std::nullopt;
    return QPointF((point.x() - placed.x() + 0.5) / placed.width(), (point.y() - placed.y() + 0.5) / placed.height());
}

void StageFrameView::mousePressEvent(QMouseEvent* event) {
    const auto& eyedropper = stageEyedropper();
    if (event->button() == Qt::LeftButton && eyedropper && session_.screenKeySamplingClipId.get()) {
        if (auto at = framePoint(letterbox(picture_.size(), rect()), event->position().toPoint())) {
            eyedropper(session_, at->x(), at->y());
            event->accept();
            return;
        }
    }
    QWidget::mousePressEvent(event);
}

void StageFrameView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Qt::black);
    if (picture_.isNull()) return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(letterbox(picture_.size(), rect()), picture_);
}

}  // namespace klavora::editor
