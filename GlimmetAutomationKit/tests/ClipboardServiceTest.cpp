#include "GlimmetAutomationKit/clipboard/ClipboardService.h"
#include "GlimmetAutomationKit/clipboard/ClipboardTemporaryWrite.h"
#include "platform/pasteboard/memory/memory_item_pasteboard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace glimmet {
namespace {

namespace pb = platform::pasteboard;
using O = DesktopActionOutcome;
using Policy = ClipboardReadAccessStatus::Policy;

pb::PasteboardItem text(const std::string& value) { return {{{"public.utf8-plain-text", value}}}; }

struct Fixture {
    pb::MemoryItemPasteboards boards;
    Policy policy = Policy::UnavailableOnOS;
    ClipboardService service{boards, boards.general(), 100,
                             [this](pb::ItemPasteboard& p) {
                                 return p.name() == pb::kGeneralPasteboardName ? ClipboardReadAccessStatus{policy}
                                                                               : ClipboardService::nativeReadAccessStatus(p);
                             }};
    pb::MemoryItemPasteboard& general() { return boards.general(); }
};

template <class Error, class Fn>
std::string failure(Fn fn) {
    try {
        fn();
    } catch (const Error& e) {
        return e.what();
    }
    return "<no error>";
}

TEST(ClipboardService, GetChoosesTheTypeAndNormalisesLineEndings) {
    Fixture f;
    EXPECT_FALSE(f.service.get(std::nullopt));
    f.general().external_write({{{{"public.png", std::string("PNG")}, {"public.utf8-plain-text", std::string("a\r\nb\rc")}}}});
    auto read = f.service.get(std::nullopt);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->utiIdentifier, "public.utf8-plain-text");
    EXPECT_EQ(read->data, "a\nb\nc");
    EXPECT_EQ(f.service.get("public.png")->data, "PNG");
    EXPECT_EQ(f.service.get("public.png")->textPreview, "PNG");
    EXPECT_EQ(f.service.get("public.tiff")->utiIdentifier, "public.utf8-plain-text");  // not listed: the string type
    f.general().external_write({{{{"public.png", std::string("\x89PNG")}}}});
    EXPECT_EQ(f.service.get("public.tiff")->utiIdentifier, "public.png");              // then the first type
    EXPECT_FALSE(f.service.get(std::nullopt)->textPreview);                           // bytes that are no text

    // Reads that the system would ask about are refused unless the caller allows the prompt.
    f.policy = Policy::Ask;
    auto refusal = failure<DesktopActionFailure>([&] { f.service.get(std::nullopt); });
    EXPECT_EQ(refusal, "Programmatic clipboard reads require silently allowed access.");
    EXPECT_TRUE(f.service.get(std::nullopt, true));
    try {
        f.service.save("s");
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.outcome.refusalReason, O::RefusalReason::PermissionDenied);
        EXPECT_EQ(e.outcome.dispatchState, O::DispatchState::None);
        EXPECT_NE(e.hint->find("--allow-prompt"), std::string::npos);
    }
    // A named pasteboard needs no permission.
    pb::MemoryItemPasteboards other;
    auto& named = other.named("scratch");
    named.write_items({text("x")});
    ClipboardService onNamed(other, named, 100);
    EXPECT_EQ(onNamed.readAccessStatus().policy, Policy::NotRequired);
    EXPECT_EQ(onNamed.get(std::nullopt)->data, "x");
}

TEST(ClipboardService, SetWritesTheCompanionTextWithinTheLimit) {
    Fixture f;
    f.service.set(ClipboardPayloadBuilder::dataRequest(std::string("PNG"), "public.png"));
    ASSERT_EQ(f.general().contents().size(), 1u);
    EXPECT_EQ(f.general().contents()[0].representations.size(), 1u);  // only the PNG type
    f.service.set(ClipboardPayloadBuilder::dataRequest(std::string("PNG"), "public.png", "caption"));
    EXPECT_EQ(f.general().contents()[0].representations.back(), (std::pair<std::string, std::optional<std::string>>{
                                                                      "public.utf8-plain-text", std::string("caption")}));

    EXPECT_EQ(f.service.set(ClipboardPayloadBuilder::dataRequest(std::string(100, 'x'), "public.data")).data.size(), 100u);
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.set(ClipboardPayloadBuilder::dataRequest(std::string(101, 'x'), "public.data")); }),
              "Clipboard write blocked: size 101 bytes exceeds 100 bytes. Use allowLarge to override.");
    EXPECT_EQ(f.service.set(ClipboardPayloadBuilder::dataRequest(std::string(101, 'x'), "public.data", std::nullopt, true)).data.size(), 101u);
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.set({}); }), "Failed to write to clipboard: No representations provided.");

    std::string words;
    for (int i = 0; i < 20; ++i) words += "word ";
    ClipboardService large(f.boards, 10'000);
    auto result = large.set(ClipboardPayloadBuilder::textRequest(words + words));
    EXPECT_EQ(*result.textPreview, (words + words).substr(0, 80) + "\u2026");
}

