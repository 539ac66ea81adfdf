#pragma once
// The desktop's own ways of opening things: applications found through their .desktop entries,
// files and folders opened with their default application or shown in the file manager, a
// terminal started in a folder, and icons of the icon theme drawn as PNG data URLs.

#include <optional>
#include <string>
#include <vector>

namespace klavora::code_editors::desktop {

// The .desktop file of the first installed entry, or none; entries in a Trash folder do not count.
std::optional<std::string> installed_entry(const std::vector<std::string>& desktop_ids);
// Starts the entry with one absolute path; throws AppError "launch {}: {}".
void launch_entry(const std::string& desktop_id, const std::string& path);
// "data:image/png;base64,..." of the entry's icon at `size` pixels; throws AppError.
std::string entry_icon_data_url(const std::string& desktop_id, int size);
// The first icon of the theme found among `names`; throws AppError "{what} not found on this system".
std::string theme_icon_data_url(const std::vector<std::string>& names, int size, const std::string& what);

// Opens an absolute path with its default application; throws AppError "open {}: {}".
void open_default(const std::string& path);
// Shows the item selected in the file manager, or opens its folder when no file manager takes the
// request; throws AppError "open {}: {}".
void reveal(const std::string& path);
// Starts the user's terminal in `folder`, detached; throws AppError "spawn terminal: {}".
void open_terminal(const std::string& folder);
// Starts `argv` detached (the application outlives nobody's wait); throws AppError "spawn {}: {}".
void spawn_detached(const std::vector<std::string>& argv, const std::optional<std::string>& cwd = std::nullopt);

}  // namespace klavora::code_editors::desktop
