#include "KlavoraEditor/core/model/MediaKind.h"

#include "KlavoraEditor/core/model/JsonFields.h"

namespace klavora::editor {

std::string_view mediaKindString(MediaKind kind) {
    switch (kind) {
    case MediaKind::video: return "video";
    case MediaKind::audio: return "audio";
    case MediaKind::image: return "image";
    case MediaKind::text: return "text";
    case MediaKind::retiredAnimation: return "lottie";
    case MediaKind::sequence: return "sequence";
    }
    return "video";
}

std::optional<MediaKind> mediaKindFromString(std::string_view text) {
    return enumFromString(kAllMediaKinds, mediaKindString, text);
}

void to_json(nlohmann::json& out, MediaKind kind) { out = mediaKindString(kind); }

void from_json(const nlohmann::json& in, MediaKind& kind) {
    kind = jsonfields::readEnum(in, kAllMediaKinds, mediaKindString, "media kind");
}

} // namespace klavora::editor