TEST(ClipboardService, SlotsSaveAndRestoreOnce) {
    Fixture f;
    EXPECT_EQ(ClipboardService::sanitizeSlotName(" my slot! "), "my_slot_");
    EXPECT_EQ(ClipboardService::sanitizeSlotName("Grüße-1_a"), "Grüße-1_a");
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.save("   "); }), "Failed to write to clipboard: Slot name must not be empty.");
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.restore("   "); }), "Clipboard slot '   ' not found.");

    f.service.save("empty");  // an empty clipboard leaves the slot empty
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.restore("empty"); }), "Clipboard slot 'empty' not found.");

    f.general().external_write({{{{"public.plain-text", std::string("saved")}}}});
    f.service.save(" keep ");
    f.general().external_write({text("later")});
    auto restored = f.service.restore("keep");
    EXPECT_EQ(restored.data, "saved");
    EXPECT_EQ(f.service.get(std::nullopt)->data, "saved");  // the string companion was added
    EXPECT_EQ(failure<ClipboardServiceError>([&] { f.service.restore("keep"); }), "Clipboard slot 'keep' not found.");
}

TEST(ClipboardService, MutationsReportWhatIsKnownOfTheirEffect) {
    Fixture f;
    auto set = f.service.setActionResult(ClipboardPayloadBuilder::dataRequest(std::string("PNG"), "public.png", "one\r\ntwo"));
    EXPECT_EQ(set.outcome.state, O::State::ConfirmedChange);
    EXPECT_EQ(set.outcome.delivery, ClipboardMutationResultSemantics::delivery);

    try {
        f.service.setActionResult(ClipboardPayloadBuilder::dataRequest(std::string(101, 'x'), "public.data"));
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.message, "Clipboard set was refused before dispatch.");
        EXPECT_EQ(*e.causeDescription, "Clipboard write blocked: size 101 bytes exceeds 100 bytes. Use allowLarge to override.");
        EXPECT_EQ(e.outcome.refusalReason, O::RefusalReason::InvalidRequest);
    }
    // A write the pasteboard refuses after it was dispatched may have changed the clipboard.
    f.general().refuses_writes = true;
    try {
        f.service.setActionResult(ClipboardPayloadBuilder::textRequest("a"));
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.message, "Clipboard set may have changed the clipboard, but post-write processing failed.");
        EXPECT_EQ(e.outcome.state, O::State::Indeterminate);
    }
    f.general().refuses_writes = false;

    f.policy = Policy::Ask;  // written, but not read back
    auto unread = f.service.setActionResult(ClipboardPayloadBuilder::textRequest("b"));
    EXPECT_EQ(unread.outcome.state, O::State::DispatchedUnverified);
    EXPECT_EQ(unread.outcome.retrySafety, O::RetrySafety::Unsafe);
    EXPECT_EQ(unread.outcome.escalation, O::Escalation::ObserveBeforeRetry);
    EXPECT_EQ(f.service.clearActionResult().outcome.state, O::State::DispatchedUnverified);
    f.policy = Policy::NotRequired;
    EXPECT_EQ(f.service.clearActionResult().outcome.state, O::State::ConfirmedChange);

    try {
        f.service.restoreActionResult(" gone ");
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.message, "Clipboard restore was refused before dispatch.");
        EXPECT_EQ(*e.causeDescription, "Clipboard slot 'gone' not found.");
    }
    f.general().external_write({text("x")});
    f.service.save("s");
    EXPECT_EQ(f.service.restoreActionResult("s").outcome.state, O::State::ConfirmedChange);
}

// A service that only meets the contract: outcomes are never better than unverified.
class PlainService final : public ClipboardServiceProtocol {
public:
    std::optional<ClipboardReadResult> get(const std::optional<std::string>&) override { return std::nullopt; }
    ClipboardReadResult set(const ClipboardWriteRequest& r) override { return writeResult(r); }
    void clear() override { ++clears; }
    void save(const std::string&) override {}
    ClipboardReadResult restore(const std::string& slot) override { throw ClipboardServiceError::slotNotFound(slot); }
    int clears = 0;
};

