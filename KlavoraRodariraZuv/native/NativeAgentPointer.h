#pragma once
// The agent pointer: where the agent's background pointer events landed, shown for 1.4 seconds in
// a small overlay over the target window while that spot is really visible, and carried relative
// to the window in observations and frames.

#include "GlimmetAutomationKit/system/SystemIdentityResolver.h"
#include "KlavoraRodariraZuv/runtime/Loop.h"
#include "platform/desktop/Desktop.h"

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace rodarira {

struct AgentPointer {
    double x = 0;   // fraction of the window width from its left edge
    double y = 0;   // fraction of the window height from its top edge
    std::string kind;
    std::int64_t expiresAt = 0;   // milliseconds since 1970

    nlohmann::json json() const;
    static std::optional<AgentPointer> decode(const nlohmann::json* value);
};

class NativeAgentPointerController {
public:
    NativeAgentPointerController(runtime::Loop& loop, platform::desktop::Desktop desktop,
                                 const glimmet::SystemIdentityResolver& identity);
    ~NativeAgentPointerController();

    void update(const std::string& targetID, const glimmet::WindowMutationIdentity& receipt,
                platform::desktop::Point point, const std::string& kind);
    std::optional<AgentPointer> value(const std::string& targetID, std::int64_t windowID,
                                      const std::optional<platform::desktop::Rect>& bounds) const;
    void clear(const std::string& targetID);
    void clearAll();
    bool hasEntry(const std::string& targetID) const { return entries_.count(targetID) > 0; }

private:
    struct Entry {
        glimmet::WindowMutationIdentity receipt;
        AgentPointer pointer;
        platform::desktop::Point point;
        std::shared_ptr<platform::desktop::OverlayWindow> overlay;
    };
    void refresh();
    void scheduleTimer();

    runtime::Loop& loop_;
    platform::desktop::Desktop desktop_;
    const glimmet::SystemIdentityResolver& identity_;
    std::map<std::string, Entry> entries_;
    std::optional<std::uint64_t> timer_;
    std::optional<std::int64_t> lastDrawNs_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace rodarira
