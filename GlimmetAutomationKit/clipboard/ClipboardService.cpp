#include "GlimmetAutomationKit/clipboard/ClipboardService.h"

#include "GlimmetAutomationKit/clipboard/ClipboardTemporaryWrite.h"
#include "platform/desktop/Text.h"
#include "src/base/text/utf8.h"

#include <unicode/uchar.h>

#include <limits>

namespace glimmet {
namespace {

namespace pb = platform::pasteboard;
using O = DesktopActionOutcome;

constexpr const char* kReadRefusal = "Programmatic clipboard reads require silently allowed access.";
constexpr const char* kReadRefusalHint =
    "No clipboard contents were read. Check clipboard status and arrange permission outside automation. The manual CLI "
    "--allow-prompt option requires intentional human consent.";
constexpr const char* kInspectHint = "Inspect the clipboard before retrying; replaying may overwrite newer contents.";

bool isPlainType(const std::string& uti) { return uti == kPlainTextType || uti == kStringType; }

std::string normalizedNewlines(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            out += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    return a > max - b ? max : a + b;
}

pb::PasteboardItem toItem(const ClipboardItemSnapshot& snapshot) {
    pb::PasteboardItem item;
    for (const auto& r : snapshot) item.representations.emplace_back(r.utiIdentifier, r.data);
    return item;
}

// The item a request writes: its representations (a repeated type keeps its place and takes the
// later bytes), then the plain-text string as the string type when there is one.
ClipboardItemSnapshot requestItem(const ClipboardWriteRequest& request) {
    ClipboardItemSnapshot item;
    for (const auto& r : request.representations) {
        auto same = std::find_if(item.begin(), item.end(), [&](const auto& e) { return e.utiIdentifier == r.utiIdentifier; });
        if (same != item.end())
            same->data = r.data;
        else
            item.push_back(r);
    }
    std::optional<std::string> companion = request.alsoText;
    if (!companion)
        for (const auto& r : request.representations)
            if (isPlainType(r.utiIdentifier)) {
                if (klavora::utf8::valid(r.data)) companion = r.data;
                break;
            }
    if (companion) {
        auto string = std::find_if(item.begin(), item.end(), [](const auto& e) { return e.utiIdentifier == kStringType; });
        if (string != item.end())
            string->data = *companion;
        else
            item.push_back({kStringType, *companion});
    }
    return item;
}

// A saved item with the plain-text string added when it has plain text but no string type.
ClipboardItemSnapshot withCompanion(ClipboardItemSnapshot item) {
    for (const auto& r : item)
        if (r.utiIdentifier == kStringType) return item;
    for (const auto& r : item)
        if (r.utiIdentifier == kPlainTextType) {
            if (klavora::utf8::valid(r.data)) item.push_back({kStringType, r.data});
            break;
        }
    return item;
}

std::optional<std::string> dataFor(const std::vector<pb::PasteboardItem>& items, const std::string& type) {
    for (const auto& item : items)
        for (const auto& [t, data] : item.representations)
            if (t == type) return data;
    return std::nullopt;
}

std::int64_t totalBytes(const std::vector<ClipboardItemSnapshot>& items) {
    std::int64_t total = 0;
    for (const auto& item : items)
        for (const auto& r : item) total = saturatingAdd(total, static_cast<std::int64_t>(r.data.size()));
    return total;
}

std::string trimmed(const std::string& text) { return std::string(klavora::utf8::trim(text)); }

DesktopActionFailure refusedBeforeDispatch(const std::exception& error, const std::string& operation) {
    return DesktopActionFailure::preDispatchRefusal(O::Route::Local, O::RefusalReason::InvalidRequest,
                                                    operation + " was refused before dispatch.",
                                                    "Correct the clipboard request before retrying.", std::string(error.what()));
}

DesktopActionFailure dispatchNotRecorded(const std::string& operation) {
    return DesktopActionFailure::indeterminate(O::Route::Local, ClipboardMutationResultSemantics::delivery, O::Evidence::CompletionUnknown,
                                               std::nullopt, operation + " completed without recording clipboard dispatch.",
                                               std::string(kInspectHint));
}

O confirmed() { return O::confirmedChange(O::Route::Local, ClipboardMutationResultSemantics::delivery, std::nullopt); }
O unverified() {
    return O::dispatchedUnverified(O::Route::Local, ClipboardMutationResultSemantics::delivery, O::Evidence::DeliveryAccepted, std::nullopt);
}

// Runs a mutation that tells whether it touched the pasteboard, then its verification.
template <class Payload, class Mutation, class Verify>
DesktopActionResult<Payload> perform(const std::string& operation, Mutation mutation, Verify verify) {
    bool dispatched = false;
    auto failed = [&](const std::exception& e) -> DesktopActionFailure {
        if (auto* f = dynamic_cast<const DesktopActionFailure*>(&e)) return *f;
        return dispatched ? ClipboardMutationResultSemantics::postWriteFailure(e, operation) : refusedBeforeDispatch(e, operation);
    };
    std::optional<Payload> payload;
    try {
        payload = mutation(dispatched);
    } catch (const std::exception& e) {
        throw failed(e);
    }
    if (!dispatched) throw dispatchNotRecorded(operation);
    bool verified = false;
    try {
        verified = verify(*payload);
    } catch (const std::exception& e) {
        throw failed(e);
    }
    return {std::move(*payload), verified ? confirmed() : unverified()};
}

// For services that cannot report whether they dispatched.
template <class Payload, class Mutation>
DesktopActionResult<Payload> performLegacy(const std::string& operation, Mutation mutation) {
    try {
        return {mutation(), unverified()};
    } catch (const DesktopActionFailure&) {
        throw;
    } catch (const ClipboardServiceError& e) {
        if (e.kind == ClipboardServiceError::Kind::WriteFailed) throw ClipboardMutationResultSemantics::postWriteFailure(e, operation);
        throw refusedBeforeDispatch(e, operation);
    } catch (const std::exception& e) {
        throw ClipboardMutationResultSemantics::postWriteFailure(e, operation);
    }
}

}  // namespace

// ---------------------------------------------------------------- values

ClipboardReadResult writeResult(const ClipboardWriteRequest& request) {
    const auto& first = request.representations.front();
    ClipboardReadResult result{first.utiIdentifier, first.data, std::nullopt};
    if (request.alsoText)
        result.textPreview = ClipboardService::preview(*request.alsoText);
    else if (isPlainType(first.utiIdentifier) && klavora::utf8::valid(first.data))
        result.textPreview = ClipboardService::preview(first.data);
    return result;
}

std::string ClipboardService::preview(const std::string& text) {
    auto t = trimmed(text);
    if (platform::desktop::grapheme_count(t) <= 80) return t;
    return platform::desktop::grapheme_prefix(t, 80) + "\u2026";
}

std::string ClipboardService::normalizedBytes(const std::string& uti, const std::string& data) {
    if (isPlainType(uti) && klavora::utf8::valid(data)) return normalizedNewlines(data);
    return data;
}

std::string ClipboardService::sanitizeSlotName(const std::string& slot) {
    auto text = trimmed(slot);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        auto n = klavora::utf8::decode(text, i, cp);
        if (u_isalnum(static_cast<UChar32>(cp)) || cp == U'-' || cp == U'_')
            out.append(text, i, n);
        else
            out += '_';
        i += n;
    }
    return out;
}

