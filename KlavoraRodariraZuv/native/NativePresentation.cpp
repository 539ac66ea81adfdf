#include "KlavoraRodariraZuv/native/NativePresentation.h"

#include "KlavoraRodariraZuv/native/Base64.h"
#include "KlavoraRodariraZuv/native/ControlError.h"
#include "platform/desktop/Text.h"

#include <algorithm>
#include <set>

namespace rodarira {

namespace {

std::optional<std::string> str(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}
bool flag(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}
std::optional<std::int64_t> integer(const nlohmann::json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number()) return std::nullopt;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    double d = it->get<double>();
    if (d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
    return static_cast<std::int64_t>(d);
}

}  // namespace

bool PresentationCard::isLive(std::int64_t nowMs) const {
    if (!controllable) return false;
    if (nativeStream) return *nativeStream;
    return view && view->streaming && !recovering && nowMs - view->capturedAt < 4000;
}

void PanelModel::merge(const std::vector<PresentationCard>& cards) {
    std::vector<PresentationCard> merged;
    for (const auto& old : cards_)
        for (const auto& c : cards)
            if (c.key == old.key) merged.push_back(c);
    for (const auto& c : cards) {
        bool seen = std::any_of(cards_.begin(), cards_.end(), [&](const PresentationCard& o) { return o.key == c.key; });
        if (!seen) merged.push_back(c);
    }
    cards_ = std::move(merged);
    bool kept = selectedKey_ && card(*selectedKey_);
    if (!kept) selectedKey_ = cards_.empty() ? std::nullopt : std::optional(cards_.front().key);
}

const PresentationCard* PanelModel::card(const std::string& key) const {
    for (const auto& c : cards_)
        if (c.key == key) return &c;
    return nullptr;
}

const PresentationCard* PanelModel::selected() const {
    if (selectedKey_)
        if (auto* c = card(*selectedKey_)) return c;
    return cards_.empty() ? nullptr : &cards_.front();
}

std::string PanelModel::badge(const PresentationCard& card, std::int64_t nowMs) {
    bool openable = card.controllable && card.view && (card.view->windowID || card.view->tabID);
    if (card.isLive(nowMs)) return "LIVE \u2197";
    if (openable) return "OPEN \u2197";
    return "CAPTURE";
}

PanelModel::Drawn PanelModel::draw(std::int64_t nowMs, const std::function<std::string(std::int64_t)>& timeOfDay) const {
    Drawn d;
    d.takeTooltip = "Take over is available for current native app windows.";
    if (cards_.empty()) return d;
    const PresentationCard* sel = selected();
    for (std::size_t i = 0; i < cards_.size(); ++i) {
        const auto& c = cards_[i];
        d.selectorTitles.push_back(c.app + " \u00b7 Task " + std::to_string(c.taskNumber) + " \u00b7 " +
                                   (c.view ? c.view->title : std::string()));
        if (&c == sel) d.selectedIndex = static_cast<int>(i);
    }
    d.selectorVisible = cards_.size() >= 2;
    d.stopEnabled = sel->active;
    d.takeEnabled = sel->controllable && sel->view && sel->view->windowID;
    if (d.takeEnabled) d.takeTooltip = "Stop this task and bring its app forward";
    if (sel->notice) {
        d.caption = *sel->notice;
        d.captionTooltip = sel->notice;
    } else if (sel->isLive(nowMs)) {
        auto n = cards_.size();
        d.caption = "Live \u00b7 Task " + std::to_string(sel->taskNumber) + " \u00b7 " + std::to_string(n) +
                    (n == 1 ? " app view" : " app views");
    } else {
        d.caption = "Last captured \u00b7 " + timeOfDay(sel->view ? sel->view->capturedAt : 0);
    }
    std::vector<std::string> others;
    for (const auto& c : cards_)
        if (c.key != sel->key) others.push_back(c.key);
    auto start = others.size() > 3 ? others.size() - 3 : 0;
    d.deckKeys.assign(others.begin() + static_cast<std::ptrdiff_t>(start), others.end());
    d.deckKeys.push_back(sel->key);
    return d;
}

void HeadlessPresentationPanel::press(const std::string& action) {
    auto* card = model_.selected();
    if (!card) return;
    if (action == "take_over") {
        auto* exact = model_.selectedKey() ? model_.card(*model_.selectedKey()) : nullptr;
        if (!exact || !exact->controllable || !exact->view || !exact->view->windowID) return;
        action_(action, *exact);
        return;
    }
    action_(action, *card);
}

bool NativePresentationController::TaskView::drives(const std::string& target) const {
    return std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return t.first == target; });
}

