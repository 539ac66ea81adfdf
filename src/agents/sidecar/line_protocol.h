#pragma once
// The sidecar's line protocol as the application sees it: splitting standard output into lines,
// recognising the lines the application answers itself by their leading bytes, and the durable
// lines whose stored effect must land before the user interface sees them.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::sidecar {

// Leading bytes that mark a line for the application; compared byte for byte before parsing.
inline constexpr std::string_view kBrowserRequestPrefix = R"({"type":"browser_request")";
inline constexpr std::string_view kPongPrefix = R"({"kind":"pong")";
inline constexpr std::string_view kRearmedPrefix = R"({"kind":"system_instruction_rearmed")";
inline constexpr std::string_view kResolvedPrefix = R"({"kind":"provider_session_resolved")";
inline constexpr std::string_view kConsumedPrefix = R"({"kind":"system_instruction_consumed")";
inline constexpr std::string_view kTurnEndPrefix = R"({"kind":"turn_end")";
inline constexpr std::string_view kErrorPrefix = R"({"kind":"error")";

inline constexpr std::size_t kReadBufferBytes = 8192;

// Splits a byte stream into lines: "\n" ends a line, a "\r" right before it is dropped. Lines have
// no length limit. Bytes after the last "\n" stay pending (a stream that ends without one never
// yields them, as the reader stops at end of output).
class LineSplitter {
public:
    // Appends bytes; complete lines are delivered through `next`.
    void feed(const char* data, std::size_t size) { pending_.append(data, size); }
    // Moves the next complete line into `line`; false when none is complete.
    bool next(std::string& line);

private:
    std::string pending_;
    std::size_t start_ = 0;   // first unconsumed byte
    std::size_t scan_ = 0;    // bytes before this hold no "\n"
};

struct BrowserRequest {
    std::string id;
    std::string op;
    nlohmann::json args;
};

// A browser request when the line starts with the request prefix, parses as an object and its
// "type" is "browser_request"; "id" and "op" default to "", "args" to an empty object.
std::optional<BrowserRequest> parse_browser_request(std::string_view line);

// Builds the compact answer line (without its newline).
std::string browser_response_line(const std::string& id, const nlohmann::json& result);
std::string browser_error_line(const std::string& id, std::string_view error);

// The chat id of a re-arm, resolution or consumed line, and the turn id of a consumed line.
std::optional<std::string> rearmed_chat(std::string_view line);
std::optional<std::string> resolved_chat(std::string_view line);
struct ConsumedLine {
    std::string chat_id;
    std::string turn_id;
};
std::optional<ConsumedLine> consumed_line(std::string_view line);

// True, with the turn removed from `barriers`, when the line is a "turn_end" or "error" line whose
// "turnId" is a non-empty string in `barriers`.
bool take_settlement_barrier(std::set<std::string>& barriers, std::string_view line);

struct DurableLine {
    enum class Kind { SystemInstructionRearmed, ProviderSessionResolved, SystemInstructionConsumed, TurnSettled };
    Kind kind;
    std::string chat_id;   // empty for TurnSettled
    std::string raw;       // the line exactly as read, without its line end
};

enum class PersistOutcome { Persisted, NotPersisted, NotApplicable };

// Chats whose re-arm could not be stored, each with the latest held-back resolution line.
using HeldResolutions = std::map<std::string, std::optional<std::string>>;

// Decides what a durable line emits, in order, given how its stored effect went.
std::vector<std::string> apply_durable_line(HeldResolutions& held, const DurableLine& line, PersistOutcome outcome);

// The "ping" line of the stdout watchdog.
std::string ping_line(std::uint64_t seq);

// The "sidecar_down" object the exit watcher sends, given the exit description and stderr tail.
std::string sidecar_down_payload(std::string_view exit_description, const std::vector<std::string>& stderr_tail);

// Wraps a line as the payload of "sidecar:event": one JSON string holding the line, which must be
// valid UTF-8.
std::string event_payload(std::string_view line);

}  // namespace klavora::sidecar
