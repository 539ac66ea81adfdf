#pragma once
// The kind of a clip's media or of a track.

#include <nlohmann/json_fwd.hpp>

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

enum class MediaKind { video, audio, image, text, retiredAnimation, sequence };

inline constexpr std::array<MediaKind, 6> kAllMediaKinds = {MediaKind::video, MediaKind::audio, MediaKind::image,
                                                            MediaKind::text, MediaKind::retiredAnimation,
                                                            MediaKind::sequence};

// The stored string: "video", "audio", "image", "text", "lottie", "sequence".
std::string_view mediaKindString(MediaKind kind);
std::optional<MediaKind> mediaKindFromString(std::string_view text);

void to_json(nlohmann::json& out, MediaKind kind);
void from_json(const nlohmann::json& in, MediaKind& kind);

} // namespace klavora::editor
