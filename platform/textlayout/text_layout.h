#pragma once
// The size that text takes when laid out in a font: the measurement titles are boxed by.

#include <optional>
#include <string>

namespace platform::textlayout {

enum class TextCase { asWritten, upper, lower, capitalized };

struct TextLayoutRequest {
    std::string text;
    std::string family = "Helvetica";
    int cssWeight = 400;  // 100 ... 900; 700 is bold
    bool italic = false;
    double pointSize = 96;
    double letterSpacing = 0;               // points added between characters
    std::optional<double> lineHeightFactor;  // a multiple of the font's line height
    std::optional<double> maxWidth;          // points; none (or not above 0) lays out one line per paragraph
    TextCase textCase = TextCase::asWritten;
};

struct TextExtent {
    double width = 0;
    double height = 0;
    bool operator==(const TextExtent&) const = default;
};

// The logical extent of the laid-out text in points (at 72 points per inch), lines wrapped at
// word boundaries (inside a word only when a word alone is too wide). Main thread only.
TextExtent measureText(const TextLayoutRequest& request);

}  // namespace platform::textlayout
