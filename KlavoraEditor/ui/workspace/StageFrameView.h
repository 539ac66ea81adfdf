#pragma once
// The stage's picture while the viewer itself is not built: the playback's current frame, scaled to
// fit and letterboxed on black. Frames arrive on the player's render thread; the view takes the
// newest one on the main thread.

#include <QImage>
#include <QWidget>

#include <memory>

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

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Mailbox;
    StageFrameView(std::shared_ptr<PlaybackEngine> engine, QWidget* parent);

    std::weak_ptr<PlaybackEngine> engine_;
    std::shared_ptr<Mailbox> mailbox_;
    QImage picture_;
};

}  // namespace klavora::editor
