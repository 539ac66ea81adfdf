#include "src/agents/subagent_transcript/records.h"

#include "src/base/text/utf8.h"

namespace klavora::subagent_transcript {
namespace {

constexpr std::size_t kMaxModelBytes = 128;

const Json* member(const Json& v, const char* key) {
    if (!v.is_object()) return nullptr;
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const Json& v, const char* key) {
    const Json* m = member(v, key);
    if (!m || !m->is_string()) return std::nullopt;
    return m->get<std::string>();
}

void append_line(std::string& text, std::string_view piece) {
    if (!text.empty()) text.push_back('\n');
    text.append(piece);
}

FullBlock block(std::string kind, std::string text) {
    FullBlock b;
    b.kind = std::move(kind);
    b.text = std::move(text);
    return b;
}

std::optional<FullRecord> one_block(std::string role, FullBlock b, std::optional<std::string> timestamp) {
    FullRecord r;
    r.role = std::move(role);
    r.blocks.push_back(std::move(b));
    r.timestamp = std::move(timestamp);
    return r;
}

std::optional<FullRecord> claude_record(const Json& line) {
    auto type = string_member(line, "type");
    if (!type || (*type != "user" && *type != "assistant")) return std::nullopt;
    const Json* message = member(line, "message");
    if (!message) return std::nullopt;
    const Json* content = member(*message, "content");
    if (!content) return std::nullopt;
    FullRecord r;
    r.role = *type;
    if (content->is_string()) {
        r.blocks.push_back(block("text", scrub_data_urls(content->get_ref<const std::string&>())));
    } else if (content->is_array()) {
        for (const auto& element : *content)
            if (auto b = claude_block(element)) r.blocks.push_back(std::move(*b));
        if (r.blocks.empty()) return std::nullopt;
    } else {
        return std::nullopt;
    }
    r.timestamp = string_member(line, "timestamp");
    return r;
}

std::optional<FullRecord> codex_record(const Json& line) {
    auto type = string_member(line, "type");
    const Json* payload = member(line, "payload");
    if (!type || *type != "response_item" || !payload) return std::nullopt;
    auto timestamp = string_member(line, "timestamp");
    auto ptype = string_member(*payload, "type");
    if (!ptype) return std::nullopt;

    if (*ptype == "message") {
        auto role_value = string_member(*payload, "role");
        std::string role = role_value && *role_value == "user" ? "user" : "assistant";
        std::string text;
        if (const Json* content = member(*payload, "content"); content && content->is_array()) {
            for (const auto& e : *content) {
                auto etype = string_member(e, "type");
                if (!etype) continue;
                if (*etype == "text" || *etype == "output_text" || *etype == "input_text") {
                    if (auto t = string_member(e, "text")) append_line(text, *t);
                } else if (*etype == "input_image") {
                    append_line(text, "[image]");
                }
            }
        }
        if (text.empty() || (role == "user" && is_codex_injected_context(text))) return std::nullopt;
        return one_block(role, block("text", scrub_data_urls(text)), timestamp);
    }
    if (*ptype == "reasoning") {
        std::string text;
        if (const Json* summary = member(*payload, "summary"); summary && summary->is_array()) {
            for (const auto& e : *summary)
                if (auto t = string_member(e, "text")) append_line(text, *t);
        }
        if (text.empty()) return std::nullopt;
        return one_block("assistant", block("thinking", scrub_data_urls(text)), timestamp);
    }
    if (*ptype == "function_call" || *ptype == "custom_tool_call" || *ptype == "local_shell_call") {
        const Json* source = member(*payload, "arguments");
        if (!source) source = member(*payload, "input");
        if (!source) source = member(*payload, "action");
        FullBlock b = block("tool_use", scrub_codex_media_text(source));
        b.tool_use_id = string_member(*payload, "call_id");
        b.tool_name = string_member(*payload, "name");
        if (!b.tool_name && *ptype == "local_shell_call") b.tool_name = "shell";
        return one_block("assistant", std::move(b), timestamp);
    }
    if (*ptype == "web_search_call") {
        const Json* action = member(*payload, "action");
        std::string text;
        if (action) {
            if (auto query = string_member(*action, "query")) text = scrub_data_urls(*query);
            else text = scrub_codex_media_text(action);
        }
        FullBlock b = block("tool_use", std::move(text));
        b.tool_use_id = string_member(*payload, "id");
        b.tool_name = "web_search";
        return one_block("assistant", std::move(b), timestamp);
    }
    if (*ptype == "function_call_output" || *ptype == "custom_tool_call_output") {
        FullBlock b = block("tool_result", scrub_codex_media_text(member(*payload, "output")));
        b.tool_use_id = string_member(*payload, "call_id");
        return one_block("user", std::move(b), timestamp);
    }
    return std::nullopt;
}

}  // namespace

std::optional<FullBlock> claude_block(const Json& element) {
    auto type = string_member(element, "type");
    if (!type) return std::nullopt;
    if (*type == "text") {
        auto text = string_member(element, "text");
        if (!text) return std::nullopt;
        return block("text", scrub_data_urls(*text));
    }
    if (*type == "image") return block("image", "");
    if (*type == "thinking") {
        auto thinking = string_member(element, "thinking");
        return block("thinking", thinking ? scrub_data_urls(*thinking) : std::string());
    }
    if (*type == "tool_use") {
        const Json* input = member(element, "input");
        FullBlock b = block("tool_use", input ? compact(scrub_media_value(*input)) : std::string());
        b.tool_use_id = string_member(element, "id");
        b.tool_name = string_member(element, "name");
        return b;
    }
    if (*type == "tool_result") {
        std::string text;
        if (const Json* content = member(element, "content")) {
            if (content->is_string()) {
                text = scrub_data_urls(content->get_ref<const std::string&>());
            } else if (content->is_array()) {
                for (const auto& e : *content) {
                    auto etype = string_member(e, "type");
                    if (etype && *etype == "image") {
                        append_line(text, "[image]");
                    } else if (etype && *etype == "text") {
                        if (auto t = string_member(e, "text")) append_line(text, scrub_data_urls(*t));
                    }
                }
            }
        }
        FullBlock b = block("tool_result", std::move(text));
        b.tool_use_id = string_member(element, "tool_use_id");
        if (const Json* err = member(element, "is_error"); err && err->is_boolean()) b.is_error = err->get<bool>();
        return b;
    }
    return std::nullopt;
}

std::optional<FullRecord> full_record(const Json& line, bool codex) {
    return codex ? codex_record(line) : claude_record(line);
}

std::optional<std::string> record_model(const Json& line, bool codex, std::optional<std::uint64_t> start_ordinal) {
    auto type = string_member(line, "type");
    const Json* candidate = nullptr;
    if (!codex) {
        if (!type || *type != "assistant") return std::nullopt;
        if (const Json* message = member(line, "message")) candidate = member(*message, "model");
    } else {
        if (!type || *type != "turn_context") return std::nullopt;
        const Json* ordinal = member(line, "ordinal");
        if (start_ordinal) {
            if (!ordinal || !ordinal->is_number_unsigned() || ordinal->get<std::uint64_t>() < *start_ordinal)
                return std::nullopt;
        } else if (ordinal) {
            return std::nullopt;
        }
        if (const Json* payload = member(line, "payload")) candidate = member(*payload, "model");
    }
    if (!candidate || !candidate->is_string()) return std::nullopt;
    std::string_view model = utf8::trim(candidate->get_ref<const std::string&>());
    if (model.empty() || model.size() > kMaxModelBytes || model == "inherit") return std::nullopt;
    for (char ch : model) {
        auto c = static_cast<unsigned char>(ch);
        bool ok = (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '-' || c == '.' ||
                  c == '/' || c == ':' || c == '[' || c == ']' || c == '_';
        if (!ok) return std::nullopt;
    }
    return std::string(model);
}

}  // namespace klavora::subagent_transcript