std::string ClipboardService::slotPasteboardName(const std::string& slot) const {
    return pasteboard_.name() + "." + kKitPrefix + ".clipboard.slot." + sanitizeSlotName(slot);
}

std::vector<ClipboardItemSnapshot> ClipboardService::lenientSnapshot(pb::ItemPasteboard& pasteboard) {
    std::vector<ClipboardItemSnapshot> out;
    auto items = pasteboard.items();
    if (!items) return out;
    for (const auto& item : *items) {
        ClipboardItemSnapshot snapshot;
        for (const auto& [type, data] : item.representations)
            if (data) snapshot.push_back({type, *data});
        if (!snapshot.empty()) out.push_back(std::move(snapshot));
    }
    return out;
}

// ---------------------------------------------------------------- the service

ClipboardService::ClipboardService(pb::ItemPasteboards& pasteboards, pb::ItemPasteboard& pasteboard, std::int64_t sizeLimit,
                                   ReadAccessReader reader)
    : pasteboards_(pasteboards), pasteboard_(pasteboard), sizeLimit_(sizeLimit), reader_(std::move(reader)) {}

ClipboardService::ClipboardService(pb::ItemPasteboards& pasteboards, std::int64_t sizeLimit)
    : ClipboardService(pasteboards, pasteboards.general(), sizeLimit) {}

ClipboardReadAccessStatus ClipboardService::nativeReadAccessStatus(pb::ItemPasteboard& pasteboard) {
    using P = ClipboardReadAccessStatus::Policy;
    return {pasteboard.name() == pb::kGeneralPasteboardName ? P::UnavailableOnOS : P::NotRequired};
}

