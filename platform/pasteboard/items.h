#pragma once
// The system pasteboard as automation uses it: whole items, each a list of typed representations,
// and a change count that every write by any program raises, so a writer can prove that what is
// on the pasteboard is still its own. Besides the general pasteboard, private pasteboards by name
// that live in this process.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::pasteboard {

// (type, bytes) in the order the owner listed them; bytes nothing when the type was offered but its
// data could not be had.
struct PasteboardItem {
    std::vector<std::pair<std::string, std::optional<std::string>>> representations;
    bool operator==(const PasteboardItem&) const = default;
};

class ItemPasteboard {
public:
    virtual ~ItemPasteboard() = default;
    virtual const std::string& name() const = 0;
    virtual std::int64_t change_count() = 0;
    // The items; nothing when the contents cannot be read at all.
    virtual std::optional<std::vector<PasteboardItem>> items() = 0;
    // Empties the pasteboard; the change count afterwards.
    virtual std::int64_t clear_contents() = 0;
    // Replaces the contents with `items` in one step; the change count afterwards, nothing when the
    // pasteboard refused them.
    virtual std::optional<std::int64_t> write_items(const std::vector<PasteboardItem>& items) = 0;
};

// A pasteboard whose contents live in this process (the private named pasteboards).
class LocalItemPasteboard : public ItemPasteboard {
public:
    explicit LocalItemPasteboard(std::string name) : name_(std::move(name)) {}
    const std::string& name() const override { return name_; }
    std::int64_t change_count() override { return change_count_; }
    std::optional<std::vector<PasteboardItem>> items() override { return items_; }
    std::int64_t clear_contents() override;
    std::optional<std::int64_t> write_items(const std::vector<PasteboardItem>& items) override;

protected:
    std::string name_;
    std::vector<PasteboardItem> items_;
    std::int64_t change_count_ = 0;
};

class ItemPasteboards {
public:
    virtual ~ItemPasteboards() = default;
    virtual ItemPasteboard& general() = 0;
    // The private pasteboard of that name, made on first use.
    ItemPasteboard& named(const std::string& name);

private:
    std::map<std::string, std::unique_ptr<LocalItemPasteboard>> named_;
};

// The general pasteboard's name (the X11 selection it stands for).
inline constexpr const char* kGeneralPasteboardName = "CLIPBOARD";

}  // namespace platform::pasteboard
