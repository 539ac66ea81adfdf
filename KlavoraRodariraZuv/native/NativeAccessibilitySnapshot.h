#pragma once
// One window of another application read through accessibility into bounded, ordered rows, with
// the elements behind them remembered so that a later action can find and verify its control.

#include "KlavoraRodariraZuv/native/NativeHostedWindow.h"
#include "KlavoraRodariraZuv/runtime/Clock.h"
#include "platform/desktop/Desktop.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace rodarira {

class NativeAccessibilitySnapshot {
public:
    struct Context {
        platform::desktop::Accessibility* accessibility = nullptr;
        runtime::Clock* clock = nullptr;
        std::function<bool()> cancelled;                  // the observing task was cancelled
        const NativeHostedWindow::Context* hosted = nullptr;
    };

    // Throws ControlError when the window cannot be identified.
    NativeAccessibilitySnapshot(const Context& context, std::int32_t pid, std::int64_t windowID,
                                const platform::desktop::Rect& bounds, bool includeMenuBar,
                                std::optional<std::string> menuTitle,
                                const std::shared_ptr<NativeHostedWindow>& previousHostedWindow);

    std::int32_t pid;
    platform::desktop::ElementPtr window;
    std::shared_ptr<NativeHostedWindow> hostedWindow;
    platform::desktop::Rect observedBounds;
    std::map<std::string, platform::desktop::ElementPtr> nodes;
    std::vector<nlohmann::json> rows;
    bool truncated = false;
    std::optional<std::string> menuWarning;
    std::map<std::string, std::string> labels;
    std::map<std::string, std::string> roles;
    std::map<std::string, std::vector<std::string>> observedActions;
    std::set<std::string> menuNodes;
    platform::desktop::ElementPtr menuBar;
    std::optional<std::string> menuTitle;

    bool hasContent() const;

    // ---- element-level actions (verify first, then act)
    platform::desktop::ElementPtr element(const std::string& id, const platform::desktop::Rect& windowBounds) const;
    bool press(const std::string& id, const platform::desktop::Rect& windowBounds) const;
    void focus(const std::string& id, const platform::desktop::Rect& bounds) const;
    void secondary(const std::string& id, const std::string& action, const platform::desktop::Rect& bounds) const;

    // ---- static operations on bare elements
    static platform::desktop::ElementPtr resolveWindow(platform::desktop::Accessibility& accessibility,
                                                      std::int32_t pid, std::int64_t windowID,
                                                      const platform::desktop::Rect& bounds);
    static std::optional<platform::desktop::Rect> bounds(platform::desktop::Element& element);
    static std::vector<std::string> actions(platform::desktop::Element& element);
    static std::optional<std::string> controlLabel(const std::optional<std::string>& title,
                                                   const std::optional<std::string>& description,
                                                   const platform::desktop::AXValue& value);
    static void perform(platform::desktop::Element& element, const std::string& action);
    static bool hasTextFocus(platform::desktop::Accessibility& accessibility, platform::desktop::Element& element,
                             std::int32_t inputPID);
    static std::string textFocusRecovery(platform::desktop::Element& element, bool inputStarted);
    static bool setTextRange(platform::desktop::Element& element, platform::desktop::TextRange range);
    static void setText(platform::desktop::Element& element, const std::string& text, bool replace);
    static void selectText(platform::desktop::Element& element, const std::string& text,
                           const std::optional<std::string>& prefix, const std::optional<std::string>& suffix,
                           const std::string& selection);

    // The window candidate choice: by window number first, else by bounds within 3 points.
    struct Candidate {
        std::optional<std::int64_t> windowID;
        std::optional<platform::desktop::Rect> bounds;
    };
    static std::optional<std::size_t> windowIndex(const std::vector<Candidate>& candidates, std::int64_t windowID,
                                                  const platform::desktop::Rect& bounds);

private:
    void readTree(std::int64_t deadlineNs, runtime::Clock& clock, const std::function<bool()>& cancelled);
    struct ReadResult {
        std::string id;
        nlohmann::json row;
        std::vector<platform::desktop::ElementPtr> children;
        bool childrenTruncated = false;
    };
    std::optional<ReadResult> read(const platform::desktop::ElementPtr& element, int depth);
    platform::desktop::Accessibility* accessibility_;
};

}  // namespace rodarira
