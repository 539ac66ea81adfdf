#pragma once
// One typing session of a number field: the typed text is parsed with the field's unit and
// multiplier, held to the field's range, rounded to its decimals and handed to the field once.

#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace klavora::editor {

// The number in typed text: white space and the field's unit (`suffix`, trimmed) around it are
// allowed; the shown number is the value times `multiplier`, so the typed one is divided by it.
// None for text that is not one finite number.
std::optional<double> parseNumberFieldText(const std::string& text, const std::string& suffix, double multiplier);

class NumberFieldTextEdit {
public:
    struct Committed {
        double value;
    };
    struct Invalid {
        std::string message;
    };
    // None once the session has committed.
    using Outcome = std::optional<std::variant<Committed, Invalid>>;

    double lower = 0;
    double upper = 0;
    std::string suffix;
    double multiplier = 1;
    std::optional<int> decimals;
    std::function<void(double)> onClamped;  // told a typed value that lay outside the range
    std::function<void(double)> onCommit;   // set until the session commits

    // Commits at most once; an invalid text leaves the session open for a corrected one.
    Outcome commit(const std::string& text);
};

} // namespace klavora::editor
