#include "src/ui_commands/clipboard_commands/register.h"

#include "src/ui_commands/clipboard_commands/clipboard.h"

namespace klavora::clipboard_commands {

void add_commands(dispatch::CommandTable& t) {
    t.add_inline("clipboard_write_text", [](dispatch::Call& c) -> dispatch::Json {
        clipboard_write_text(c.arg<std::string>("text"));
        return nullptr;
    });
}

}  // namespace klavora::clipboard_commands
