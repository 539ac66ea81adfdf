#include "platform/pasteboard/items.h"

namespace platform::pasteboard {

std::int64_t LocalItemPasteboard::clear_contents() {
    items_.clear();
    return ++change_count_;
}

std::optional<std::int64_t> LocalItemPasteboard::write_items(const std::vector<PasteboardItem>& items) {
    items_ = items;
    return ++change_count_;
}

ItemPasteboard& ItemPasteboards::named(const std::string& name) {
    auto& slot = named_[name];
    if (!slot) slot = std::make_unique<LocalItemPasteboard>(name);
    return *slot;
}

}  // namespace platform::pasteboard