void ClipboardService::readGuard() {
    if (!readAccessStatus().readAdmitted())
        throw DesktopActionFailure::preDispatchRefusal(O::Route::Local, O::RefusalReason::PermissionDenied, kReadRefusal,
                                                       std::string(kReadRefusalHint));
}

std::optional<ClipboardReadResult> ClipboardService::get(const std::optional<std::string>& prefer, bool allowPrompt) {
    if (!allowPrompt) readGuard();
    auto items = pasteboard_.items();
    if (!items) return std::nullopt;
    std::vector<std::string> types;
    for (const auto& item : *items)
        for (const auto& [type, data] : item.representations)
            if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(type);
    if (types.empty()) return std::nullopt;
    auto listed = [&](const std::string& t) { return std::find(types.begin(), types.end(), t) != types.end(); };
    std::string chosen = prefer && listed(*prefer) ? *prefer : listed(kStringType) ? std::string(kStringType) : types.front();
    auto data = dataFor(*items, chosen);
    if (!data) return std::nullopt;
    if (chosen == kStringType && klavora::utf8::valid(*data)) {
        auto text = normalizedNewlines(*data);
        return ClipboardReadResult{chosen, text, preview(text)};
    }
    std::optional<std::string> shown;
    if (klavora::utf8::valid(*data)) shown = preview(*data);
    return ClipboardReadResult{chosen, *data, shown};
}

ClipboardReadResult ClipboardService::writeRequest(const ClipboardWriteRequest& request, bool& dispatched,
                                                   const std::function<void(std::int64_t)>& claim, std::optional<std::int64_t>* expected) {
    if (request.representations.empty()) throw ClipboardServiceError::writeFailed("No representations provided.");
    std::int64_t total = request.alsoText ? static_cast<std::int64_t>(request.alsoText->size()) : 0;
    for (const auto& r : request.representations) total = saturatingAdd(total, static_cast<std::int64_t>(r.data.size()));
    if (!request.allowLarge && total > sizeLimit_) throw ClipboardServiceError::sizeExceeded(total, sizeLimit_);
    auto item = toItem(requestItem(request));
    using E = ClipboardTemporaryWriteError;
    if (expected && pasteboard_.change_count() != **expected) throw E(E::Kind::OwnershipChanged);
    dispatched = true;
    auto written = pasteboard_.write_items({item});
    if (!written) {
        if (expected && pasteboard_.change_count() != **expected) throw E(E::Kind::OwnershipChanged);
        throw ClipboardServiceError::writeFailed("Unable to set type " + request.representations.front().utiIdentifier);
    }
    if (claim) claim(*written);
    if (expected && pasteboard_.change_count() != *written) throw E(E::Kind::OwnershipChanged);
    return writeResult(request);
}

ClipboardReadResult ClipboardService::set(const ClipboardWriteRequest& request) {
    bool dispatched = false;
    return writeRequest(request, dispatched);
}

void ClipboardService::clear() { pasteboard_.clear_contents(); }

void ClipboardService::save(const std::string& slot, bool allowPrompt) {
    auto name = trimmed(slot);
    if (name.empty()) throw ClipboardServiceError::writeFailed("Slot name must not be empty.");
    if (!allowPrompt) readGuard();
    auto snapshot = lenientSnapshot(pasteboard_);
    std::vector<pb::PasteboardItem> items;
    for (const auto& item : snapshot) items.push_back(toItem(item));
    auto& target = pasteboards_.named(slotPasteboardName(name));
    target.clear_contents();
    if (items.empty()) return;
    if (!target.write_items(items)) throw ClipboardServiceError::writeFailed("Unable to save clipboard items to slot " + name);
}

ClipboardReadResult ClipboardService::restoreSlot(const std::string& slot, bool& dispatched, std::vector<ClipboardItemSnapshot>& written) {
    auto name = trimmed(slot);
    if (name.empty()) throw ClipboardServiceError::slotNotFound(slot);
    auto& source = pasteboards_.named(slotPasteboardName(name));
    auto saved = lenientSnapshot(source);
    if (saved.empty()) throw ClipboardServiceError::slotNotFound(name);
    auto total = totalBytes(saved);
    if (total > sizeLimit_) throw ClipboardServiceError::sizeExceeded(total, sizeLimit_);
    std::vector<pb::PasteboardItem> items;
    written.clear();
    for (const auto& item : saved) {
        written.push_back(withCompanion(item));
        items.push_back(toItem(written.back()));
    }
    dispatched = true;
    pasteboard_.clear_contents();
    if (!pasteboard_.write_items(items)) throw ClipboardServiceError::writeFailed("Unable to restore saved clipboard items");
    source.clear_contents();
    ClipboardWriteRequest first{saved.front(), std::nullopt, false};
    return writeResult(first);
}

