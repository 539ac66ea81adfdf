#pragma once
// Unicode rules of the model's texts (UTF-8): canonical equivalence, user-perceived characters,
// white space and line breaks.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace klavora::editor {

// Equal when canonically equivalent (NFC forms equal). Invalid UTF-8 compares by bytes.
bool textEquals(std::string_view a, std::string_view b);
// The NFC form; invalid UTF-8 is returned unchanged. Equal keys for canonically equivalent texts.
std::string canonicalForm(std::string_view text);
// The NFD form (canonical decomposition); invalid UTF-8 is returned unchanged.
std::string decomposedForm(std::string_view text);
bool optionalTextEquals(const std::optional<std::string>& a, const std::optional<std::string>& b);

// Extended grapheme clusters.
std::size_t userPerceivedLength(std::string_view text);
// The first `count` user-perceived characters (the whole text when it has no more).
std::string userPerceivedPrefix(std::string_view text, std::size_t count);

// White space and line breaks trimmed from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

bool containsControlCharacter(std::string_view text);   // general category Cc or Cf
bool containsLineBreak(std::string_view text);          // LF, VT, FF, CR, NEL, LS, PS

} // namespace klavora::editor
