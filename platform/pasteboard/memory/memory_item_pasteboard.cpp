#include "platform/pasteboard/memory/memory_item_pasteboard.h"

namespace platform::pasteboard {

std::optional<std::vector<PasteboardItem>> MemoryItemPasteboard::items() {
    if (beforeRead) std::exchange(beforeRead, nullptr)();
    if (unreadable) return std::nullopt;
    return items_;
}

std::optional<std::int64_t> MemoryItemPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (refusesWrites) return std::nullopt;
    auto count = LocalItemPasteboard::writeItems(items);
    if (afterWrite) std::exchange(afterWrite, nullptr)();
    return count;
}

void MemoryItemPasteboard::externalWrite(const std::vector<PasteboardItem>& items) { LocalItemPasteboard::writeItems(items); }

}  // namespace platform::pasteboard
