#pragma once
// Small operations on text styles and the text drawn with them: the CSS padding shorthand, the case
// transforms, and power words (their keys, the test and the setter). Colours from hex text are the
// model's `rgbaFromHex`.

#include "KlavoraEditor/core/model/TextStyle.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor {

// CSS order: 1 value all sides; 2 vertical, horizontal; 3 top, horizontal, bottom; 4 top, right,
// bottom, left. None for any other count.
std::optional<TextStyle::Insets> insetsFromCSS(const std::vector<double>& values);

// The first letter of every word raised (full upper-casing); a word starts after anything that is
// not a letter, a number or an apostrophe.
std::string capitalizedWords(std::string_view text);
std::string upperCased(std::string_view text);
std::string lowerCased(std::string_view text);
// The text as drawn under the case (absent: as written).
std::string applyTextCase(std::string_view text, std::optional<TextStyle::TextCase> textCase);

// Only the letters, marks and numbers of the text, in order.
std::string keepAlphanumerics(std::string_view text);
// The matching key of a word: lower-cased, letters, marks and numbers only, canonical form.
std::string wordKey(std::string_view word);
std::set<std::string> emphasisKeys(const TextStyle& style);
bool isEmphasisWord(const TextStyle& style, std::string_view word);
// Sets the power words (at most 200 kept); a non-empty list gives the warm yellow colour when the
// style has none. None removes the list and leaves the colour.
void setEmphasisWords(TextStyle& style, const std::optional<std::vector<std::string>>& words);

inline constexpr std::size_t kMaximumEmphasisWords = 200;
inline constexpr TextStyle::RGBA kDefaultEmphasisColor{1.0, 0.839, 0.039, 1.0};

} // namespace klavora::editor