ClipboardReadResult ClipboardService::restore(const std::string& slot) {
    bool dispatched = false;
    std::vector<ClipboardItemSnapshot> written;
    return restoreSlot(slot, dispatched, written);
}

// ---------------------------------------------------------------- outcomes

bool ClipboardService::requestMatches(const ClipboardWriteRequest& request) {
    if (!readAccessStatus().readAdmitted()) return false;
    auto items = pasteboard_.items();
    if (!items) return false;
    for (const auto& r : request.representations) {
        auto data = dataFor(*items, r.utiIdentifier);
        if (!data || normalizedBytes(r.utiIdentifier, *data) != normalizedBytes(r.utiIdentifier, r.data)) return false;
    }
    if (!request.alsoText) return true;
    auto string = dataFor(*items, kStringType);
    return string && normalizedNewlines(*string) == normalizedNewlines(*request.alsoText);
}

bool ClipboardService::itemsMatch(const std::vector<ClipboardItemSnapshot>& written) {
    if (!readAccessStatus().readAdmitted()) return false;
    auto current = lenientSnapshot(pasteboard_);
    if (current.size() != written.size()) return false;
    for (std::size_t i = 0; i < written.size(); ++i) {
        if (current[i].size() != written[i].size()) return false;
        for (const auto& r : written[i]) {
            bool found = std::any_of(current[i].begin(), current[i].end(), [&](const auto& c) {
                return c.utiIdentifier == r.utiIdentifier &&
                       normalizedBytes(c.utiIdentifier, c.data) == normalizedBytes(r.utiIdentifier, r.data);
            });
            if (!found) return false;
        }
    }
    return true;
}

DesktopActionResult<ClipboardReadResult> ClipboardService::setActionResult(const ClipboardWriteRequest& request) {
    return perform<ClipboardReadResult>(
        "Clipboard set", [&](bool& dispatched) { return writeRequest(request, dispatched); },
        [&](const ClipboardReadResult&) { return requestMatches(request); });
}

DesktopActionResult<NoPayload> ClipboardService::clearActionResult() {
    return perform<NoPayload>(
        "Clipboard clear",
        [&](bool& dispatched) {
            dispatched = true;
            pasteboard_.clear_contents();
            return NoPayload{};
        },
        [&](const NoPayload&) {
            if (!readAccessStatus().readAdmitted()) return false;
            auto items = pasteboard_.items();
            if (!items) return true;
            for (const auto& item : *items)
                if (!item.representations.empty()) return false;
            return true;
        });
}

DesktopActionResult<ClipboardReadResult> ClipboardService::restoreActionResult(const std::string& slot) {
    std::vector<ClipboardItemSnapshot> written;
    return perform<ClipboardReadResult>(
        "Clipboard restore", [&](bool& dispatched) { return restoreSlot(slot, dispatched, written); },
        [&](const ClipboardReadResult&) { return itemsMatch(written); });
}

DesktopActionResult<ClipboardReadResult> setResult(ClipboardServiceProtocol& service, const ClipboardWriteRequest& request) {
    if (auto* reporting = dynamic_cast<ClipboardServiceActionResultProviding*>(&service)) return reporting->setActionResult(request);
    if (request.representations.empty())
        throw refusedBeforeDispatch(ClipboardServiceError::writeFailed("No representations provided."), "Clipboard set");
    return performLegacy<ClipboardReadResult>("Clipboard set", [&] { return service.set(request); });
}

DesktopActionResult<NoPayload> clearResult(ClipboardServiceProtocol& service) {
    if (auto* reporting = dynamic_cast<ClipboardServiceActionResultProviding*>(&service)) return reporting->clearActionResult();
    service.clear();
    return {NoPayload{}, unverified()};
}

DesktopActionResult<ClipboardReadResult> restoreResult(ClipboardServiceProtocol& service, const std::string& slot) {
    if (auto* reporting = dynamic_cast<ClipboardServiceActionResultProviding*>(&service)) return reporting->restoreActionResult(slot);
    if (trimmed(slot).empty()) throw refusedBeforeDispatch(ClipboardServiceError::slotNotFound(slot), "Clipboard restore");
    return performLegacy<ClipboardReadResult>("Clipboard restore", [&] { return service.restore(slot); });
}

