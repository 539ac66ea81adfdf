#pragma once
// The desktop shell the main application runs in: native windows hosting web views, the managed
// state, the hooks and the event loop. GTK and WebKit stay behind this header.

#include "src/context/context.h"
#include "src/shell/managed_state.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace klavora::shell {

class App;

enum class RunEventKind {
    Ready,          // the loop is running and the windows exist
    ExitRequested,  // the last window closed or the process was asked to terminate
    Exit,           // the loop is about to end
};

struct RunEvent {
    RunEventKind kind;
    int exit_code = 0;
    // ExitRequested only: set to true to keep running.
    bool prevent_exit = false;
};

using SetupHook = std::function<void(App&)>;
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

    // Opens the display and creates the windows of the context. Throws std::runtime_error
    // (for example when no display can be opened).
    std::unique_ptr<App> build(const context::Context& ctx);

private:
    ManagedState& state();
    std::unique_ptr<ManagedState> state_;
    SetupHook setup_;
};

class App {
public:
    virtual ~App() = default;
    virtual ManagedState& state() = 0;
    virtual std::vector<std::string> window_labels() const = 0;
    virtual void show_window(const std::string& label) = 0;
    // Thread-safe: asks the loop to exit with `code` (the run-event handler may prevent it).
    virtual void request_exit(int code) = 0;
    // Runs the event loop on the calling (main) thread until it exits; returns the exit code.
    virtual int run(RunEventHandler handler) = 0;
};

}  // namespace klavora::shell
