// Usage events of agent tool calls: one "agent_tool_called" per call, "mcp_session_started" on a
// connection's first call, and the feature events of successful calls, marked as the agent's.

#include "KlavoraEditor/agent/router/AgentCommandRouter.h"

#include "KlavoraEditor/agent/catalogue/ToolVocabulary.h"

#include <cmath>
#include <set>

namespace klavora::editor {
namespace {

std::optional<std::string> textOf(const ToolArgs& args, const char* key) {
    if (!args.is_object()) return std::nullopt;
    auto it = args.find(key);
    if (it == args.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace

std::int64_t AgentCommandRouter::bucketMilliseconds(double milliseconds) {
    if (!std::isfinite(milliseconds)) milliseconds = 0;
    milliseconds = std::clamp(milliseconds, 0.0, 1e12);
    const auto m = static_cast<std::int64_t>(milliseconds);
    if (m <= 0) return 0;
    std::int64_t p = 1;
    while (p <= m / 10) p *= 10;
    const std::int64_t q = m / p;
    return q >= 5 ? p * 5 : q < 2 ? p : p * 2;
}

void AgentCommandRouter::noteMcpSession(const std::string& client, const std::string& tool) {
    if (client != "mcp" || mcpSessionActivated_) return;
    mcpSessionActivated_ = true;
    if (usageRecorder_) usageRecorder_("mcp_session_started", {{"tool", tool}});
}

void AgentCommandRouter::recordCall(const std::string& tool, const std::string& client, const std::string& outcome,
                                    Clock::time_point start, std::optional<bool> changedTimeline,
                                    std::optional<std::string> refusal) {
    nlohmann::json properties = {
        {"tool", tool},
        {"client", client == "mcp" ? "mcp" : "in_app"},
        {"outcome", outcome},
        {"duration_ms", bucketMilliseconds(std::chrono::duration<double, std::milli>(Clock::now() - start).count())}};
    if (changedTimeline) properties["changed_timeline"] = *changedTimeline;
    if (refusal) properties["refusal"] = *refusal;
    if (usageObserver) usageObserver(properties);
    if (usageRecorder_) usageRecorder_("agent_tool_called", properties);
}

void AgentCommandRouter::recordToolUsage(const std::string& tool, bool isError, std::optional<RefusalKind> refusal,
                                         Clock::time_point start, bool changedTimeline) {
    noteMcpSession("mcp", tool);
    recordCall(tool, "mcp", isError ? "error" : "ok", start, changedTimeline,
               isError ? std::optional<std::string>(std::string(refusalKindWireName(refusal.value_or(RefusalKind::other))))
                       : std::nullopt);
}

void AgentCommandRouter::recordEditToolUsage(const std::string& tool, bool isError, std::optional<RefusalKind> refusal,
                                             Clock::time_point start, bool changedTimeline) {
    if (tool != "edit_snapshot" && tool != "edit_apply") return;
    recordToolUsage(tool, isError, refusal, start, changedTimeline);
}

std::vector<std::string> AgentCommandRouter::distinctArgumentValues(const std::string& arrayKey,
                                                                    const std::string& elementKey, std::size_t limit,
                                                                    const ToolArgs& arguments) {
    std::vector<std::string> out;
    if (!arguments.is_object()) return out;
    auto list = arguments.find(arrayKey);
    if (list == arguments.end() || !list->is_array()) return out;
    std::set<std::string> seen;
    for (const auto& element : *list) {
        if (out.size() >= limit) break;
        if (!element.is_object()) continue;
        auto value = element.find(elementKey);
        if (value == element.end() || !value->is_string()) continue;
        if (seen.insert(value->get<std::string>()).second) out.push_back(value->get<std::string>());
    }
    return out;
}

std::vector<std::pair<std::string, nlohmann::json>> AgentCommandRouter::featureEvents(ToolWireName tool,
                                                                                      const ToolArgs& args) {
    std::vector<std::pair<std::string, nlohmann::json>> events;
    switch (tool) {
    case ToolWireName::clipsAdjust: {
        auto curve = args.find("speedCurve");
        if (curve != args.end() && curve->is_object()) {
            if (auto preset = textOf(*curve, "preset")) {
                events.push_back({"speed_changed", {{"change", "ramp"}, {"preset", *preset}}});
            } else if (curve->contains("points") && (*curve)["points"].is_array()) {
                if ((*curve)["points"].empty())
                    events.push_back({"speed_changed", {{"change", "ramp_removed"}}});
                else
                    events.push_back({"speed_changed", {{"change", "ramp"}, {"preset", "custom"}}});
            }
        } else if (args.contains("speed")) {
            events.push_back({"speed_changed", {{"change", "rate"}}});
        }
        break;
    }
    case ToolWireName::clipsAnimate: {
        auto property = textOf(args, "property");
        auto keyframes = args.find("keyframes");
        if (property && keyframes != args.end() && keyframes->is_array() && !keyframes->empty())
            events.push_back({"keyframe_added", {{"property", *property}}});
        break;
    }
    case ToolWireName::canvasArrange:
        if (auto layout = textOf(args, "layout")) {
            const std::string canonical = canvasLayoutCanonicalName(*layout);
            events.push_back({"layout_applied", {{"layout", canonical.empty() ? *layout : canonical}, {"via", "canvas"}}});
        }
        break;
    case ToolWireName::transitionPlace: {
        const std::string kind = textOf(args, "kind").value_or("default");
        if (kind != "none") events.push_back({"transition_placed", {{"kind", kind}}});
        break;
    }
    case ToolWireName::transcriptCut:
        events.push_back({"words_cut", {{"mode", args.contains("matches") ? "matches" : "words"}}});
        break;
    case ToolWireName::silenceTrim:
        events.push_back({"silence_trimmed", {{"scope", "all"}}});
        break;
    case ToolWireName::titlesAdd:
        for (const auto& style : distinctArgumentValues("entries", "style", 8, args))
            events.push_back({"caption_style_applied", {{"style", style}, {"via", "title"}}});
        for (const auto& animation : distinctArgumentValues("entries", "animation", 8, args))
            if (animation != "off") events.push_back({"text_animation_chosen", {{"preset", animation}}});
        break;
    case ToolWireName::textEdit:
        if (auto style = textOf(args, "style"))
            events.push_back({"caption_style_applied", {{"style", *style}, {"via", "restyle"}}});
        if (auto animation = textOf(args, "animation"))
            events.push_back({"text_animation_chosen", {{"preset", *animation == "off" ? "none" : *animation}}});
        break;
    case ToolWireName::captionsGenerate:
        events.push_back({"caption_style_applied", {{"style", textOf(args, "style").value_or("klavora")}, {"via", "generate"}}});
        break;
    case ToolWireName::effectsEdit:
        for (const auto& type : distinctArgumentValues("effects", "type", 8, args))
            events.push_back({"effect_added", {{"effect", type}}});
        break;
    default:
        break;
    }
    return events;
}

}  // namespace klavora::editor
