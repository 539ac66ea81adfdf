#pragma once
// The one error type of the main application's core. Its text is what the user sees,
// what the logs record and what a failing command hands to the web view.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace klavora {

class AppError : public std::exception {
public:
    enum class Kind { Io, Json, LegacyDatabase, Other };

    // An operating-system I/O error propagated without a label; `cause` is the system's text.
    static AppError io(std::string_view cause);
    // A JSON reading or writing error propagated without a label.
    static AppError json(std::string_view cause);
    static AppError legacy_database(std::int64_t version);
    // A finished message, usually "label: cause".
    static AppError other(std::string text);

    // Converts whatever is being handled into an AppError: AppError itself, system and
    // filesystem errors as Io, JSON library errors as Json, anything else as Other.
    static AppError from_current_exception();

    Kind kind() const { return kind_; }
    std::int64_t version() const { return version_; }  // LegacyDatabase only
    const std::string& text() const { return text_; }
    const char* what() const noexcept override { return text_.c_str(); }

    // The variant and its payload, for logs and fatal start-up messages.
    std::string debug() const;
    // The serialised form: one JSON string holding the text.
    std::string to_json() const;

private:
    AppError(Kind kind, std::string text, std::int64_t version = 0)
        : kind_(kind), text_(std::move(text)), version_(version) {}
    Kind kind_;
    std::string text_;
    std::string cause_;
    std::int64_t version_ = 0;
};

// Labels a failure: "label: cause".
AppError labelled(std::string_view label, std::string_view cause);

}  // namespace klavora
