#pragma once
// Files dragged out of a web view into other applications. The page asks for the drag while the
// mouse button is still held; the shell's native drag source runs it and reports where the pointer
// is over the page and how the drag ended, which this module sends to that page as events. The
// page says in turn whether the pointer is over one of its own drop zones, which decides whether a
// drop the system refuses flies back to its start.

#include "src/host/dispatch/command.h"
#include "src/host/dispatch/decode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::file_drag {

inline constexpr std::size_t kMaxFiles = 16;
// Previews up to about 2 MiB of image bytes.
inline constexpr std::size_t kMaxPreviewText = 2796205;
inline constexpr std::string_view kMovedEvent = "file-drag:moved";
inline constexpr std::string_view kEndedEvent = "file-drag:ended";

struct StartFileDragArgs {
    std::vector<std::string> paths;
    std::optional<std::string> preview;
    std::uint64_t drag_id = 0;
};

struct FileDragTargetArgs {
    std::uint64_t drag_id = 0;
    bool accepts = false;
};

// A point in the page's own coordinates (CSS pixels from the view's top-left corner).
struct PagePoint {
    double x = 0, y = 0;
};

// Payloads, keys in their fixed order; a coordinate that is not finite is null.
std::string moved_json(std::uint64_t drag_id, const std::optional<PagePoint>& position);
std::string ended_json(std::uint64_t drag_id, bool dropped, const std::optional<PagePoint>& position);

// 1 to 16 absolute paths of existing regular files. Throws AppError "a file drag takes 1 to 16
// files" or "not a file: {}".
std::vector<std::string> validate_paths(const std::vector<std::string>& paths);
// The preview's bytes: padded standard Base64 shorter than the limit, else none.
std::optional<std::string> decode_preview(const std::optional<std::string>& preview);

// How a drag start came out.
struct Outcome {
    enum class Kind { Started, NotStarted, Failed };
    Kind kind = Kind::NotStarted;
    std::string error;
    static Outcome started() { return {Kind::Started, {}}; }
    static Outcome not_started() { return {Kind::NotStarted, {}}; }
    static Outcome failed(std::string message) { return {Kind::Failed, std::move(message)}; }
};

struct DragRequest {
    std::string label;  // the web view that asked
    std::vector<std::string> paths;
    std::optional<std::string> preview;  // image bytes
    std::uint64_t drag_id = 0;
    // Called on the main thread by the drag source: the pointer over the page (none off it), and
    // once at the end with whether a drop target took the files and the last page point.
    std::function<void(const std::optional<PagePoint>&)> moved;
    std::function<void(bool dropped, const std::optional<PagePoint>&)> ended;
};

// The shell's native drag source.
class DragShell {
public:
    virtual ~DragShell() = default;
    // Runs `step` on the main thread: before returning when called there (true), otherwise later
    // (false). Throws std::exception with the reason when it cannot be queued.
    virtual bool run_on_main_thread(std::function<void()> step) = 0;
    // Main thread only. Not started when no mouse button is held.
    virtual Outcome begin(const DragRequest& request) = 0;
    // Main thread only: over an accepting drop zone of the page a refused drop does not fly back.
    // Nothing happens unless the drag `drag_id` is the one running.
    virtual void set_target(std::uint64_t drag_id, bool accepts) = 0;
};

// Filled once by the main-thread step; empty until then.
class OutcomeSlot {
public:
    void store(Outcome outcome);
    std::optional<Outcome> take();

private:
    std::mutex mutex_;
    std::optional<Outcome> outcome_;
};

// The main-thread step: starts the drag through the shell, any exception becoming the error "the
// drag source raised {}"; a drag that did not start is logged when it failed and always ends with
// "file-drag:ended" (dropped false, no position). The outcome goes into the slot.
void begin_on_main_thread(DragShell& shell, DragRequest request, OutcomeSlot& slot);

// The command bodies. `events` delivers to the web view `label`.
// True when the drag started or its outcome is not known yet; false when no button was held.
bool start_file_drag(DragShell& shell, dispatch::EventSink& events, const std::string& label, const StartFileDragArgs& args);
void set_file_drag_target(DragShell& shell, const FileDragTargetArgs& args);

void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::file_drag

KLAVORA_DECODE_RECORD(klavora::file_drag::StartFileDragArgs);
KLAVORA_DECODE_RECORD(klavora::file_drag::FileDragTargetArgs);
