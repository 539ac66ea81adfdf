#pragma once
// Where the main application keeps its files. Every call reads the environment afresh and
// returns a folder that exists with its permission bits set; failures are plain texts thrown
// as AppHomeError, which callers turn into their own errors.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <sys/types.h>
#include <vector>

namespace klavora::app_home {

namespace stdfs = std::filesystem;

// The application identifier: names the application data folder, the legacy folders and the
// credential store's service.
inline constexpr const char* kAppIdentifier = "com.klavora.zem";
inline constexpr const char* kUserDataName = "klavora";

struct AppHomeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

stdfs::path app_data();          // KLAVORA_APP_DATA, else <Application Support>/<identifier>, 0700
stdfs::path user_data();         // KLAVORA_DATA_DIR, else ~/klavora, 0755
stdfs::path user_config_dir();   // KLAVORA_CONFIG_DIR, else ~/.klavora, 0755
stdfs::path project_icons_dir(); // <app data>/cache/project-icons

std::optional<stdfs::path> legacy_dev_app_data();
std::optional<stdfs::path> legacy_dev_user_root();
std::vector<stdfs::path> legacy_app_data_roots_pre_0_0_4();
std::vector<stdfs::path> legacy_user_roots_pre_0_0_4();

void ensure_dir_with_mode(const stdfs::path& path, mode_t mode);
void set_mode(const stdfs::path& path, mode_t mode);
void repair_permissions();
void normalize_user_data_case();

}  // namespace klavora::app_home
