#pragma once
// The application's built-in configuration: identity, the windows it opens at start and the
// deep-link scheme. Built once at start-up on a thread of its own.

#include "src/host/app_config/capabilities.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::app_config {

inline constexpr std::string_view kProductName = "Klavora ZEM";

struct WindowConfig {
    std::string label;
    std::string title;
    int width = 0;
    int height = 0;
    int min_width = 0;
    int min_height = 0;
    std::string url;
    bool visible = true;
    // Painted behind the page before its first frame (the documents' dark background).
    unsigned background_rgb = 0x161617;
};

struct Context {
    std::string identifier;
    std::string product_name;
    std::string version;
    std::string deep_link_scheme;
    std::string resource_dir;   // <prefix>/share/klavora beside the executable
    std::vector<WindowConfig> windows;
    // Where window sizes and positions are remembered (empty: not remembered), and the windows
    // whose geometry is never restored.
    std::string window_state_file;
    std::vector<std::string> window_state_excluded;
    // Which shell operations each window may call.
    std::shared_ptr<const CommandAuthority> authority;
};

// Throws std::runtime_error when the configuration cannot be assembled.
Context build();

}  // namespace klavora::app_config
