#include "platform/pasteboard/desktop/desktop_pasteboard.h"

#include <algorithm>
#include <array>
#include <set>

namespace platform::pasteboard {
namespace {

constexpr std::array<std::pair<const char*, const char*>, 13> kTypes{{
    {"public.utf8-plain-text", "text/plain;charset=utf-8"},
    {"public.plain-text", "text/plain"},
    {"public.html", "text/html"},
    {"public.rtf", "text/rtf"},
    {"public.png", "image/png"},
    {"public.jpeg", "image/jpeg"},
    {"public.tiff", "image/tiff"},
    {"com.compuserve.gif", "image/gif"},
    {"com.adobe.pdf", "application/pdf"},
    {"public.json", "application/json"},
    {"public.file-url", "text/uri-list"},
    {"public.mpeg-4", "video/mp4"},
    {"public.data", "application/octet-stream"},
}};

// X11 names for the same UTF-8 text that every owner offers beside its MIME types.
bool is_text_alias(const std::string& type) {
    return type == "UTF8_STRING" || type == "STRING" || type == "TEXT" || type == "COMPOUND_TEXT" || type == "C_STRING";
}

}  // namespace

std::string DesktopClipboardPasteboard::clipboard_type(const std::string& uti) {
    for (const auto& [u, mime] : kTypes)
        if (uti == u) return mime;
    return uti;
}

std::string DesktopClipboardPasteboard::uniform_type(const std::string& type) {
    for (const auto& [u, mime] : kTypes)
        if (type == mime) return u;
    if (type == "UTF8_STRING") return "public.utf8-plain-text";
    return type;
}

std::optional<std::vector<PasteboardItem>> DesktopClipboardPasteboard::items() {
    std::vector<PasteboardItem> out;
    for (const auto& item : clipboard_.items()) {
        bool hasUtf8 = std::any_of(item.representations.begin(), item.representations.end(),
                                   [](const auto& r) { return r.first == "text/plain;charset=utf-8"; });
        PasteboardItem converted;
        std::set<std::string> seen;
        for (const auto& [type, data] : item.representations) {
            // The aliases repeat the UTF-8 text; only UTF8_STRING stands in for it when it is missing.
            if (is_text_alias(type) && (hasUtf8 || type != "UTF8_STRING")) continue;
            auto uti = uniform_type(type);
            if (seen.insert(uti).second) converted.representations.emplace_back(uti, data);
        }
        if (!converted.representations.empty()) out.push_back(std::move(converted));
    }
    return out;
}

std::int64_t DesktopClipboardPasteboard::clear_contents() {
    clipboard_.clear();
    return clipboard_.change_count();
}

std::optional<std::int64_t> DesktopClipboardPasteboard::write_items(const std::vector<PasteboardItem>& items) {
    std::vector<platform::desktop::ClipboardItem> converted;
    for (const auto& item : items) {
        platform::desktop::ClipboardItem c;
        for (const auto& [uti, data] : item.representations) c.representations.emplace_back(clipboard_type(uti), data);
        converted.push_back(std::move(c));
    }
    if (!clipboard_.write(converted)) return std::nullopt;
    return clipboard_.change_count();
}

}  // namespace platform::pasteboard