TEST(ClipboardService, EveryServiceGetsTheSameEntryPoints) {
    PlainService plain;
    EXPECT_EQ(setResult(plain, ClipboardPayloadBuilder::textRequest("a")).outcome.state, O::State::DispatchedUnverified);
    EXPECT_EQ(clearResult(plain).outcome.state, O::State::DispatchedUnverified);
    EXPECT_EQ(plain.clears, 1);
    try {
        restoreResult(plain, "  ");
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(*e.causeDescription, "Clipboard slot '  ' not found.");
    }
    EXPECT_EQ(failure<DesktopActionFailure>([&] { restoreResult(plain, "x"); }), "Clipboard restore was refused before dispatch.");

    namespace S = ClipboardMutationResultSemantics;
    EXPECT_EQ(failure<DesktopActionFailure>([] { S::requireSuccessfulOutcome(std::nullopt, "Clipboard set"); }),
              "Clipboard set returned without a canonical clipboard outcome.");
    auto sent = O::dispatchedUnverified(O::Route::Local, S::delivery, O::Evidence::DeliveryAccepted, std::nullopt);
    EXPECT_EQ(S::requireSuccessfulOutcome(sent, "Clipboard set"), sent);
    try {
        S::requireSuccessfulOutcome(O::confirmedChange(O::Route::Local, std::nullopt, 2), "Clipboard set");
        FAIL();
    } catch (const DesktopActionFailure& e) {
        EXPECT_EQ(e.outcome.state, O::State::Indeterminate);
        EXPECT_EQ(e.outcome.unitCount, 2);
        EXPECT_EQ(e.message, "Clipboard set did not return a successful clipboard outcome.");
    }
}

TEST(ClipboardTemporaryWrite, RestoresThePriorClipboardUnlessSomethingNewerArrived) {
    Fixture f;
    // An empty clipboard: cleared again afterwards.
    auto empty = f.service.prepareTemporaryWrite();
    EXPECT_FALSE(empty->priorClipboardPresent());
    empty->write(ClipboardPayloadBuilder::textRequest("temp"));
    EXPECT_TRUE(empty->didMutate());
    auto cleared = empty->cleanup();
    EXPECT_EQ(cleared.status, ClipboardTemporaryCleanupStatus::Restored);
    EXPECT_FALSE(cleared.restored);
    EXPECT_TRUE(f.general().contents().empty());

    // The user's items come back whole.
    std::vector<pb::PasteboardItem> user{{{{"public.html", std::string("<b>hi</b>")}, {"public.utf8-plain-text", std::string("hi")}}},
                                         text("second")};
    f.general().external_write(user);
    auto tx = f.service.prepareTemporaryWrite();
    EXPECT_TRUE(tx->priorClipboardPresent());
    auto claimed = tx->writeWithClaim(ClipboardPayloadBuilder::textRequest("temp"));
    EXPECT_EQ(claimed.claim.changeCount, f.general().change_count());
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { tx->write(ClipboardPayloadBuilder::textRequest("again")); }),
              "This temporary clipboard transaction has already been used.");
    EXPECT_EQ(tx->cleanup().status, ClipboardTemporaryCleanupStatus::Restored);
    EXPECT_EQ(f.general().contents(), user);

    // Another program wrote after the payload: its contents stay, every time cleanup is asked.
    auto raced = f.service.prepareTemporaryWrite();
    raced->write(ClipboardPayloadBuilder::textRequest("temp"));
    f.general().external_write({text("newer")});
    EXPECT_EQ(raced->cleanup().status, ClipboardTemporaryCleanupStatus::PreservedNewerContents);
    EXPECT_EQ(raced->cleanup().status, ClipboardTemporaryCleanupStatus::PreservedNewerContents);
    EXPECT_EQ(f.general().contents(), std::vector<pb::PasteboardItem>{text("newer")});

    // Another program wrote between the snapshot and the write: nothing is written.
    auto stale = f.service.prepareTemporaryWrite();
    f.general().external_write({text("newest")});
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { stale->write(ClipboardPayloadBuilder::textRequest("temp")); }),
              "The clipboard changed while preparing a temporary write; no temporary payload was written.");
    EXPECT_EQ(stale->cleanup().status, ClipboardTemporaryCleanupStatus::NotNeeded);

    // ... or right after the write: what it wrote is no longer ours to restore over.
    auto racing = f.service.prepareTemporaryWrite();
    f.general().after_write = [&] { f.general().external_write({text("racer")}); };
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { racing->write(ClipboardPayloadBuilder::textRequest("temp")); }),
              "The clipboard changed outside this transaction; automatic writes stopped to preserve newer contents.");
    EXPECT_TRUE(racing->didMutate());
    EXPECT_EQ(racing->cleanup().status, ClipboardTemporaryCleanupStatus::PreservedNewerContents);
    EXPECT_EQ(f.general().contents(), std::vector<pb::PasteboardItem>{text("racer")});
}

