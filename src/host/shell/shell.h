#pragma once
// The desktop shell the main application runs in: native windows hosting web views, the managed
// state, the hooks and the event loop. GTK and WebKit stay behind this header.

#include "src/host/app_config/app_config.h"
#include "src/host/dispatch/command.h"
#include "src/host/dispatch/host.h"
#include "src/host/shell/app_scheme.h"
#include "src/host/dispatch/managed_state.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klavora::shell {

class App;

enum class RunEventKind {
    Ready,            // the loop is running and the windows exist
    WindowDestroyed,  // a window is gone for good (`label`)
    ExitRequested,    // the main window closed or the process was asked to terminate
    Exit,             // the loop is about to end
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
    // ExitRequested only: set to true to keep running.
    bool prevent_exit = false;
    std::string label{};  // WindowDestroyed only
};

// Whether closing the window labelled `label` closes just that window (detached chat windows and
// the recording windows) rather than quitting the application (the main window and the rest).
bool closing_quits(const std::string& label);

using SetupHook = std::function<void(App&)>;
// Answers the requests of the application's scheme; by default the embedded web interface.
using PageSource = std::function<AppResponse(std::string_view path)>;
using RunEventHandler = std::function<void(App&, RunEvent&)>;

class Builder {
public:
    Builder();
    ~Builder();

    template <class T>
    Builder& manage(std::shared_ptr<T> value) {
        state().manage(std::move(value));
        return *this;
    }
    Builder& setup(SetupHook hook);
    // The command table the web views' calls are dispatched to; without one every call is
    // answered "Command {} not found".
    Builder& commands(std::shared_ptr<const dispatch::CommandTable> table);
    Builder& pages(PageSource source);

    // Opens the display and creates the windows of the context. Throws std::runtime_error
    // (for example when no display can be opened).
    std::unique_ptr<App> build(const app_config::Context& ctx);

private:
    dispatch::ManagedState& state();
    std::unique_ptr<dispatch::ManagedState> state_;
    SetupHook setup_;
    std::shared_ptr<const dispatch::CommandTable> commands_;
    PageSource pages_ = serve_app_request;
};

// The running application: also the host of the commands its web views call. Pages are served
// from the application's own scheme ("klavora://app/..." from the embedded files); only such pages
// can call commands, through `window.__KLAVORA_IPC__` (invoke(cmd, payload) resolves with the
// answer's JSON text {"ok":...,"value"|"error":...}; listen(fn) receives each event's JSON text
// {"event":...,"payload":...}; emit(name, payload) sends an event to the core; channel(fn) makes a
// data channel argument whose binary messages reach `fn`).
class App : public dispatch::Host {
public:
    ~App() override = default;
    virtual void show_window(const std::string& label) = 0;
    // Hides every window at once (the first step of quitting); main thread.
    virtual void hide_all_windows() = 0;
    // Events the pages send (`window.__KLAVORA_IPC__.emit(name, payload)`), delivered on the main
    // thread with the window's label and the payload's JSON text.
    using EventListener = std::function<void(const std::string& window, const std::string& payload_json)>;
    virtual void listen(const std::string& event, EventListener listener) = 0;
    // Thread-safe: asks the loop to exit with `code` (the run-event handler may prevent it).
    virtual void request_exit(int code) = 0;
    // Runs the event loop on the calling (main) thread until it exits; returns the exit code.
    virtual int run(RunEventHandler handler) = 0;
};

}  // namespace klavora::shell
