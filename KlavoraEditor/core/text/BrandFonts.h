#pragma once
// The font files the editor ships in its "Fonts" resource folder, made visible to this process once,
// before the first font is resolved. Brand faces win over installed faces of the same name.

#include <filesystem>
#include <set>
#include <string>

namespace klavora::editor::BrandFonts {

// Runs once per process; never fails towards its caller (failures are logged).
void registerOnce();
// Registers the .ttf and .otf files of a folder (the resource folder in the program). Used by
// registerOnce and by tests with a folder of their own.
void registerFolder(const std::filesystem::path& folder);
// Whether a font file (its path with symbolic links resolved) is a registered brand font.
bool isRegistered(const std::string& path);

} // namespace klavora::editor::BrandFonts
