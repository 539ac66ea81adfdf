// Saved text looks on the timeline: the one look a selection of titles and captions shares, a
// look applied to titles and captions as one all-or-nothing edit, and whether a look's font is
// installed.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/core/text/TextStyleOperations.h"
#include "KlavoraEditor/engine/session/FontAvailability.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr std::size_t kMaximumLookTargets = 1000;

// The look's style with the clip's own power words and placement kept.
TextStyle styleForClip(const TextLook& look, const std::optional<TextStyle>& current) {
    TextStyle style = look.style;
    if (!current) return style;
    style.verticalAnchor = current->verticalAnchor;
    style.captionStyleId = current->captionStyleId;
    setEmphasisWords(style, current->emphasisWords);
    return style;
}

} // namespace

TextLook EditorSession::lookToSave(const std::vector<std::string>& clipIds) const {
    if (clipIds.empty()) throw TextLookError("Select a title or caption to save its look.");
    const int64_t fps = activeTimeline().fps;
    std::optional<TextLook> first;
    bool differ = false;
    for (const std::string& id : clipIds) {
        const Clip* found = findClip(id);
        if (!found || found->mediaType != MediaKind::text) throw TextLookError("Saved looks use titles and captions only.");
        TextLook look = TextLook::validatedForSaving(TextLook::fromClip(*found, fps));
        if (!first) {
            first = std::move(look);
        } else if (!(look == *first)) {
            differ = true;
        }
    }
    if (differ) throw TextLookError("The selected text has different looks. Select one look to save.");
    return *first;
}

void EditorSession::applyTextLook(const TextLook& look, const std::vector<std::string>& clipIds,
                                  const std::string& actionName) {
    const TextLook checked = TextLook::validatedForSaving(look);
    const Timeline& active = activeTimeline();
    const std::optional<TextMotion> motion = TextLook::motionForFrameRate(checked, active.fps);
    const std::set<std::string> wanted(clipIds.begin(), clipIds.end());
    if (wanted.empty() || wanted.size() > kMaximumLookTargets) {
        throw TextLookError("Choose between 1 and 1000 title or caption clips.");
    }

    Timeline edited = active;
    std::set<std::string> found;
    for (Track& track : edited.tracks) {
        for (Clip& clip : track.clips) {
            if (!wanted.count(clip.id)) continue;
            if (clip.mediaType != MediaKind::text) {
                throw TextLookError("A saved look can only be applied to titles and captions.");
            }
            found.insert(clip.id);
            clip.textStyle = styleForClip(checked, clip.textStyle);
            clip.textAnimation = motion;
            applyTextStyle(clip, static_cast<double>(edited.width), static_cast<double>(edited.height));
        }
    }
    if (found != wanted) throw TextLookError("A selected text clip no longer exists. Read the timeline again.");
    auto slot = std::find_if(timelines.begin(), timelines.end(), [&](const Timeline& t) { return t.id == edited.id; });
    if (slot == timelines.end()) throw TextLookError("The active timeline is unavailable.");

    // The edit must survive the project format before it is committed.
    ProjectFormat project;
    project.klavoraFormat = ProjectFormat::baseFormat;
    project.timelines = timelines;
    project.timelines[static_cast<std::size_t>(slot - timelines.begin())] = edited;
    ProjectFormat::decode(ProjectFormat::encode(project));

    applyClipMutation(actionName, true, true, [&] { setActiveTimeline(edited); });
}

std::optional<std::string> EditorSession::textLookFontFallback(const TextLook& look) {
    const std::string& fontName = look.style.fontName;
    if (FontAvailability::isInstalled(fontName)) return std::nullopt;
    return "The font \u201c" + fontName +
           "\u201d is unavailable. The existing font fallback will be used; the saved font name is kept.";
}

} // namespace klavora::editor
