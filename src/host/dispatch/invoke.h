#pragma once
// One command call as the shell hands it over: the name, the payload, the calling window and a
// channel that answers the caller exactly once.

#include "src/host/dispatch/decode.h"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace klavora::dispatch {

// The payload: a JSON value (an object whose members are the named arguments) or a raw body.
class Payload {
public:
    struct Bytes {
        std::string data;
    };

    Payload() : value_(Json::object()) {}
    Payload(Json json) : value_(std::move(json)) {}  // NOLINT: a payload is its JSON
    static Payload bytes(std::string data) {
        Payload p;
        p.value_ = Bytes{std::move(data)};
        return p;
    }

    bool is_bytes() const { return std::holds_alternative<Bytes>(value_); }
    // Null when the payload is raw bytes.
    const Json* json() const { return std::get_if<Json>(&value_); }

private:
    std::variant<Json, Bytes> value_;
};

// Answers a call: `ok` with the JSON text of the success value, or not `ok` with the JSON text of
// the error value.
using AnswerFn = std::function<void(bool ok, std::string json)>;

// Calls the answer function at most once; a second answer is dropped with a log line.
class Responder {
public:
    Responder() = default;
    explicit Responder(AnswerFn fn);
    Responder(Responder&&) noexcept = default;
    Responder& operator=(Responder&&) noexcept = default;

    void ok(std::string json);
    void error(std::string json);
    // The value as JSON text; a value that cannot be written answers "JSON error: ...".
    void ok_value(const Json& value);
    // A message answered as a JSON string.
    void error_text(const std::string& message);
    bool answered() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};

// Requests from outside nest no deeper than this: command bodies and the JSON writer recurse once per
// level.
inline constexpr int kMaxRequestDepth = 128;

// A request text that cannot be taken: not JSON, a number out of range, or nested too deep.
class RequestError : public std::runtime_error {
public:
    explicit RequestError(const std::string& message) : std::runtime_error(message) {}
};

// Parses the JSON text of one request; every failure is a RequestError.
Json parse_request(std::string_view text);

struct InvokeMessage {
    std::string command;
    Payload payload;
    std::string window = "main";  // label of the calling window
    Responder responder;
};

}  // namespace klavora::dispatch
