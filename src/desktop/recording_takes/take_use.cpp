#include "src/desktop/recording_takes/take_use.h"

#include "src/base/uuid/uuid.h"
#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/desktop/recording_takes/editor_tool.h"

#include <algorithm>
#include <limits>

namespace klavora::recording_takes {
namespace {

constexpr std::size_t kIdListLimit = 16;

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<Json> last_json_object(std::string_view out) {
    while (!out.empty()) {
        auto cut = out.rfind('\n', out.size() - 1);
        std::string_view line = cut == std::string_view::npos ? out : out.substr(cut + 1);
        out = cut == std::string_view::npos ? std::string_view() : out.substr(0, cut);
        auto parsed = Json::parse(line, nullptr, false);
        if (parsed.is_object()) return parsed;
    }
    return std::nullopt;
}

}  // namespace

void remember_take(IdList& list, const std::string& id) {
    forget_take(list, id);
    list.push_back(id);
    while (list.size() > kIdListLimit) list.pop_front();
}

void forget_take(IdList& list, const std::string& id) { list.erase(std::remove(list.begin(), list.end(), id), list.end()); }

bool holds_take(const IdList& list, const std::string& id) { return std::find(list.begin(), list.end(), id) != list.end(); }

bool kept_or_discarded(const Json& recording) {
    const Json* discarded = member(recording, "discarded");
    if (discarded && *discarded == true) return true;
    const Json* kept = member(recording, "keptAfter");
    if (kept && kept->is_string()) return true;
    const Json* stopped = member(recording, "stoppedBy");
    return stopped && stopped->is_string() &&
           (*stopped == "discarded" || *stopped == "restarted" || *stopped == "discard" || *stopped == "restart");
}

std::optional<Json> status_without_last(const Json& status, const std::string& id) {
    const Json* last = member(status, "last");
    const Json* last_id = last ? member(*last, "recordingId") : nullptr;
    if (!last_id || !last_id->is_string() || *last_id != id) return std::nullopt;
    Json next = Json::object();
    const Json* active = member(status, "active");
    next["active"] = active ? *active : Json();
    next["last"] = nullptr;
    return next;
}

std::optional<std::string> requested_recording(const Json& args) {
    const Json* id = member(args, "recordingId");
    if (!id || id->is_null()) return std::nullopt;
    if (!id->is_string() || id->get_ref<const std::string&>().empty()) throw AppError::other(kNoRecordingId);
    return id->get<std::string>();
}

std::string wanted_recording(const Json& args) {
    auto id = requested_recording(args);
    if (!id) throw AppError::other(kNoRecordingId);
    return *id;
}

Answer classify_answer(bool success, std::string_view out, std::string_view err) {
    auto envelope = last_json_object(out);
    auto outcome = editor_tool_outcome(success, out, err, false);
    if (envelope && envelope->contains("result") && !envelope->contains("error")) {
        if (outcome.ok) return {Answer::Kind::Reply, std::move(outcome.value), {}};
        return {Answer::Kind::Refusal, nullptr, outcome.message};
    }
    return {Answer::Kind::Passing, nullptr, outcome.ok ? std::string("The editor did not answer.") : outcome.message};
}

Step after_ask(const Answer& answer, PollState& state, std::chrono::steady_clock::time_point now) {
    using namespace std::chrono;
    switch (answer.kind) {
    case Answer::Kind::Refusal:
        return {Step::Kind::Fail, {}, nullptr, answer.message};
    case Answer::Kind::Passing: {
        if (!state.first_failure) state.first_failure = now;
        if (state.failures < std::numeric_limits<std::uint32_t>::max()) ++state.failures;
        if (now - *state.first_failure < seconds(600)) {
            auto exponent = std::min<std::uint32_t>(state.failures, 5);
            auto wait = std::min<seconds>(seconds(1LL << exponent), seconds(30));
            return {Step::Kind::Wait, duration_cast<milliseconds>(wait), nullptr, {}};
        }
        return {Step::Kind::Fail, {}, nullptr, answer.message};
    }
    case Answer::Kind::Reply:
        if (const Json* s = member(answer.reply, "state"); s && *s == "rendering") {
            state = PollState{};
            return {Step::Kind::Wait, seconds(1), nullptr, {}};
        }
        return {Step::Kind::Done, {}, answer.reply, {}};
    }
    return {};
}

TakeReading::~TakeReading() {
    if (!uses_) return;
    std::lock_guard lock(uses_->mutex_);
    auto it = uses_->uses_.find(id_);
    if (it == uses_->uses_.end()) return;
    auto before = it->second.readers;
    if (it->second.readers > 0) --it->second.readers;
    if (before <= 1 && !it->second.deleting) uses_->uses_.erase(it);
}

TakeDeleting::~TakeDeleting() {
    if (!uses_) return;
    std::lock_guard lock(uses_->mutex_);
    auto it = uses_->uses_.find(id_);
    if (it == uses_->uses_.end()) return;
    it->second.deleting = false;
    if (it->second.readers == 0) uses_->uses_.erase(it);
}

TakeReading TakeUses::read_take(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto& use = uses_[id];
    if (use.deleting) throw AppError::other("This recording is being moved to the Trash.");
    ++use.readers;
    return TakeReading(*this, id);
}

TakeDeleting TakeUses::delete_claim(const std::string& id) {
    std::lock_guard lock(mutex_);
    auto& use = uses_[id];
    if (use.deleting) throw AppError::other("This recording is already being moved to the Trash.");
    if (use.readers > 0)
        throw AppError::other("This recording is still being saved or composed. Delete it when that is done.");
    use.deleting = true;
    return TakeDeleting(*this, id);
}

bool TakeUses::in_use(const std::string& id) const {
    std::lock_guard lock(mutex_);
    return uses_.count(id) > 0;
}

std::string WorkRegistry::note(dispatch::EventSink& events, const std::string& recording_id, bool is_save,
                               const WorkChange& change) {
    Json event = Json::object();
    {
        std::lock_guard lock(mutex_);
        event["recordingId"] = recording_id;
        event["work"] = is_save ? "save" : "compose";
        auto same = [&](const Work& w) { return w.recording_id == recording_id && w.is_save == is_save; };
        auto found = std::find_if(works_.begin(), works_.end(), same);
        if (found != works_.end()) event["workId"] = found->work_id;
        using Kind = WorkChange::Kind;
        switch (change.kind) {
        case Kind::Started: {
            std::erase_if(works_, [&](const Work& w) { return w.is_save == is_save; });
            Work work;
            work.recording_id = recording_id;
            work.work_id = uuid::v4();
            work.is_save = is_save;
            event["state"] = "started";
            event["workId"] = work.work_id;
            works_.push_back(std::move(work));
            break;
        }
        case Kind::Progress:
            for (auto& w : works_)
                if (same(w)) w.percent = change.percent;
            event["state"] = "progress";
            event["percent"] = change.percent;
            break;
        case Kind::Finished:
        case Kind::Cancelled:
        case Kind::Failed:
            std::erase_if(works_, same);
            event["state"] = change.kind == Kind::Finished ? "finished" : change.kind == Kind::Cancelled ? "cancelled" : "failed";
            if (change.kind == Kind::Failed) event["error"] = change.message;
            break;
        }
    }
    try {
        dispatch::emit(events, kWorkEvent, dispatch::EventTarget::window("recording-preview"), event.dump());
    } catch (const std::exception& e) {
        logging::debug("klavora::recording_takes", "work event not sent", {{"error", e.what()}});
    }
    if (listener_) listener_(recording_id, is_save, change);
    auto id = event.find("workId");
    return id == event.end() ? std::string() : id->get<std::string>();
}

std::vector<Work> WorkRegistry::work_on(const std::string& recording_id) const {
    std::lock_guard lock(mutex_);
    std::vector<Work> out;
    for (const auto& w : works_)
        if (w.recording_id == recording_id) out.push_back(w);
    return out;
}

bool WorkRegistry::bind_export(const std::string& recording_id, const std::string& work_id, const Json& export_request) {
    std::lock_guard lock(mutex_);
    for (auto& w : works_) {
        if (!w.is_save || w.recording_id != recording_id || w.work_id != work_id) continue;
        w.export_request = export_request;
        return w.cancelling;
    }
    throw AppError::other(kSaveGone);
}

std::optional<Json> WorkRegistry::request_cancellation(const std::string& recording_id, const std::string& work_id) {
    std::lock_guard lock(mutex_);
    for (auto& w : works_) {
        if (!w.is_save || w.recording_id != recording_id || w.work_id != work_id) continue;
        w.cancelling = true;
        return w.export_request;
    }
    throw AppError::other(kSaveGone);
}

void WorkRegistry::clear_cancellation(const std::string& work_id) {
    std::lock_guard lock(mutex_);
    for (auto& w : works_)
        if (w.work_id == work_id) w.cancelling = false;
}

bool WorkRegistry::cancelling(const std::string& recording_id, const std::string& work_id) const {
    std::lock_guard lock(mutex_);
    for (const auto& w : works_)
        if (w.is_save && w.recording_id == recording_id && w.work_id == work_id) return w.cancelling;
    return false;
}

}  // namespace klavora::recording_takes
