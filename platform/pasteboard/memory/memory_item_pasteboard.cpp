#include "platform/pasteboard/memory/memory_item_pasteboard.h"

namespace platform::pasteboard {

std::optional<std::vector<PasteboardItem>> MemoryItemPasteboard::items() {
    if (before_read) std::exchange(before_read, nullptr)();
    if (unreadable) return std::nullopt;
    return items_;
}

std::optional<std::int64_t> MemoryItemPasteboard::write_items(const std::vector<PasteboardItem>& items) {
    if (refuses_writes) return std::nullopt;
    auto count = LocalItemPasteboard::write_items(items);
    if (after_write) std::exchange(after_write, nullptr)();
    return count;
}

void MemoryItemPasteboard::external_write(const std::vector<PasteboardItem>& items) { LocalItemPasteboard::write_items(items); }

}  // namespace platform::pasteboard
