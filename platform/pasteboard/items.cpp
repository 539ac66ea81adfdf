#include "platform/pasteboard/items.h"

namespace platform::pasteboard {

std::int64_t LocalItemPasteboard::clearContents() {
    items_.clear();
    return ++changeCount_;
}

std::optional<std::int64_t> LocalItemPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    items_ = items;
    return ++changeCount_;
}

ItemPasteboard& ItemPasteboards::named(const std::string& name) {
    auto& slot = named_[name];
    if (!slot) slot = std::make_unique<LocalItemPasteboard>(name);
    return *slot;
}

}  // namespace platform::pasteboard
