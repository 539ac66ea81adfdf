#pragma once
// A movie player of one preview file as the edit preview view drives it. The host supplies the
// factory (a Qt Multimedia player in the application, a recording stand-in in tests).

#include <filesystem>
#include <functional>
#include <memory>

class QWidget;

namespace klavora::editor {

class PreviewPlayer {
public:
    virtual ~PreviewPlayer() = default;
    virtual QWidget* widget() = 0;
    virtual void pause() = 0;
    virtual double currentTime() const = 0;
    // A seek with zero tolerance before and after.
    virtual void seekExactly(double seconds) = 0;
};

using PreviewPlayerFactory = std::function<std::unique_ptr<PreviewPlayer>(const std::filesystem::path& file, QWidget* parent)>;

}  // namespace klavora::editor
