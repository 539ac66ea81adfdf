#pragma once
// A host without windows: its own managed state and runtime, events to a given sink. Used by the
// headless command runner, tests and benchmarks.

#include "src/host/dispatch/host.h"

#include <memory>

namespace klavora::dispatch {

class BasicHost final : public Host {
public:
    BasicHost(EventSink& events, runtime::Runtime::Options options = {}) : events_(events), runtime_(options) {}
    ~BasicHost() override { runtime_.shutdown(); }

    dispatch::ManagedState& state() override { return state_; }
    EventSink& events() override { return events_; }
    runtime::Runtime& runtime() override { return runtime_; }
    std::vector<std::string> window_labels() const override { return {"main"}; }

private:
    dispatch::ManagedState state_;
    EventSink& events_;
    runtime::Runtime runtime_;
};

}  // namespace klavora::dispatch
