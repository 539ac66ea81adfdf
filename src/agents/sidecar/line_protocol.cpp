#include "src/agents/sidecar/line_protocol.h"

#include <cstring>

namespace klavora::sidecar {
namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

bool starts_with(std::string_view line, std::string_view prefix) {
    return line.size() >= prefix.size() && std::memcmp(line.data(), prefix.data(), prefix.size()) == 0;
}

std::optional<json> parse_object(std::string_view line) {
    json value = json::parse(line, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// The value of `key` when it is a non-empty string.
std::optional<std::string> non_empty_string(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    if (text.empty()) return std::nullopt;
    return text;
}

std::optional<std::string> chat_of(std::string_view line, std::string_view prefix) {
    if (!starts_with(line, prefix)) return std::nullopt;
    auto object = parse_object(line);
    if (!object) return std::nullopt;
    return non_empty_string(*object, "chatSessionId");
}

}  // namespace

bool LineSplitter::next(std::string& line) {
    auto newline = pending_.find('\n', scan_);
    if (newline == std::string::npos) {
        // Keep the buffer from growing with consumed bytes.
        if (start_ > 0 && start_ * 2 >= pending_.size()) {
            pending_.erase(0, start_);
            start_ = 0;
        }
        scan_ = pending_.size();
        return false;
    }
    std::size_t end = newline;
    if (end > start_ && pending_[end - 1] == '\r') --end;
    line.assign(pending_, start_, end - start_);
    start_ = newline + 1;
    scan_ = start_;
    if (start_ == pending_.size()) {
        pending_.clear();
        start_ = scan_ = 0;
    }
    return true;
}

std::optional<BrowserRequest> parse_browser_request(std::string_view line) {
    if (!starts_with(line, kBrowserRequestPrefix)) return std::nullopt;
    auto object = parse_object(line);
    if (!object) return std::nullopt;
    auto type = object->find("type");
    if (type == object->end() || *type != "browser_request") return std::nullopt;
    BrowserRequest request;
    if (auto it = object->find("id"); it != object->end() && it->is_string()) request.id = it->get<std::string>();
    if (auto it = object->find("op"); it != object->end() && it->is_string()) request.op = it->get<std::string>();
    if (auto it = object->find("args"); it != object->end()) request.args = std::move(*it);
    else request.args = json::object();
    return request;
}

std::string browser_response_line(const std::string& id, const nlohmann::json& result) {
    ordered_json reply;
    reply["type"] = "browser_response";
    reply["id"] = id;
    reply["ok"] = true;
    reply["result"] = result;
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string browser_error_line(const std::string& id, std::string_view error) {
    ordered_json reply;
    reply["type"] = "browser_response";
    reply["id"] = id;
    reply["ok"] = false;
    reply["error"] = std::string(error);
    return reply.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::optional<std::string> rearmed_chat(std::string_view line) { return chat_of(line, kRearmedPrefix); }

std::optional<std::string> resolved_chat(std::string_view line) { return chat_of(line, kResolvedPrefix); }

std::optional<ConsumedLine> consumed_line(std::string_view line) {
    if (!starts_with(line, kConsumedPrefix)) return std::nullopt;
    auto object = parse_object(line);
    if (!object) return std::nullopt;
    auto chat = non_empty_string(*object, "chatSessionId");
    auto turn = non_empty_string(*object, "turnId");
    if (!chat || !turn) return std::nullopt;
    return ConsumedLine{std::move(*chat), std::move(*turn)};
}

bool take_settlement_barrier(std::set<std::string>& barriers, std::string_view line) {
    if (barriers.empty()) return false;
    if (!starts_with(line, kTurnEndPrefix) && !starts_with(line, kErrorPrefix)) return false;
    auto object = parse_object(line);
    if (!object) return false;
    auto turn = non_empty_string(*object, "turnId");
    if (!turn) return false;
    return barriers.erase(*turn) > 0;
}

std::vector<std::string> apply_durable_line(HeldResolutions& held, const DurableLine& line, PersistOutcome outcome) {
    using Kind = DurableLine::Kind;
    std::vector<std::string> emit;
    switch (line.kind) {
    case Kind::SystemInstructionRearmed:
        if (outcome == PersistOutcome::Persisted) {
            held.erase(line.chat_id);
            emit.push_back(line.raw);
        } else {
            held.try_emplace(line.chat_id);
        }
        break;
    case Kind::ProviderSessionResolved:
        if (auto it = held.find(line.chat_id); it != held.end()) it->second = line.raw;
        else emit.push_back(line.raw);
        break;
    case Kind::SystemInstructionConsumed:
        if (outcome == PersistOutcome::Persisted) {
            emit.push_back(line.raw);
            if (auto it = held.find(line.chat_id); it != held.end()) {
                if (it->second) emit.push_back(std::move(*it->second));
                held.erase(it);
            }
        }
        break;
    case Kind::TurnSettled:
        emit.push_back(line.raw);
        break;
    }
    return emit;
}

std::string ping_line(std::uint64_t seq) {
    ordered_json ping;
    ping["type"] = "ping";
    ping["id"] = "stdout-watchdog-" + std::to_string(seq);
    return ping.dump();
}

std::string sidecar_down_payload(std::string_view exit_description, const std::vector<std::string>& stderr_tail) {
    std::string message = "The agent sidecar exited (code: " + std::string(exit_description) + ").";
    if (!stderr_tail.empty()) {
        message += "\n\nLast output:\n";
        std::size_t first = stderr_tail.size() > 10 ? stderr_tail.size() - 10 : 0;
        for (std::size_t i = first; i < stderr_tail.size(); ++i) {
            if (i > first) message += '\n';
            message += stderr_tail[i];
        }
    }
    ordered_json down;
    down["kind"] = "sidecar_down";
    down["message"] = std::move(message);
    return down.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

// Index of the next byte that JSON needs escaped, eight bytes at a time where none does.
std::size_t next_escape(std::string_view text, std::size_t from) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    std::size_t i = from;
    while (i + 8 <= text.size()) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        bool special = has_zero(word ^ (kOnes * '"')) | has_zero(word ^ (kOnes * '\\')) |
                       ((word - kOnes * 0x20) & ~word & kHighs);
        if (special) break;
        i += 8;
    }
    while (i < text.size() && !needs_escape(static_cast<unsigned char>(text[i]))) ++i;
    return i;
}

}  // namespace

std::string event_payload(std::string_view line) {
    // Lines are checked UTF-8 before they get here, so only quotes, backslashes and control
    // characters need escaping; the output equals the JSON library's for the same string.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(line.size() + 16);
    out.push_back('"');
    for (std::size_t i = 0;;) {
        std::size_t special = next_escape(line, i);
        out.append(line, i, special - i);
        if (special == line.size()) break;
        auto c = static_cast<unsigned char>(line[special]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
        i = special + 1;
    }
    out.push_back('"');
    return out;
}

}  // namespace klavora::sidecar
