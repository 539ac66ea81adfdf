#pragma once
// What every agent tool call answers: ordered content blocks (text or image), an error mark and,
// for an error, the refusal kind. Also the wire names of refusal kinds and the error replies.

#include "KlavoraEditor/persistence/store/ToolRefusal.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

using RefusalKind = ToolRefusal::Kind;

inline constexpr std::array<RefusalKind, 12> kAllRefusalKinds = {
    RefusalKind::staleContext, RefusalKind::expiredContext, RefusalKind::sourceTooShort, RefusalKind::overlap,
    RefusalKind::unknownField, RefusalKind::invalidValue, RefusalKind::notFound,     RefusalKind::noProject,
    RefusalKind::busy,         RefusalKind::saveFailed,     RefusalKind::unsupported, RefusalKind::other};

// "stale_context", "expired_context", ... "other".
std::string_view refusalKindWireName(RefusalKind kind);
std::optional<RefusalKind> refusalKindFromWireName(std::string_view text);

struct ToolReplyBlock {
    enum class Kind { text, image };
    Kind kind = Kind::text;
    std::string text;       // text blocks
    std::string base64;     // image blocks
    std::string mediaType;  // image blocks
    // Set when the text was written from a JSON object here, so it need not be parsed to be known
    // as one; identifier rewriting keeps that true.
    bool writtenJsonObject = false;

    static ToolReplyBlock makeText(std::string text) { return {Kind::text, std::move(text), {}, {}}; }
    static ToolReplyBlock makeImage(std::string base64, std::string mediaType) {
        return {Kind::image, {}, std::move(base64), std::move(mediaType)};
    }
    bool operator==(const ToolReplyBlock& other) const {
        return kind == other.kind && text == other.text && base64 == other.base64 && mediaType == other.mediaType;
    }

    // The block's own JSON form: {"kind":"text","text":...} or {"kind":"image","base64":...,"mediaType":...}.
    nlohmann::json toJson() const;
    // Throws ToolRefusal (invalid value) for a missing member, a value of another type or another kind.
    static ToolReplyBlock fromJson(const nlohmann::json& value);
};

struct ToolReply {
    std::vector<ToolReplyBlock> content;
    bool isError = false;
    std::optional<RefusalKind> refusal;

    static ToolReply text(std::string text) { return {{ToolReplyBlock::makeText(std::move(text))}, false, std::nullopt}; }
    // A compact JSON object text with sorted keys ("{}" when it cannot be written).
    static ToolReply json(const nlohmann::json& object);
    static ToolReply error(std::string message, std::optional<RefusalKind> kind = std::nullopt) {
        return {{ToolReplyBlock::makeText(std::move(message))}, true, kind};
    }
    bool operator==(const ToolReply&) const = default;

    // The first text block, empty when there is none.
    std::string firstText() const;

    // The reply with "revision":<n> inserted into its last JSON-object text block (the text is kept
    // byte for byte otherwise), or a block {"revision":<n>} appended; error replies unchanged.
    ToolReply stampingRevision(std::int64_t revision) const;

    // The Model Context Protocol tools/call result: "content" items, "isError" only when true and,
    // when asked for, "structuredContent" from the last text block that parses as JSON.
    nlohmann::json callToolResult(bool structured) const;
};

// Compact JSON with sorted keys; "{}" when the value cannot be written (invalid UTF-8).
std::string compactJson(const nlohmann::json& value);

}  // namespace klavora::editor
