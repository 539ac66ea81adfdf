#pragma once
// Pasteboards in memory for tests. The general one can refuse writes, be unreadable, and run a
// hook once after the next write or before the next read, so a test can play another program
// writing in between.

#include "platform/pasteboard/items.h"

#include <functional>

namespace platform::pasteboard {

class MemoryItemPasteboard final : public LocalItemPasteboard {
public:
    using LocalItemPasteboard::LocalItemPasteboard;
    std::optional<std::vector<PasteboardItem>> items() override;
    std::optional<std::int64_t> write_items(const std::vector<PasteboardItem>& items) override;

    // Another program replaces the contents.
    void external_write(const std::vector<PasteboardItem>& items);
    const std::vector<PasteboardItem>& contents() const { return items_; }

    bool refuses_writes = false;
    bool unreadable = false;
    std::function<void()> after_write;
    std::function<void()> before_read;
};

class MemoryItemPasteboards final : public ItemPasteboards {
public:
    MemoryItemPasteboard& general() override { return general_; }

private:
    MemoryItemPasteboard general_{kGeneralPasteboardName};
};

}  // namespace platform::pasteboard
