#pragma once
// The kit's clipboard service over one system pasteboard: reads with a preferred type, writes a
// request with its plain-text companion under a size limit, clears, and keeps named save slots on
// private pasteboards. Reads never make the system ask the user. The mutations also come in forms
// that report what is known of their effect (`*ActionResult`). Main thread only.

#include "GlimmetAutomationKit/clipboard/ClipboardPayloads.h"
#include "GlimmetAutomationKit/core/DesktopActionOutcome.h"
#include "platform/pasteboard/items.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace glimmet {

class OwnedClipboardTemporaryWriteTransaction;

inline constexpr const char* kPlainTextType = "public.plain-text";
inline constexpr const char* kStringType = "public.utf8-plain-text";
// The kit's reverse-DNS prefix (slot pasteboard names).
inline constexpr const char* kKitPrefix = "ai.klavora.glimmet";

// One pasteboard item: its representations in the order of the item's types.
using ClipboardItemSnapshot = std::vector<ClipboardRepresentation>;

template <class Payload>
struct DesktopActionResult {
    Payload payload;
    DesktopActionOutcome outcome;
};
struct NoPayload {};

// The clipboard contract every clipboard service meets.
class ClipboardServiceProtocol {
public:
    virtual ~ClipboardServiceProtocol() = default;
    virtual std::optional<ClipboardReadResult> get(const std::optional<std::string>& prefer) = 0;
    virtual ClipboardReadResult set(const ClipboardWriteRequest& request) = 0;
    virtual void clear() = 0;
    virtual void save(const std::string& slot) = 0;
    virtual ClipboardReadResult restore(const std::string& slot) = 0;
};

// A service that reports the outcome of its own mutations.
class ClipboardServiceActionResultProviding : public virtual ClipboardServiceProtocol {
public:
    virtual DesktopActionResult<ClipboardReadResult> setActionResult(const ClipboardWriteRequest& request) = 0;
    virtual DesktopActionResult<NoPayload> clearActionResult() = 0;
    virtual DesktopActionResult<ClipboardReadResult> restoreActionResult(const std::string& slot) = 0;
};

// The mutations with outcomes, for any clipboard service; throw DesktopActionFailure.
DesktopActionResult<ClipboardReadResult> setResult(ClipboardServiceProtocol& service, const ClipboardWriteRequest& request);
DesktopActionResult<NoPayload> clearResult(ClipboardServiceProtocol& service);
DesktopActionResult<ClipboardReadResult> restoreResult(ClipboardServiceProtocol& service, const std::string& slot);

namespace ClipboardMutationResultSemantics {
inline constexpr DesktopActionOutcome::Delivery delivery{DesktopActionOutcome::Delivery::Mechanism::ClipboardTransaction,
                                                         DesktopActionOutcome::Delivery::Mode::Foreground};
// The outcome when it counts as a success of a foreground clipboard action, else throws.
DesktopActionOutcome requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome, const std::string& operation);
// The clipboard may have changed, but what followed the write failed.
DesktopActionFailure postWriteFailure(const std::exception& error, const std::string& operation);
}  // namespace ClipboardMutationResultSemantics

class ClipboardService final : public ClipboardServiceActionResultProviding {
public:
    using ReadAccessReader = std::function<ClipboardReadAccessStatus(platform::pasteboard::ItemPasteboard&)>;

    ClipboardService(platform::pasteboard::ItemPasteboards& pasteboards, platform::pasteboard::ItemPasteboard& pasteboard,
                     std::int64_t sizeLimit = ClipboardPayloadBuilder::defaultSizeLimit, ReadAccessReader reader = nativeReadAccessStatus);
    // Over the general pasteboard.
    explicit ClipboardService(platform::pasteboard::ItemPasteboards& pasteboards,
                              std::int64_t sizeLimit = ClipboardPayloadBuilder::defaultSizeLimit);

    // This system has no read-access policy: the general pasteboard reads as "unavailable on this
    // system", a named one needs none.
    static ClipboardReadAccessStatus nativeReadAccessStatus(platform::pasteboard::ItemPasteboard& pasteboard);
    ClipboardReadAccessStatus readAccessStatus() { return reader_(pasteboard_); }

    std::optional<ClipboardReadResult> get(const std::optional<std::string>& prefer) override { return get(prefer, false); }
    std::optional<ClipboardReadResult> get(const std::optional<std::string>& prefer, bool allowPrompt);
    ClipboardReadResult set(const ClipboardWriteRequest& request) override;
    void clear() override;
    void save(const std::string& slot) override { save(slot, false); }
    void save(const std::string& slot, bool allowPrompt);
    ClipboardReadResult restore(const std::string& slot) override;

    DesktopActionResult<ClipboardReadResult> setActionResult(const ClipboardWriteRequest& request) override;
    DesktopActionResult<NoPayload> clearActionResult() override;
    DesktopActionResult<ClipboardReadResult> restoreActionResult(const std::string& slot) override;

    // A strict snapshot of the pasteboard for one temporary write; throws DesktopActionFailure when
    // reads are not silently allowed, ClipboardTemporaryWriteError when the snapshot is incomplete.
    std::unique_ptr<OwnedClipboardTemporaryWriteTransaction> prepareTemporaryWrite();

    // The private pasteboard name of a slot; the name trimmed and sanitized.
    std::string slotPasteboardName(const std::string& trimmedSlot) const;
    static std::string sanitizeSlotName(const std::string& slot);
    // The first 80 characters of the trimmed text, then "…" when there was more.
    static std::string preview(const std::string& text);
    // Line endings of plain text made "\n"; other bytes unchanged.
    static std::string normalizedBytes(const std::string& uti, const std::string& data);
    // Each item's representations with data; items with none are dropped. Never fails.
    static std::vector<ClipboardItemSnapshot> lenientSnapshot(platform::pasteboard::ItemPasteboard& pasteboard);

private:
    void readGuard();
    // The writes, telling through `dispatched` whether the pasteboard was touched. With `expected`,
    // the write is guarded by that change count and `claim` gets the count the write took.
    ClipboardReadResult writeRequest(const ClipboardWriteRequest& request, bool& dispatched,
                                     const std::function<void(std::int64_t)>& claim = {},
                                     std::optional<std::int64_t>* expected = nullptr);
    ClipboardReadResult restoreSlot(const std::string& slot, bool& dispatched, std::vector<ClipboardItemSnapshot>& written);
    std::optional<ClipboardReadResult> restoreSnapshot(const std::vector<ClipboardItemSnapshot>& snapshot, std::int64_t expected);
    bool requestMatches(const ClipboardWriteRequest& request);
    bool itemsMatch(const std::vector<ClipboardItemSnapshot>& written);

    platform::pasteboard::ItemPasteboards& pasteboards_;
    platform::pasteboard::ItemPasteboard& pasteboard_;
    std::int64_t sizeLimit_;
    ReadAccessReader reader_;
};

// The write result of a request: its first representation with a preview.
ClipboardReadResult writeResult(const ClipboardWriteRequest& request);

}  // namespace glimmet
