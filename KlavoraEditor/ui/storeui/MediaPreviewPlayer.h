#pragma once
// The application's preview player: Qt Multimedia playing one movie file in a video widget,
// paused on its first frame until the user plays it.

#include "KlavoraEditor/ui/storeui/PreviewPlayer.h"

#include <memory>

class QAudioOutput;
class QMediaPlayer;
class QVideoWidget;

namespace klavora::editor {

class MediaPreviewPlayer final : public PreviewPlayer {
public:
    MediaPreviewPlayer(const std::filesystem::path& file, QWidget* parent);
    ~MediaPreviewPlayer() override;

    QWidget* widget() override;
    void pause() override;
    double currentTime() const override;
    void seekExactly(double seconds) override;

    QMediaPlayer* mediaPlayer() const { return player_; }

private:
    QVideoWidget* video_ = nullptr;
    QMediaPlayer* player_ = nullptr;
    QAudioOutput* audio_ = nullptr;
};

// The factory the edit preview view takes in the application.
PreviewPlayerFactory mediaPreviewPlayers();

}  // namespace klavora::editor
