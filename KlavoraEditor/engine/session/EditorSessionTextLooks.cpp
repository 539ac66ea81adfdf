// Saved text looks on the timeline: the one look a selection of titles and captions shares, a
// look applied to titles and captions as one all-or-nothing edit, and whether a look's font is
// installed.

#include "KlavoraEditor/engine/session/EditorSession.h"

#include "KlavoraEditor/engine/session/FontAvailability.h"
#include "KlavoraEditor/persistence/package/ProjectFormat.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace klavora::editor {

namespace {

constexpr std::size_t kMaximumLookTargets = 1000;
constexpr std::size_t kMaximumEmphasisWords = 200;

// The look's style with the clip's own words and placement kept.
TextStyle styleForClip(const TextLook& look, const std::optional<TextStyle>& current) {
    nlohmann::json fields = look.style.json();
    if (!current) return TextStyle(fields);
    const nlohmann::json& own = current->json();
    bool hasWords = false;
    if (auto words = own.find("emphasisWords"); words != own.end() && words->is_array()) {
        nlohmann::json kept = nlohmann::json::array();
        for (std::size_t i = 0; i < words->size() && i < kMaximumEmphasisWords; ++i) kept.push_back((*words)[i]);
        hasWords = !kept.empty();
        fields["emphasisWords"] = std::move(kept);
    }
    for (const char* key : {"verticalAnchor", "captionStyleId"}) {
        if (auto value = own.find(key); value != own.end() && !value->is_null()) fields[key] = *value;
    }
    auto color = fields.find("emphasisColor");
    if (hasWords && (color == fields.end() || color->is_null())) {
        fields["emphasisColor"] = {{"red", 1.0}, {"green", 0.839}, {"blue", 0.039}, {"alpha", 1.0}};
    }
    return TextStyle(fields);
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
        TextLook look = TextLook::validated(TextLook::fromClip(*found, fps));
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
    const TextLook checked = TextLook::validated(look);
    const Timeline& active = activeTimeline();
    const std::optional<TextMotion> motion = TextLook::motionAtFrameRate(checked, active.fps);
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
    const nlohmann::json& fields = look.style.json();
    auto name = fields.find("fontName");
    const std::string fontName = name != fields.end() && name->is_string() ? name->get<std::string>() : std::string();
    if (FontAvailability::isInstalled(fontName)) return std::nullopt;
    return "The font \u201c" + fontName +
           "\u201d is unavailable. The existing font fallback will be used; the saved font name is kept.";
}

} // namespace klavora::editor
