#pragma once
// A rendered copy of a clip's audio span with its pan applied. Lanes hold these so the rendered
// file lives as long as the composition that plays it.

#include <stdexcept>
#include <string>

namespace klavora::editor {

struct AudioPanSource {
    std::string url;        // the rendered audio file ("audio.caf")
    std::string directory;  // the folder that holds it
};

// Rendering or reading a panned source failed; the message is a sentence for the log.
class AudioPanSourceFailure : public std::runtime_error {
public:
    explicit AudioPanSourceFailure(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace klavora::editor
