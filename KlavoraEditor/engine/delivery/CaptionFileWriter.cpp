#include "KlavoraEditor/engine/delivery/CaptionFileWriter.h"

#include "KlavoraEditor/core/text/TextTokens.h"
#include "KlavoraEditor/core/text/Utf16Text.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdio>

namespace klavora::editor::CaptionFileText {

namespace {

bool isDroppedControl(UChar32 c) {
    return (c <= 0x08) || (c >= 0x0B && c <= 0x1F) || (c >= 0x7F && c <= 0x9F) || c == 0xFEFF;
}

bool isLineSpace(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string normalizeCueText(std::string_view text) {
    const icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    std::vector<icu::UnicodeString> lines(1);
    for (int32_t i = 0; i < source.length(); i = source.moveIndex32(i, 1)) {
        const UChar32 c = source.char32At(i);
        if (c == '\n') {
            lines.emplace_back();
        } else if (c == '\t') {
            lines.back().append(UChar32(' '));
        } else if (!isDroppedControl(c)) {
            lines.back().append(c);
        }
    }
    std::string out;
    for (const auto& line : lines) {
        int32_t start = 0;
        int32_t end = line.length();
        while (start < end && isLineSpace(line.char32At(start))) start = line.moveIndex32(start, 1);
        while (end > start && isLineSpace(line.char32At(line.moveIndex32(end, -1)))) end = line.moveIndex32(end, -1);
        if (start == end) continue;
        if (!out.empty()) out.push_back('\n');
        out += utf8(icu::UnicodeString(line, start, end - start));
    }
    return out;
}

std::string neutralizeCueArrows(std::string_view text) {
    if (text.find('>') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != '-') {
            out.push_back(text[i++]);
            continue;
        }
        std::size_t run = i;
        while (run < text.size() && text[run] == '-') ++run;
        if (run < text.size() && text[run] == '>')
            out.push_back('-');
        else
            out.append(text.substr(i, run - i));
        i = run;
    }
    return out;
}

std::string preparedCueText(std::string_view text) {
    std::string unified(text);
    replaceAll(unified, "\r\n", "\n");
    replaceAll(unified, "\r", "\n");
    replaceAll(unified, "\u2028", "\n");
    replaceAll(unified, "\u2029", "\n");
    return neutralizeCueArrows(normalizeCueText(unified));
}

std::string captionTimestamp(int64_t milliseconds, char separator) {
    if (milliseconds < 0) milliseconds = 0;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld%c%03lld", static_cast<long long>(milliseconds / 3'600'000),
                  static_cast<long long>(milliseconds / 60'000 % 60), static_cast<long long>(milliseconds / 1'000 % 60),
                  separator, static_cast<long long>(milliseconds % 1'000));
    return buffer;
}

std::string escapeWebVTTText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out.push_back(c);
    }
    return out;
}

std::string webVTTTextWithWordTimes(const std::string& text, int64_t start, int64_t end,
                                    const std::optional<std::vector<int64_t>>& wordStarts) {
    const auto words = TextTokens::wordsOfText(text);
    if (!wordStarts || wordStarts->size() != words.size() || words.size() < 2) return escapeWebVTTText(text);
    for (std::size_t k = 1; k < words.size(); ++k) {
        const int64_t previous = k == 1 ? std::max((*wordStarts)[0], start) : (*wordStarts)[k - 1];
        const int64_t at = (*wordStarts)[k];
        if (at <= previous || at <= start || at >= end) return escapeWebVTTText(text);
    }
    std::string out;
    std::size_t written = 0;
    for (std::size_t k = 0; k < words.size(); ++k) {
        const std::size_t from = utf8OffsetOfUtf16(text, static_cast<std::size_t>(words[k].range.location));
        const std::size_t to = utf8OffsetOfUtf16(text, static_cast<std::size_t>(words[k].range.end()));
        out.append(text, written, from - written);
        if (k > 0) out += "<" + captionTimestamp((*wordStarts)[k], '.') + ">";
        out += escapeWebVTTText(std::string_view(text).substr(from, to - from));
        written = to;
    }
    out.append(text, written, std::string::npos);
    return out;
}

std::string writeCaptionFile(const std::vector<CaptionFileCue>& cues, CaptionFileFormat format, bool includeWordTimings) {
    std::string out;
    out.reserve(64 * cues.size() + 16);
    if (format == CaptionFileFormat::webVTT) {
        out += "WEBVTT\n\n";
        for (const auto& cue : cues) {
            const std::string text = preparedCueText(cue.text);
            if (text.empty()) continue;
            out += captionTimestamp(cue.startMilliseconds, '.') + " --> " + captionTimestamp(cue.endMilliseconds, '.') + "\n";
            out += includeWordTimings
                       ? webVTTTextWithWordTimes(text, cue.startMilliseconds, cue.endMilliseconds, cue.wordStartMilliseconds)
                       : escapeWebVTTText(text);
            out += "\n\n";
        }
        return out;
    }
    int number = 0;
    for (const auto& cue : cues) {
        std::string text = preparedCueText(cue.text);
        if (text.empty()) continue;
        replaceAll(text, "\n", "\r\n");
        out += std::to_string(++number) + "\r\n";
        out += captionTimestamp(cue.startMilliseconds, ',') + " --> " + captionTimestamp(cue.endMilliseconds, ',') + "\r\n";
        out += text + "\r\n\r\n";
    }
    return out;
}

}  // namespace klavora::editor::CaptionFileText
