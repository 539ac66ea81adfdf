#include "KlavoraEditor/agent/catalogue/ToolReply.h"

namespace klavora::editor {
namespace {

constexpr std::array<std::string_view, 12> kKindNames = {
    "stale_context", "expired_context", "source_too_short", "overlap", "unknown_field", "invalid_value",
    "not_found",     "no_project",      "busy",             "save_failed", "unsupported", "other"};

// A text that parses as a JSON object ends with its closing brace and JSON white space.
std::size_t closingBraceIndex(const std::string& text) {
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\t' || text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    return end - 1;
}

}  // namespace

std::string_view refusalKindWireName(RefusalKind kind) { return kKindNames[static_cast<std::size_t>(kind)]; }

std::optional<RefusalKind> refusalKindFromWireName(std::string_view text) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i)
        if (kKindNames[i] == text) return kAllRefusalKinds[i];
    return std::nullopt;
}

std::string compactJson(const nlohmann::json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        return "{}";
    }
}

nlohmann::json ToolReplyBlock::toJson() const {
    if (kind == Kind::text) return {{"kind", "text"}, {"text", text}};
    return {{"kind", "image"}, {"base64", base64}, {"mediaType", mediaType}};
}

ToolReplyBlock ToolReplyBlock::fromJson(const nlohmann::json& value) {
    auto member = [&](const char* key) -> std::string {
        if (!value.is_object() || !value.contains(key)) throw ToolRefusal(std::string("The block is missing '") + key + "'.", RefusalKind::invalidValue);
        const auto& found = value.at(key);
        if (!found.is_string()) throw ToolRefusal(std::string("The block's ") + key + " takes a string.", RefusalKind::invalidValue);
        return found.get<std::string>();
    };
    const std::string kind = member("kind");
    if (kind == "text") return makeText(member("text"));
    if (kind == "image") {
        auto data = member("base64");
        return makeImage(std::move(data), member("mediaType"));
    }
    throw ToolRefusal("The block's kind '" + kind + "' is not one of: text, image.", RefusalKind::invalidValue);
}

ToolReply ToolReply::json(const nlohmann::json& object) {
    ToolReply reply = text(compactJson(object));
    reply.content.front().writtenJsonObject = object.is_object();
    return reply;
}

std::string ToolReply::firstText() const {
    for (const auto& block : content)
        if (block.kind == ToolReplyBlock::Kind::text) return block.text;
    return {};
}

ToolReply ToolReply::stampingRevision(std::int64_t revision) const {
    if (isError) return *this;
    ToolReply out = *this;
    out.refusal.reset();
    const std::string member = "\"revision\":" + std::to_string(revision);
    for (auto it = out.content.rbegin(); it != out.content.rend(); ++it) {
        if (it->kind != ToolReplyBlock::Kind::text) continue;
        // A JSON object: the text validates and its first significant character is "{".
        const auto first = it->text.find_first_not_of(" \t\n\r");
        if (first == std::string::npos || it->text[first] != '{') continue;
        if (!it->writtenJsonObject && !nlohmann::json::accept(it->text)) continue;
        const std::size_t brace = closingBraceIndex(it->text);
        const bool empty = it->text.find_first_not_of(" \t\n\r", first + 1) == brace;
        it->text.insert(brace, empty ? member : "," + member);
        return out;
    }
    out.content.push_back(ToolReplyBlock::makeText("{" + member + "}"));
    return out;
}

nlohmann::json ToolReply::callToolResult(bool structured) const {
    nlohmann::json result;
    nlohmann::json items = nlohmann::json::array();
    for (const auto& block : content) {
        if (block.kind == ToolReplyBlock::Kind::text)
            items.push_back({{"type", "text"}, {"text", block.text}});
        else
            items.push_back({{"type", "image"}, {"data", block.base64}, {"mimeType", block.mediaType}});
    }
    result["content"] = std::move(items);
    if (structured) {
        for (auto it = content.rbegin(); it != content.rend(); ++it) {
            if (it->kind != ToolReplyBlock::Kind::text) continue;
            auto parsed = nlohmann::json::parse(it->text, nullptr, false);
            if (parsed.is_discarded()) continue;
            result["structuredContent"] = std::move(parsed);
            break;
        }
    }
    if (isError) result["isError"] = true;
    return result;
}

}  // namespace klavora::editor