NativePresentationController::NativePresentationController(runtime::Loop& loop, EventSink event,
                                                           PresentationPanelFactory panelFactory)
    : loop_(loop), event_(std::move(event)), panelFactory_(std::move(panelFactory)) {
    scheduleHeartbeat();
}

NativePresentationController::~NativePresentationController() {
    *alive_ = false;
    if (heartbeatTimer_) loop_.cancelTimer(*heartbeatTimer_);
}

void NativePresentationController::scheduleHeartbeat() {
    std::weak_ptr<bool> alive = alive_;
    heartbeatTimer_ = loop_.addTimer(loop_.clock().monotonicNs() + 10'000'000'000LL, [this, alive] {
        auto a = alive.lock();
        if (!a || !*a) return;
        heartbeatTimer_.reset();
        heartbeat();
        scheduleHeartbeat();
    });
}

void NativePresentationController::heartbeat() {
    if (!panel_ || !panel_->isVisible()) return;
    for (const auto& [chat, task] : tasks_)
        if (task->floating && !task->hidden)
            event_("presentation_action", {{"chatId", task->chatID}, {"turnId", task->turnID}, {"kind", "heartbeat"}});
}

void NativePresentationController::apply(const nlohmann::json& args) {
    auto chatID = str(args, "chatId");
    auto revision = integer(args, "revision");
    if (!chatID || chatID->empty() || platform::desktop::grapheme_count(*chatID) > 128 || !revision)
        throw ControlError("Invalid preview presentation.");
    auto existing = tasks_.find(*chatID);
    if (existing == tasks_.end() ? *revision < 0 : *revision <= existing->second->revision) return;
    std::shared_ptr<TaskView> task;
    if (existing == tasks_.end()) {
        task = std::make_shared<TaskView>();
        task->chatID = *chatID;
        task->number = ++nextTaskNumber_;
        task->updatedAt = loop_.clock().wallMs();
    } else {
        task = existing->second;
    }
    task->revision = *revision;
    if (!flag(args, "enabled")) {
        tasks_.erase(*chatID);
        render();
        return;
    }
    tasks_[*chatID] = task;
    auto turn = str(args, "turnId").value_or("");
    if (turn != task->turnID) task->views.clear();
    task->turnID = turn;
    task->active = flag(args, "active");
    task->app = str(args, "app").value_or("Computer use");
    task->targetID = str(args, "targetId");
    // Targets: the list when it is well formed, else the single target, else unchanged.
    std::optional<std::vector<std::pair<std::string, std::string>>> targets;
    if (auto list = args.find("targets"); list != args.end() && list->is_array()) {
        std::vector<std::pair<std::string, std::string>> parsed;
        bool ok = true;
        for (const auto& entry : *list) {
            auto id = entry.is_object() ? str(entry, "id") : std::nullopt;
            auto app = entry.is_object() ? str(entry, "app") : std::nullopt;
            if (!id || !app) {
                ok = false;
                break;
            }
            bool dup = std::any_of(parsed.begin(), parsed.end(), [&](const auto& p) { return p.first == *id; });
            if (!dup) parsed.emplace_back(*id, *app);
        }
        if (ok) targets = std::move(parsed);
    }
    if (!targets && task->targetID) targets = std::vector<std::pair<std::string, std::string>>{{*task->targetID, task->app}};
    if (targets) {
        task->targets = *targets;
        for (const auto& [id, name] : *targets) task->names[id] = name;
    }
    task->window = str(args, "window").value_or("");
    task->recovering = flag(args, "recovering");
    task->notice = str(args, "notice");
    task->hidden = flag(args, "hidden");
    task->floating = flag(args, "floating");
    task->selfControl = flag(args, "selfControl");
    task->updatedAt = loop_.clock().wallMs();

    std::optional<std::string> frameTarget;
    if (auto frame = args.find("frame"); frame != args.end() && frame->is_object()) {
        auto image = str(*frame, "image");
        nlohmann::json source = nlohmann::json::object();
        if (auto s = frame->find("source"); s != frame->end() && s->is_object()) source = *s;
        auto target = str(source, "targetId");
        frameTarget = target;
        if (image && image->size() <= 2'000'000 && target) {
            if (auto bytes = base64Decode(*image)) {
                auto windowID = integer(source, "windowId");
                auto tab = str(source, "tabId");
                auto title = str(source, "window").value_or(task->window);
                auto capturedAt = integer(*frame, "capturedAt").value_or(0);
                const nlohmann::json* pointerJson = nullptr;
                if (auto p = frame->find("pointer"); p != frame->end()) pointerJson = &*p;
                bool streaming = flag(*frame, "streaming") || (task->active && !task->recovering);
                addFrame(*task, *target, windowID, tab, title, *bytes, capturedAt, AgentPointer::decode(pointerJson),
                         streaming);
            }
        }
    }
    if (!task->active && !task->views.empty()) {
        auto keep = task->views.begin();
        if (frameTarget) {
            auto match = std::find_if(task->views.begin(), task->views.end(),
                                      [&](const PresentationView& v) { return v.targetID == *frameTarget; });
            if (match != task->views.end()) keep = match;
        }
        PresentationView only = *keep;
        task->views = {only};
    }
    trimFrames();
    render();
}

