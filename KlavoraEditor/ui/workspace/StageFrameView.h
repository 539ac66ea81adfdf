#pragma once
// The stage's picture while the viewer itself is not built: the playback's current frame, scaled to
// fit and letterboxed on black. Frames arrive on the player's render thread; the view takes the
// newest one on the main thread. While a key colour is being sampled, a left click on the picture
// goes to the registered stage eyedropper; other clicks pass on to the views below.

#include <QImage>
#include <QWidget>

#include <memory>
#include <optional>

namespace platform::media {
struct VideoFrame;
}

namespace klavora::editor {

class EditorSession;
class PlaybackEngine;

class StageFrameView : public QWidget {
    Q_OBJECT
public:
    // None when the session has no playback service to take pictures from.
    static StageFrameView* forSession(EditorSession& session, QWidget* parent);
    ~StageFrameView() override;

    const QImage& picture() const { return picture_; }
    void showPicture(QImage picture);
    // Where a picture of `size` lies inside `bounds`: as large as fits, centred.
    static QRect letterbox(QSize size, QRect bounds);
    static QImage toImage(const platform::media::VideoFrame& frame);
    // Where `point` of the view lies on the picture shown in `placed`, as fractions of the frame
    // from its top left; none outside the picture.
    static std::optional<QPointF> framePoint(QRect placed, QPoint point);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Mailbox;
    StageFrameView(EditorSession& session, QWidget* parent);

    EditorSession& session_;
    std::weak_ptr<PlaybackEngine> engine_;
    std::shared_ptr<Mailbox> mailbox_;
    QImage picture_;
};

}  // namespace klavora::editor
