#include "src/context/context.h"

#include "platform/process/process.h"
#include "src/app_home/app_home.h"

namespace klavora::context {

Context build() {
    Context ctx;
    ctx.identifier = app_home::kAppIdentifier;
    ctx.product_name = "Klavora ZEM";
    ctx.version = KLAVORA_VERSION;
    ctx.deep_link_scheme = "klavora";
    ctx.resource_dir = platform::process::resource_dir();
    // The main window starts hidden and is shown once the event loop is ready.
    ctx.windows.push_back(WindowConfig{
        .label = "main",
        .title = "Klavora ZEM",
        .width = 1280,
        .height = 820,
        .min_width = 900,
        .min_height = 600,
        .url = "klavora://app/index.html",
        .visible = false,
    });
    return ctx;
}

}  // namespace klavora::context
