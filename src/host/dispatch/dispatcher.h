#pragma once
// The invoke dispatcher: matches a call's name against the command table and starts its adapter.

#include "src/host/dispatch/command.h"

#include <memory>

namespace klavora::dispatch {

class Dispatcher {
public:
    Dispatcher(Host& host, std::shared_ptr<const CommandTable> table);

    // True when the name is in the table: the call has been taken over and will be answered by it.
    // False otherwise; `message` is left untouched and unanswered.
    bool dispatch_invoke(InvokeMessage& message);

    // The shell's route: dispatches, and answers "Command {} not found" for an unknown name.
    void handle(InvokeMessage message);

    const CommandTable& table() const { return *table_; }

private:
    Host& host_;
    std::shared_ptr<const CommandTable> table_;
};

// Runs an adapter's body and answers: the value, or the error as a JSON string.
void answer_with(Call& call, const std::function<Json(Call&)>& body);

}  // namespace klavora::dispatch
