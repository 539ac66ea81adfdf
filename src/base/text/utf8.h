#pragma once
// UTF-8 text helpers: characters are Unicode scalar values,
// lengths of texts in bytes. Invalid sequences count as one replacement character each.

#include <cstddef>
#include <string>
#include <string_view>

namespace klavora::utf8 {

inline constexpr char32_t kReplacement = 0xFFFD;

// Decodes the character at byte `i`; returns its length in bytes (1 for an invalid sequence,
// which decodes as U+FFFD).
std::size_t decode(std::string_view s, std::size_t i, char32_t& cp);
void append(std::string& out, char32_t cp);

std::size_t count_chars(std::string_view s);
// Byte offset just after the first `n` characters (the whole length when there are fewer).
std::size_t prefix_bytes(std::string_view s, std::size_t n);
std::string_view first_chars(std::string_view s, std::size_t n);
std::string_view last_chars(std::string_view s, std::size_t n);

// The largest character boundary at or below `i`.
std::size_t floor_boundary(std::string_view s, std::size_t i);
bool is_boundary(std::string_view s, std::size_t i);

// Unicode White_Space.
bool is_white_space(char32_t cp);
std::string_view trim(std::string_view s);
// The words joined by single spaces: inner runs of white space become one space, outer ones go.
std::string collapse_spaces(std::string_view s);

// Length of the leading run of ASCII bytes, and the ASCII lower-case mapping of `n` bytes.
std::size_t ascii_prefix(std::string_view s);
void lower_ascii(const char* in, char* out, std::size_t n);

// Lower-case mapping of one character (may give more than one) and of a whole text.
void append_lower(std::string& out, char32_t cp);
std::string lower(std::string_view s);

// Replaces every invalid sequence by U+FFFD.
std::string lossy(std::string_view bytes);
bool valid(std::string_view bytes);

}  // namespace klavora::utf8
