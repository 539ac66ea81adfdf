#pragma once
// What commands reach of the application around them: the managed state, the event sink and the
// runtime. The windowed shell and the headless runner each provide one.

#include "src/host/dispatch/events.h"
#include "src/base/runtime/runtime.h"
#include "src/host/dispatch/managed_state.h"

#include <string>
#include <vector>

namespace klavora::dispatch {

class Host {
public:
    virtual ~Host() = default;
    virtual dispatch::ManagedState& state() = 0;
    virtual EventSink& events() = 0;
    virtual runtime::Runtime& runtime() = 0;
    virtual std::vector<std::string> window_labels() const = 0;
};

}  // namespace klavora::dispatch
