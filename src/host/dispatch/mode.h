#pragma once

#include <string_view>

namespace klavora::dispatch {

// inline: answered on the calling thread before the dispatcher returns; task: decoded and run on a
// runtime worker; task+pool: a task whose work runs on the blocking pool.
enum class Mode { Inline, Task, TaskPool };

std::string_view mode_name(Mode mode);

}  // namespace klavora::dispatch
