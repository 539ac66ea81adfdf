#include "src/host/app_config/app_config.h"

#include "platform/process/process.h"
#include "src/storage/app_home/app_home.h"

namespace klavora::app_config {

Context build() {
    Context ctx;
    ctx.identifier = app_home::kAppIdentifier;
    ctx.product_name = std::string(kProductName);
    ctx.version = KLAVORA_VERSION;
    ctx.deep_link_scheme = "klavora";
    ctx.resource_dir = platform::process::resource_dir();
    // The main window starts hidden and is shown once the event loop is ready.
    ctx.windows.push_back(WindowConfig{
        .label = "main",
        .title = "Klavora",
        .width = 1100,
        .height = 760,
        .min_width = 800,
        .min_height = 600,
        .url = "klavora://app/index.html",
        .visible = false,
    });
    try {
        ctx.window_state_file = (app_home::app_data() / "window-state.json").string();
    } catch (const std::exception&) {
        // Without the folder, windows simply open at their default size.
    }
    ctx.window_state_excluded = {"recorder", "recording-preview", "recording-library"};
    ctx.authority = std::make_shared<const CommandAuthority>(build_capability_table(catalogue()));
    return ctx;
}

}  // namespace klavora::app_config
