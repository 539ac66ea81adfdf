#include "KlavoraEditor/engine/interchange/InterchangeShared.h"

#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/core/foundation/Utf8.h"
#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"

#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <future>

namespace klavora::editor {

std::map<std::string, EmbeddedTimecode> readEmbeddedTimecodes(const std::set<std::string>& mediaRefs,
                                                              const std::map<std::string, std::filesystem::path>& urls,
                                                              const TimecodeReader& reader) {
    std::map<std::string, EmbeddedTimecode> found;
    if (!reader) return found;
    std::vector<std::pair<std::string, std::future<std::optional<EmbeddedTimecode>>>> reads;
    for (const auto& ref : mediaRefs) {
        const auto url = urls.find(ref);
        if (url == urls.end()) continue;
        reads.emplace_back(ref, std::async(std::launch::async, [reader, path = url->second]() -> std::optional<EmbeddedTimecode> {
                               try {
                                   return reader(path);
                               } catch (const std::exception&) {
                                   return std::nullopt;
                               }
                           }));
    }
    for (auto& [ref, read] : reads)
        if (auto timecode = read.get()) found.emplace(ref, *timecode);
    return found;
}

int64_t timecodeStartFrames(int64_t fps, int64_t frame, int64_t quanta) {
    if (quanta <= 0) return 0;
    return std::llround(static_cast<double>(frame) / static_cast<double>(quanta) * static_cast<double>(fps));
}

void logSpeedRampCollapse(const std::vector<Timeline>& timelines, const std::string& label) {
    std::vector<const Clip*> ramped;
    for (const auto& timeline : timelines)
        for (const auto& track : timeline.tracks)
            for (const auto& clip : track.clips)
                if (clip.speedCurve) ramped.push_back(&clip);
    if (ramped.empty()) return;
    std::string line = label + " export collapsed " + std::to_string(ramped.size()) + " speed ramp" + (ramped.size() == 1 ? "" : "s") +
                       " down to the average rate: ";
    for (std::size_t i = 0; i < ramped.size(); ++i)
        line += (i ? ", " : "") + ramped[i]->id.substr(0, 8) + "@" + formatDecimalTrimmed(ramped[i]->speed);
    EditorLog::write(EditorLog::Level::info, "delivery", line);
}

std::set<std::string> collectMediaRefs(const Timeline& timeline, const TimelineLookup& resolveTimeline) {
    std::set<std::string> refs;
    std::set<std::string> visited = {timeline.id};
    std::deque<Timeline> queue = {timeline};
    while (!queue.empty()) {
        const Timeline current = std::move(queue.front());
        queue.pop_front();
        for (const auto& track : current.tracks)
            for (const auto& clip : track.clips) {
                if (clip.sourceClipType != MediaKind::sequence) {
                    refs.insert(clip.mediaRef);
                    continue;
                }
                if (!resolveTimeline || !visited.insert(clip.mediaRef).second) continue;
                if (auto nested = resolveTimeline(clip.mediaRef)) queue.push_back(*nested);
            }
    }
    return refs;
}

void writeDocumentText(const std::string& text, const std::filesystem::path& url) {
    if (!Utf8::isValid(text)) throw DeliveryError(DeliveryError::Kind::xmlEncodingFailed);
    std::ofstream out(url, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) throw std::runtime_error("The file " + url.filename().string() + " could not be written.");
}

std::string fixedText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string fileURLString(const std::filesystem::path& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (const unsigned char c : std::filesystem::absolute(path).string()) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

}  // namespace klavora::editor