void NativePresentationController::addFrame(TaskView& task, const std::string& targetID,
                                            std::optional<std::int64_t> windowID, const std::optional<std::string>& tabID,
                                            const std::string& title, const std::string& data, std::int64_t capturedAt,
                                            const std::optional<AgentPointer>& pointer, bool streaming) {
    std::string key = targetID + "/" + (tabID ? *tabID : windowID ? std::to_string(*windowID) : std::string("window"));
    for (const auto& v : task.views) {
        if (v.targetID == targetID) {
            if (v.capturedAt > capturedAt) return;
            break;
        }
    }
    std::erase_if(task.views, [&](const PresentationView& v) { return v.key == key; });
    for (auto& v : task.views) {
        if (v.targetID == targetID) {
            v.pointer.reset();
            v.streaming = false;
        }
    }
    PresentationView view;
    view.key = key;
    view.targetID = targetID;
    view.windowID = windowID;
    std::string shown = title;
    if (shown.empty()) {
        auto name = task.names.find(targetID);
        shown = name != task.names.end() ? name->second : task.app;
    }
    view.title = shown;
    view.data = data;
    view.capturedAt = capturedAt;
    view.pointer = pointer;
    view.streaming = streaming;
    view.tabID = tabID;
    task.views.insert(task.views.begin(), std::move(view));
    if (task.views.size() > 8) task.views.resize(8);
    for (auto it = task.names.begin(); it != task.names.end();) {
        bool shownByView = std::any_of(task.views.begin(), task.views.end(),
                                       [&](const PresentationView& v) { return v.targetID == it->first; });
        if (!task.drives(it->first) && !shownByView)
            it = task.names.erase(it);
        else
            ++it;
    }
}

nlohmann::json NativePresentationController::state(const std::string& chatID) const {
    auto it = tasks_.find(chatID);
    if (it == tasks_.end()) return {{"floating", false}, {"viewCount", 0}};
    const auto& task = *it->second;
    bool floating = task.floating && !task.hidden && panel_ && panel_->isVisible();
    nlohmann::json out = {{"floating", floating},
                          {"viewCount", task.views.size()},
                          {"revision", task.revision},
                          {"stackCount", panel_ ? panel_->model().cards().size() : 0}};
    std::string selected;
    if (panel_ && panel_->model().selectedKey())
        if (auto* card = panel_->model().card(*panel_->model().selectedKey()); card && card->view)
            selected = card->view->targetID;
    out["selectedTargetId"] = selected;
    if (floating) {
        if (auto number = panel_->windowNumber()) out["windowId"] = *number;
        out["canBecomeKey"] = false;
        out["canBecomeMain"] = false;
        out["width"] = panel_->frameSize().width;
        out["height"] = panel_->frameSize().height;
    }
    return out;
}

