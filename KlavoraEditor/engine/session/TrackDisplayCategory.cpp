#include "KlavoraEditor/engine/session/TrackDisplayCategory.h"

#include "KlavoraEditor/core/model/Clip.h"

namespace klavora::editor {
namespace {

using Category = TimelineTrackDisplayCategory;

Category categoryOfKind(MediaKind kind) {
    switch (kind) {
    case MediaKind::audio: return Category::audio;
    case MediaKind::image: return Category::image;
    case MediaKind::text: return Category::text;
    case MediaKind::sequence: return Category::sequence;
    case MediaKind::video:
    case MediaKind::retiredAnimation: break;
    }
    return Category::video;
}

Category categoryOfClip(const Clip& clip) {
    if (clip.mediaType == MediaKind::text && clip.captionGroupId) return Category::caption;
    return categoryOfKind(clip.mediaType);
}

}  // namespace

std::string_view displayCategoryLetter(Category category) {
    switch (category) {
    case Category::audio: return "A";
    case Category::image: return "I";
    case Category::text: return "T";
    case Category::caption: return "C";
    case Category::sequence: return "S";
    case Category::video: break;
    }
    return "V";
}

std::optional<Category> displayCategoryFromLetter(std::string_view letter) {
    for (Category c : {Category::video, Category::audio, Category::image, Category::text, Category::caption,
                       Category::sequence})
        if (displayCategoryLetter(c) == letter) return c;
    return std::nullopt;
}

Category displayCategory(const Track& track) {
    if (track.type == MediaKind::audio) return Category::audio;
    if (track.clips.empty()) return categoryOfKind(track.type);
    const Category first = categoryOfClip(track.clips.front());
    for (const Clip& clip : track.clips)
        if (categoryOfClip(clip) != first) return Category::video;
    return first;
}

}  // namespace klavora::editor
