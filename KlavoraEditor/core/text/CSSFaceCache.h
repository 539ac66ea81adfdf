#pragma once
// The face for a CSS weight request: a face of the family chosen by the CSS font-weight matching rule,
// or the weight axis of a variable font set, with the bolder or slanted drawing a browser would add
// when the face found is lighter than asked or not italic. Answers are kept for the process.

#include "platform/graphics/fonts.h"

#include <optional>
#include <string>
#include <vector>

namespace klavora::editor::CSSFaceCache {

struct Face {
    platform::graphics::FontFace font;
    int weight = 400;  // 100, 200, ... 900
    bool italic = false;
    bool operator==(const Face&) const = default;
};

struct Choice {
    platform::graphics::FontFace font;   // the face to draw with
    std::optional<double> weightAxis;    // 'wght' of a variable face
    std::optional<double> opticalSize;   // 'opsz' kept at the axis default
    bool syntheticBold = false;
    bool syntheticItalic = false;
    bool operator==(const Choice&) const = default;
};

// Cached; always answers (the system's sans-serif face when nothing else is found).
Choice choice(const std::string& family, int weight, bool italic);
Choice resolve(const std::string& family, int weight, bool italic);
std::optional<platform::graphics::FontFace> brandFont(const std::string& name);
// Brand faces only, when the family has any.
std::vector<Face> familyFaces(const std::string& family);
// CSS Fonts Level 3 weight matching; none for no faces.
std::optional<Face> bestFace(int weight, const std::vector<Face>& faces);
// A face's weight on the CSS scale of hundreds.
int cssWeightStep(int weight);

} // namespace klavora::editor::CSSFaceCache