TEST(ClipboardTemporaryWrite, RefusesWhatItCouldNotRestore) {
    Fixture f;
    f.general().external_write({{{{"public.png", std::nullopt}}}});  // promised, not delivered
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { f.service.prepareTemporaryWrite(); }),
              "The complete prior clipboard could not be read; no temporary payload was written.");
    f.general().unreadable = true;
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { f.service.prepareTemporaryWrite(); }),
              "The complete prior clipboard could not be read; no temporary payload was written.");
    f.general().unreadable = false;
    f.general().external_write({text("x")});
    f.general().before_read = [&] { f.general().external_write({text("y")}); };
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { f.service.prepareTemporaryWrite(); }),
              "The clipboard changed while preparing a temporary write; no temporary payload was written.");
    f.policy = Policy::AlwaysDeny;
    EXPECT_EQ(failure<DesktopActionFailure>([&] { f.service.prepareTemporaryWrite(); }),
              "Programmatic clipboard reads require silently allowed access.");

    // A claim is only for the general pasteboard.
    pb::MemoryItemPasteboards other;
    ClipboardService onNamed(other, other.named("n"), 100);
    auto tx = onNamed.prepareTemporaryWrite();
    EXPECT_EQ(failure<ClipboardTemporaryWriteError>([&] { tx->writeWithClaim(ClipboardPayloadBuilder::textRequest("t")); }),
              "This transaction cannot provide a General pasteboard input claim; no temporary payload was written.");
    EXPECT_TRUE(other.named("n").items()->empty());

    EXPECT_EQ(nlohmann::json(GeneralPasteboardWriteClaim{0}).dump(), R"({"changeCount":0})");
    EXPECT_EQ(failure<std::invalid_argument>([] { nlohmann::json({{"changeCount", -1}}).get<GeneralPasteboardWriteClaim>(); }),
              "General pasteboard change count must be nonnegative");
    EXPECT_EQ(cleanupStatusFrom("preserved_newer_contents"), ClipboardTemporaryCleanupStatus::PreservedNewerContents);
    EXPECT_EQ(humanDescription(std::nullopt), "Clipboard cleanup status was not reported.");
}

TEST(ClipboardTemporaryWrite, FailuresSayWhetherTheClipboardMayHaveChanged) {
    namespace F = ClipboardTemporaryWriteFailure;
    std::runtime_error error("boom");
    auto plain = F::make(error, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, "Paste");
    EXPECT_EQ(plain.message, "Paste failed (boom).");
    EXPECT_EQ(plain.outcome.state, O::State::Refused);
    EXPECT_EQ(plain.outcome.refusalReason, O::RefusalReason::InvalidRequest);
    EXPECT_EQ(*plain.hint, "Correct the clipboard request before retrying; no paste input was sent.");

    auto mutated = F::make(error, true, ClipboardTemporaryCleanupStatus::PreservedNewerContents, std::nullopt, std::nullopt, "timeout", "Paste");
    EXPECT_EQ(mutated.outcome.state, O::State::Indeterminate);
    EXPECT_EQ(mutated.message, "Paste failed (boom). A newer clipboard update was preserved; the prior contents were not restored.");
    EXPECT_EQ(*mutated.hint, "Inspect the clipboard before retrying; no paste input was sent.");
    EXPECT_EQ(mutated.standardErrorCode, "timeout");

    auto sent = DesktopActionFailure(O::dispatchedUnverified(O::Route::Local, std::nullopt, O::Evidence::DeliveryAccepted, 1), "sent",
                                     std::nullopt, "detail", "busy");
    auto kept = F::make(error, true, ClipboardTemporaryCleanupStatus::Restored, "no access", sent, "timeout", "Paste");
    EXPECT_EQ(kept.outcome, sent.outcome);
    EXPECT_EQ(kept.message, "Paste failed (boom); restoring the prior clipboard also failed: no access.");
    EXPECT_EQ(kept.causeDescription, "detail");
    EXPECT_EQ(kept.standardErrorCode, "busy");

    auto refused = DesktopActionFailure::preDispatchRefusal(O::Route::Local, O::RefusalReason::TargetUnavailable, "Focus moved.");
    EXPECT_FALSE(F::refusedInput(refused, false, std::nullopt, std::nullopt));
    EXPECT_FALSE(F::refusedInput(sent, true, std::nullopt, std::nullopt));
    auto input = F::refusedInput(refused, true, ClipboardTemporaryCleanupStatus::Restored, std::nullopt);
    ASSERT_TRUE(input);
    EXPECT_EQ(input->message, "Paste input failed (Focus moved.).");
    EXPECT_EQ(input->outcome.state, O::State::Indeterminate);
}

}  // namespace
}  // namespace glimmet
