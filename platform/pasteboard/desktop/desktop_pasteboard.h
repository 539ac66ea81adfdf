#pragma once
// The general pasteboard over the desktop layer's clipboard (the X11 CLIPBOARD selection in a
// session). Automation names types by uniform type identifiers; the clipboard by MIME types and
// X11 target names: the common ones are translated both ways, every other name passes unchanged.

#include "platform/desktop/Desktop.h"
#include "platform/pasteboard/items.h"

namespace platform::pasteboard {

class DesktopClipboardPasteboard final : public ItemPasteboard {
public:
    explicit DesktopClipboardPasteboard(platform::desktop::Clipboard& clipboard) : clipboard_(clipboard) {}
    const std::string& name() const override { return name_; }
    std::int64_t change_count() override { return clipboard_.change_count(); }
    std::optional<std::vector<PasteboardItem>> items() override;
    std::int64_t clear_contents() override;
    std::optional<std::int64_t> write_items(const std::vector<PasteboardItem>& items) override;

    // "public.utf8-plain-text" -> "text/plain;charset=utf-8" and back; unknown names unchanged.
    static std::string clipboard_type(const std::string& uti);
    static std::string uniform_type(const std::string& clipboard_type);

private:
    platform::desktop::Clipboard& clipboard_;
    std::string name_ = kGeneralPasteboardName;
};

class DesktopClipboardPasteboards final : public ItemPasteboards {
public:
    explicit DesktopClipboardPasteboards(platform::desktop::Clipboard& clipboard) : general_(clipboard) {}
    ItemPasteboard& general() override { return general_; }

private:
    DesktopClipboardPasteboard general_;
};

}  // namespace platform::pasteboard
