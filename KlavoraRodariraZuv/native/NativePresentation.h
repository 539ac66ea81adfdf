#pragma once
// The presentation of agent tasks' controlled applications: per chat a task record with the newest
// captured frames, shown as cards in the floating "Live apps" panel; the panel's buttons and a
// heartbeat go back to the caller as "presentation_action" events.

#include "KlavoraRodariraZuv/native/NativeAgentPointer.h"
#include "KlavoraRodariraZuv/runtime/Loop.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rodarira {

struct PresentationView {
    std::string key;
    std::string targetID;
    std::optional<std::int64_t> windowID;
    std::string title;
    std::string data;   // encoded image bytes
    std::int64_t capturedAt = 0;
    std::optional<AgentPointer> pointer;
    bool streaming = false;
    std::optional<std::string> tabID;
};

struct PresentationCard {
    std::string key;
    std::string chatID;
    std::string turnID;
    std::int64_t taskNumber = 0;
    std::string app;
    bool active = false;
    bool controllable = false;
    bool recovering = false;
    std::optional<PresentationView> view;
    std::optional<bool> nativeStream;
    std::optional<std::string> notice;

    bool isLive(std::int64_t nowMs) const;
};

// What the panel shows and which card is selected; shared by every panel surface.
class PanelModel {
public:
    void merge(const std::vector<PresentationCard>& cards);
    const std::vector<PresentationCard>& cards() const { return cards_; }
    const std::optional<std::string>& selectedKey() const { return selectedKey_; }
    void select(const std::string& key) { selectedKey_ = key; }
    const PresentationCard* selected() const;
    const PresentationCard* card(const std::string& key) const;
    // Texts and enabled states the surface draws.
    struct Drawn {
        std::vector<std::string> selectorTitles;
        int selectedIndex = 0;
        bool selectorVisible = false;
        bool stopEnabled = false;
        bool takeEnabled = false;
        std::string takeTooltip;
        std::string caption;
        std::optional<std::string> captionTooltip;
        std::vector<std::string> deckKeys;   // back to front, the selected last
    };
    Drawn draw(std::int64_t nowMs, const std::function<std::string(std::int64_t)>& timeOfDay) const;
    static std::string badge(const PresentationCard& card, std::int64_t nowMs);

private:
    std::vector<PresentationCard> cards_;
    std::optional<std::string> selectedKey_;
};

// The floating panel window (a Qt tool window in the program, nothing without a display).
class PresentationPanel {
public:
    using Action = std::function<void(const std::string& action, const PresentationCard& card)>;
    virtual ~PresentationPanel() = default;
    virtual void render(const std::vector<PresentationCard>& cards) = 0;
    virtual const PanelModel& model() const = 0;
    virtual bool isVisible() const = 0;
    virtual void orderFrontRegardless() = 0;
    virtual void orderOut() = 0;
    virtual std::optional<std::int64_t> windowNumber() const = 0;
    virtual platform::desktop::Size frameSize() const = 0;
    virtual void stopRefresh() = 0;
};
using PresentationPanelFactory = std::function<std::unique_ptr<PresentationPanel>(PresentationPanel::Action)>;

// A panel without a window: keeps the model, never visible. Used where no display is available.
class HeadlessPresentationPanel final : public PresentationPanel {
public:
    explicit HeadlessPresentationPanel(Action action) : action_(std::move(action)) {}
    void render(const std::vector<PresentationCard>& cards) override { model_.merge(cards); }
    const PanelModel& model() const override { return model_; }
    bool isVisible() const override { return visible_; }
    void orderFrontRegardless() override { visible_ = true; }
    void orderOut() override { visible_ = false; }
    std::optional<std::int64_t> windowNumber() const override { return std::nullopt; }
    platform::desktop::Size frameSize() const override { return {460, 370}; }
    void stopRefresh() override {}
    // The user pressing a button: the action for the selected card.
    void press(const std::string& action);

private:
    Action action_;
    PanelModel model_;
    bool visible_ = false;
};

class NativePresentationController {
public:
    struct TaskView {
        std::string chatID;
        std::int64_t number = 0;
        std::int64_t revision = -1;
        std::string turnID;
        bool active = false;
        std::string app = "Computer use";
        std::optional<std::string> targetID;
        std::vector<std::pair<std::string, std::string>> targets;   // ordered map: id -> app name
        std::map<std::string, std::string> names;
        std::string window;
        bool recovering = false;
        std::optional<std::string> notice;
        bool hidden = false;
        bool floating = false;
        bool selfControl = false;
        std::vector<PresentationView> views;
        std::int64_t updatedAt = 0;
        bool drives(const std::string& target) const;
    };
    using EventSink = std::function<void(const std::string& name, const nlohmann::json& fields)>;

    NativePresentationController(runtime::Loop& loop, EventSink event, PresentationPanelFactory panelFactory);
    ~NativePresentationController();

    void apply(const nlohmann::json& args);
    nlohmann::json state(const std::string& chatID) const;
    void setStreaming(const std::string& targetID, bool active);
    void updateFrame(const std::string& targetID, std::int64_t windowID, const std::string& title,
                     const std::optional<std::string>& data, std::optional<std::int64_t> capturedAt,
                     const std::optional<AgentPointer>& pointer);
    void shutdown();
    void heartbeat();

    // Exposed for the panel-facing tests.
    const std::map<std::string, std::shared_ptr<TaskView>>& tasks() const { return tasks_; }
    PresentationPanel* panel() { return panel_.get(); }
    const std::map<std::string, bool>& nativeStreams() const { return nativeStreams_; }
    static void addFrame(TaskView& task, const std::string& targetID, std::optional<std::int64_t> windowID,
                         const std::optional<std::string>& tabID, const std::string& title, const std::string& data,
                         std::int64_t capturedAt, const std::optional<AgentPointer>& pointer, bool streaming);

private:
    void render();
    void trimFrames();
    void panelAction(const std::string& action, const PresentationCard& card);
    void scheduleHeartbeat();

    runtime::Loop& loop_;
    EventSink event_;
    PresentationPanelFactory panelFactory_;
    std::map<std::string, std::shared_ptr<TaskView>> tasks_;
    std::map<std::string, bool> nativeStreams_;
    std::int64_t nextTaskNumber_ = 0;
    std::unique_ptr<PresentationPanel> panel_;
    std::optional<std::uint64_t> heartbeatTimer_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rodarira
