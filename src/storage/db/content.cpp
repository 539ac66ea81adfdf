#include "src/storage/db/content.h"
#include "src/base/text/utf8.h"

#include <nlohmann/json.hpp>

namespace klavora::db {

namespace {

using ojson = nlohmann::ordered_json;

std::string_view after_marker(std::string_view stored) {
    if (stored.size() >= kUserMessageMarker.size() && stored.substr(0, kUserMessageMarker.size()) == kUserMessageMarker)
        return stored.substr(kUserMessageMarker.size());
    return stored;
}

template <class J>
bool is_envelope(const J& v) {
    if (!v.is_object()) return false;
    auto type = v.find("type");
    auto version = v.find("version");
    return type != v.end() && type->is_string() && type->template get<std::string>() == "klavora.user-message" &&
           version != v.end() && version->is_number_unsigned() && version->template get<std::uint64_t>() == 1;
}

// Removes `key` the way the stored format's writer always did: the object's last member takes
// the removed member's place.
bool swap_remove(ojson& object, const std::string& key) {
    auto it = object.find(key);
    if (it == object.end()) return false;
    std::vector<std::pair<std::string, ojson>> members;
    for (auto& [k, v] : object.items()) members.emplace_back(k, v);
    std::size_t index = static_cast<std::size_t>(std::distance(object.begin(), it));
    if (index + 1 != members.size()) members[index] = std::move(members.back());
    members.pop_back();
    ojson rebuilt = ojson::object();
    for (auto& [k, v] : members) rebuilt[k] = std::move(v);
    object = std::move(rebuilt);
    return true;
}

// Removes the inline payload of one path-backed attachment; true when a key went.
bool strip_attachment(ojson& attachment) {
    if (!attachment.is_object()) return false;
    std::string kind;
    if (auto k = attachment.find("kind"); k != attachment.end() && k->is_string()) kind = k->get<std::string>();
    auto path = attachment.find("path");
    bool path_backed = path != attachment.end() && path->is_string() && !path->get<std::string>().empty();
    if (!path_backed) return false;
    if (kind == "image") return swap_remove(attachment, "base64");
    if (kind == "file" || kind == "paste") return swap_remove(attachment, "content");
    return false;
}

}  // namespace

std::string plain_user_message_content(std::string_view stored) {
    auto value = nlohmann::json::parse(after_marker(stored), nullptr, false);
    if (is_envelope(value)) {
        auto text = value.find("text");
        if (text != value.end() && text->is_string()) return text->get<std::string>();
    }
    return std::string(stored);
}

void collect_assistant_text(const nlohmann::json& value, std::vector<std::string>& out) {
    const nlohmann::json* v = &value;
    for (;;) {
        if (v->is_array()) {
            for (const auto& element : *v) collect_assistant_text(element, out);
            return;
        }
        if (!v->is_object()) return;
        auto type = v->find("type");
        if (type != v->end() && type->is_string() && type->get_ref<const std::string&>() == "text") {
            auto text = v->find("text");
            if (text != v->end() && text->is_string() && !utf8::trim(text->get_ref<const std::string&>()).empty())
                out.push_back(text->get<std::string>());
            return;
        }
        auto parts = v->find("parts");
        if (parts == v->end()) return;
        v = &*parts;
    }
}

std::string assistant_text_preview(std::string_view content) {
    auto value = nlohmann::json::parse(content, nullptr, false);
    if (value.is_discarded()) return {};
    std::vector<std::string> texts;
    collect_assistant_text(value, texts);
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += "\n\n";
        out += texts[i];
    }
    return out;
}

bool strip_path_backed_attachment_payload(ojson& value) {
    if (!value.is_object()) return false;
    auto attachments = value.find("attachments");
    if (attachments == value.end() || !attachments->is_array()) return false;
    bool removed = false;
    for (auto& element : *attachments) removed = strip_attachment(element) || removed;
    return removed;
}

std::optional<std::string> compact_attachment_array_content(std::string_view text) {
    auto value = ojson::parse(text, nullptr, false);
    if (!value.is_array()) return std::nullopt;
    bool removed = false;
    for (auto& element : value) removed = strip_attachment(element) || removed;
    if (!removed) return std::nullopt;
    return value.dump();
}

std::optional<std::string> compact_user_message_attachment_content(std::string_view stored) {
    auto value = ojson::parse(after_marker(stored), nullptr, false);
    if (!is_envelope(value)) return std::nullopt;
    if (!strip_path_backed_attachment_payload(value)) return std::nullopt;
    return std::string(kUserMessageMarker) + value.dump();
}

std::vector<std::string> parse_json_string_array(const std::optional<std::string>& text) {
    if (!text) return {};
    auto value = nlohmann::json::parse(*text, nullptr, false);
    if (!value.is_array()) return {};
    std::vector<std::string> out;
    for (const auto& element : value) {
        if (!element.is_string()) return {};
        out.push_back(element.get<std::string>());
    }
    return out;
}

std::optional<std::string> effective_editor_project_link(const std::optional<std::string>& chat_path,
                                                         const std::optional<std::string>& workspace_path) {
    if (chat_path) {
        if (chat_path->empty()) return std::nullopt;
        return chat_path;
    }
    return workspace_path;
}

std::optional<AgentOrigin> user_message_agent_origin(std::string_view stored) {
    auto value = nlohmann::json::parse(after_marker(stored), nullptr, false);
    if (!value.is_object()) return std::nullopt;
    auto type = value.find("type");
    if (type == value.end() || !type->is_string() || type->get<std::string>() != "klavora.user-message")
        return std::nullopt;
    auto origin = value.find("origin");
    if (origin == value.end() || !origin->is_string() || origin->get<std::string>() != "agent") return std::nullopt;
    AgentOrigin out;
    auto agent = value.find("agent");
    if (agent != value.end() && agent->is_object()) {
        auto read = [&](const char* key) -> std::optional<std::string> {
            auto it = agent->find(key);
            if (it != agent->end() && it->is_string()) return it->get<std::string>();
            return std::nullopt;
        };
        out.chat_id = read("chatId");
        out.caller_turn_id = read("callerTurnId");
        out.handoff_id = read("handoffId");
    }
    return out;
}

}  // namespace klavora::db
