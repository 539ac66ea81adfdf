#include "KlavoraEditor/ui/storeui/MediaPreviewPlayer.h"

#include <QAudioOutput>
#include <QMediaPlayer>
#include <QUrl>
#include <QVideoWidget>

#include <cmath>

namespace klavora::editor {

MediaPreviewPlayer::MediaPreviewPlayer(const std::filesystem::path& file, QWidget* parent)
    : video_(new QVideoWidget(parent)), player_(new QMediaPlayer(video_)), audio_(new QAudioOutput(video_)) {
    player_->setAudioOutput(audio_);
    player_->setVideoOutput(video_);
    player_->setSource(QUrl::fromLocalFile(QString::fromStdString(file.string())));
}

// The widget tree owns the video widget (and through it the player); a view that drops the player
// early takes the widget down with it.
MediaPreviewPlayer::~MediaPreviewPlayer() {
    if (player_) player_->stop();
    delete video_;
}

QWidget* MediaPreviewPlayer::widget() { return video_; }

void MediaPreviewPlayer::pause() { player_->pause(); }

double MediaPreviewPlayer::currentTime() const { return static_cast<double>(player_->position()) / 1000.0; }

// Qt positions are whole milliseconds; seeking rounds to the nearest one, the finest step it has.
void MediaPreviewPlayer::seekExactly(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
    player_->setPosition(static_cast<qint64>(std::llround(seconds * 1000.0)));
}

PreviewPlayerFactory mediaPreviewPlayers() {
    return [](const std::filesystem::path& file, QWidget* parent) -> std::unique_ptr<PreviewPlayer> {
        return std::make_unique<MediaPreviewPlayer>(file, parent);
    };
}

}  // namespace klavora::editor
