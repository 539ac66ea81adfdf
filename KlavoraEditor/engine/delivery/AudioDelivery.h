#pragma once
// The audio export's vocabulary: its two file formats, its request, its errors and the check that
// an export range holds sound that would be heard.

#include "KlavoraEditor/core/model/FrameRange.h"
#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>

namespace klavora::editor {

enum class AudioDeliveryFormat { wav, m4a };
std::string rawValue(AudioDeliveryFormat format);  // "wav", "m4a": also the file extensions
std::optional<AudioDeliveryFormat> audioDeliveryFormat(const std::string& raw);

// "1 second", "42 seconds", "1:05" (minutes and seconds above 59 seconds).
std::string formatElapsedSeconds(double seconds);

class AudioDeliveryError : public std::runtime_error {
public:
    enum class Kind { failed, stalled, noAudio, offlineAudio };
    static AudioDeliveryError failed(const std::string& message);
    static AudioDeliveryError stalled(double atSeconds, double quietSeconds);
    static AudioDeliveryError noAudio();
    static AudioDeliveryError offlineAudio();
    Kind kind() const { return kind_; }

private:
    AudioDeliveryError(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind_;
};

using TimelineLookup = std::function<std::optional<Timeline>(const std::string& timelineId)>;

struct AudioDeliveryRequest {
    Timeline timeline;
    AssetResolver resolver;
    TimelineLookup resolveTimeline;
    AudioDeliveryFormat format = AudioDeliveryFormat::wav;
    std::optional<FrameRange> range;
    std::set<std::string> missingMediaRefs;
    std::filesystem::path outputURL;
    bool overwriteExisting = false;
    std::function<void()> preLandCheck;  // may be called from any thread; throws to stop the landing
};

// Whether any sound of the timeline would be heard in [start, end): unmuted audio tracks, nested
// sequences (eight levels deep at most), crossfade and transition handles, evaluated from the clips'
// gains without decoding anything. Clips of missing media are left out.
bool containsAudibleAudio(const Timeline& timeline, int64_t start, int64_t end, const std::set<std::string>& missingMediaRefs,
                          const TimelineLookup& resolveTimeline);
// Throws noAudio or offlineAudio when [start, end) is silent (offlineAudio when the missing media
// alone silence it).
void requireAudibleAudio(const Timeline& timeline, int64_t start, int64_t end, const std::set<std::string>& missingMediaRefs,
                         const TimelineLookup& resolveTimeline);

}  // namespace klavora::editor