namespace ClipboardMutationResultSemantics {

DesktopActionFailure postWriteFailure(const std::exception& error, const std::string& operation) {
    return DesktopActionFailure::indeterminate(O::Route::Local, delivery, O::Evidence::CompletionUnknown, std::nullopt,
                                               operation + " may have changed the clipboard, but post-write processing failed.",
                                               std::string(kInspectHint), std::string(error.what()));
}

DesktopActionOutcome requireSuccessfulOutcome(const std::optional<DesktopActionOutcome>& outcome, const std::string& operation) {
    if (!outcome)
        throw DesktopActionFailure::indeterminate(O::Route::Local, delivery, O::Evidence::CompletionUnknown, std::nullopt,
                                                  operation + " returned without a canonical clipboard outcome.", std::string(kInspectHint));
    if (O::SuccessPolicy::confirmedOrDispatched(O::Delivery::Mode::Foreground).accepts(*outcome)) return *outcome;
    const std::string message = operation + " did not return a successful clipboard outcome.";
    const std::string hint = "Follow the canonical escalation metadata before deciding whether to retry.";
    if (outcome->isConfirmed()) {
        std::optional<std::int64_t> units;
        if (outcome->dispatchState != O::DispatchState::None) units = outcome->unitCount;
        throw DesktopActionFailure::indeterminate(outcome->route, outcome->delivery, O::Evidence::CompletionUnknown, units, message, hint);
    }
    throw DesktopActionFailure(*outcome, message, hint);
}

}  // namespace ClipboardMutationResultSemantics

// ---------------------------------------------------------------- temporary writes

std::unique_ptr<OwnedClipboardTemporaryWriteTransaction> ClipboardService::prepareTemporaryWrite() {
    readGuard();
    using E = ClipboardTemporaryWriteError;
    auto start = pasteboard_.change_count();
    auto items = pasteboard_.items();
    if (!items) throw E(E::Kind::SnapshotUnavailable);
    std::vector<ClipboardItemSnapshot> snapshot;
    for (const auto& item : *items) {
        if (item.representations.empty()) throw E(E::Kind::SnapshotUnavailable);
        ClipboardItemSnapshot copy;
        for (const auto& [type, data] : item.representations) {
            if (!data) throw E(E::Kind::SnapshotUnavailable);
            copy.push_back({type, *data});
        }
        snapshot.push_back(std::move(copy));
    }
    if (pasteboard_.change_count() != start) throw E(E::Kind::SnapshotChanged);
    ClipboardTemporaryWriteAccess access;
    access.changeCount = [this] { return pasteboard_.change_count(); };
    access.write = [this](const ClipboardWriteRequest& request, std::int64_t expected, const std::function<void(std::int64_t)>& claim) {
        bool dispatched = false;
        std::optional<std::int64_t> guard = expected;
        return writeRequest(request, dispatched, claim, &guard);
    };
    access.restore = [this, snapshot](std::int64_t expected) { return restoreSnapshot(snapshot, expected); };
    return std::make_unique<OwnedClipboardTemporaryWriteTransaction>(!snapshot.empty(), start,
                                                                     pasteboard_.name() == pb::kGeneralPasteboardName, std::move(access));
}

std::optional<ClipboardReadResult> ClipboardService::restoreSnapshot(const std::vector<ClipboardItemSnapshot>& snapshot, std::int64_t expected) {
    using E = ClipboardTemporaryWriteError;
    std::vector<pb::PasteboardItem> items;
    for (const auto& item : snapshot) items.push_back(toItem(item));
    if (pasteboard_.change_count() != expected) throw E(E::Kind::OwnershipChanged);
    if (snapshot.empty()) {
        auto cleared = pasteboard_.clear_contents();
        if (pasteboard_.change_count() != cleared) throw E(E::Kind::OwnershipChanged);
        return std::nullopt;
    }
    auto written = pasteboard_.write_items(items);
    if (!written) {
        if (pasteboard_.change_count() != expected) throw E(E::Kind::OwnershipChanged);
        throw ClipboardServiceError::writeFailed("Unable to restore the prior clipboard items");
    }
    if (pasteboard_.change_count() != *written) throw E(E::Kind::OwnershipChanged);
    ClipboardWriteRequest first{snapshot.front(), std::nullopt, false};
    return writeResult(first);
}

}  // namespace glimmet
