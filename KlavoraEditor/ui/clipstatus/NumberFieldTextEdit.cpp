#include "KlavoraEditor/ui/clipstatus/NumberFieldTextEdit.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace klavora::editor {
namespace {

std::string trimmed(const std::string& text) {
    constexpr const char* kSpace = " \t\n\r\f\v";
    const auto begin = text.find_first_not_of(kSpace);
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(kSpace) - begin + 1);
}

bool endsWithIgnoringCase(const std::string& text, const std::string& tail) {
    if (tail.size() > text.size()) return false;
    return std::equal(tail.rbegin(), tail.rend(), text.rbegin(), [](unsigned char a, unsigned char b) {
        return std::tolower(a) == std::tolower(b);
    });
}

}  // namespace

std::optional<double> parseNumberFieldText(const std::string& text, const std::string& suffix, double multiplier) {
    std::string number = trimmed(text);
    const std::string unit = trimmed(suffix);
    if (!unit.empty() && endsWithIgnoringCase(number, unit)) number = trimmed(number.substr(0, number.size() - unit.size()));
    if (!number.empty() && number.front() == '+') number.erase(0, 1);
    if (number.empty()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size() || !std::isfinite(value)) return std::nullopt;
    const double factor = std::isfinite(multiplier) && multiplier != 0 ? multiplier : 1;
    const double stored = value / factor;
    if (!std::isfinite(stored)) return std::nullopt;
    return stored;
}

NumberFieldTextEdit::Outcome NumberFieldTextEdit::commit(const std::string& text) {
    if (!onCommit) return std::nullopt;
    const auto parsed = parseNumberFieldText(text, suffix, multiplier);
    if (!parsed) {
        const std::string unit = trimmed(suffix);
        return Invalid{unit.empty() ? "Enter a number." : "Enter a number in " + unit + "."};
    }
    const double typed = *parsed;
    auto held = [&](double v) { return std::min(std::max(v, lower), upper); };
    double value = held(typed);
    if (decimals) {
        const double scale = std::pow(10.0, std::max(*decimals, 0));
        value = held(std::round(value * scale) / scale);
    }
    const auto commitCallback = std::move(onCommit);
    onCommit = nullptr;
    if ((typed < lower || typed > upper) && onClamped) onClamped(typed);
    commitCallback(value);
    return Committed{value};
}

} // namespace klavora::editor