void NativePresentationController::setStreaming(const std::string& targetID, bool active) {
    nativeStreams_[targetID] = active;
    render();
}

void NativePresentationController::updateFrame(const std::string& targetID, std::int64_t windowID,
                                               const std::string& title, const std::optional<std::string>& data,
                                               std::optional<std::int64_t> capturedAt,
                                               const std::optional<AgentPointer>& pointer) {
    if (data) {
        for (auto& [chat, task] : tasks_)
            if (task->active && task->drives(targetID))
                addFrame(*task, targetID, windowID, std::nullopt, title, *data, capturedAt.value_or(0), pointer, true);
    }
    trimFrames();
    render();
}

void NativePresentationController::trimFrames() {
    for (;;) {
        std::size_t total = 0;
        for (const auto& [chat, task] : tasks_) total += task->views.size();
        if (total < 33) return;
        TaskView* pick = nullptr;
        for (const auto& [chat, task] : tasks_) {
            if (task->views.empty() || task->active || task->floating) continue;
            if (!pick || task->updatedAt < pick->updatedAt) pick = task.get();
        }
        if (!pick) return;
        pick->views.pop_back();
    }
}

void NativePresentationController::render() {
    std::set<std::string> live;
    for (const auto& [chat, task] : tasks_)
        for (const auto& [id, name] : task->targets) live.insert(id);
    for (auto it = nativeStreams_.begin(); it != nativeStreams_.end();) {
        if (it->second || live.count(it->first))
            ++it;
        else
            it = nativeStreams_.erase(it);
    }
    std::vector<PresentationCard> cards;
    for (const auto& [chat, task] : tasks_) {   // ordered by chat identifier
        if (!task->floating || task->hidden) continue;
        std::set<std::string> seenTargets;
        for (const auto& view : task->views) {
            PresentationCard card;
            card.key = task->chatID + "/" + task->turnID + "/" + view.key;
            card.chatID = task->chatID;
            card.turnID = task->turnID;
            card.taskNumber = task->number;
            auto name = task->names.find(view.targetID);
            card.app = name != task->names.end() ? name->second : task->app;
            card.active = task->active;
            bool first = seenTargets.insert(view.targetID).second;
            card.controllable = task->active && task->drives(view.targetID) && first;
            card.recovering = task->recovering && task->targetID && *task->targetID == view.targetID;
            card.view = view;
            if (auto s = nativeStreams_.find(view.targetID); s != nativeStreams_.end()) card.nativeStream = s->second;
            card.notice = task->notice;
            cards.push_back(std::move(card));
        }
    }
    if (!cards.empty()) {
        if (!panel_ && panelFactory_) {
            std::weak_ptr<bool> alive = alive_;
            panel_ = panelFactory_([this, alive](const std::string& action, const PresentationCard& card) {
                auto a = alive.lock();
                if (a && *a) panelAction(action, card);
            });
        }
        if (panel_) {
            panel_->render(cards);
            if (!panel_->isVisible()) panel_->orderFrontRegardless();
        }
    } else if (panel_) {
        panel_->render({});
        panel_->orderOut();
    }
}

void NativePresentationController::panelAction(const std::string& action, const PresentationCard& card) {
    if (action == "hide_all") {
        for (auto& [chat, task] : tasks_)
            if (task->floating) task->hidden = true;
        if (panel_) panel_->orderOut();
    }
    nlohmann::json fields = {{"chatId", card.chatID}, {"turnId", card.turnID}, {"kind", action}};
    if (card.view) {
        fields["targetId"] = card.view->targetID;
        if (card.view->windowID) fields["windowId"] = *card.view->windowID;
        if (card.view->tabID) fields["tabId"] = *card.view->tabID;
    }
    event_("presentation_action", fields);
}

void NativePresentationController::shutdown() {
    if (heartbeatTimer_) {
        loop_.cancelTimer(*heartbeatTimer_);
        heartbeatTimer_.reset();
    }
    if (panel_) {
        panel_->stopRefresh();
        panel_->orderOut();
        panel_.reset();
    }
    tasks_.clear();
    nativeStreams_.clear();
}

}  // namespace rodarira
