#pragma once
// The viewer's safe-area guide preference as the text checks read it: whether guides are on, which
// margins are chosen (title, action, portrait or the user's own) and the margins each choice marks.
// The preference is kept under one user-defaults key; anything missing or malformed there reads as
// the default guide.

#include "KlavoraEditor/engine/session/UserDefaults.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor {

struct ViewerGuide {
    enum class Profile { title, action, portrait, custom };
    struct Margins {
        double top = 0.1, bottom = 0.1, left = 0.1, right = 0.1;
        // Each finite and within 0...0.45.
        bool isValid() const;
        bool operator==(const Margins&) const = default;
    };

    static constexpr const char* kDefaultsKey = "klavora.viewer.safeAreas.v1";
    static constexpr std::size_t kMaximumStoredBytes = 4096;

    std::int64_t version = 1;
    bool enabled = false;
    Profile profile = Profile::title;
    Margins custom;

    bool operator==(const ViewerGuide&) const = default;

    // The margins of the chosen profile, whether or not the guide is on.
    Margins activeMargins() const;
    static std::string profileName(Profile profile);
    // The stored preference, or the default guide.
    static ViewerGuide load(const UserDefaults& defaults);
    // The stored form: compact JSON with sorted keys.
    std::string encoded() const;
    static std::optional<ViewerGuide> decode(const std::string& text);
};

}  // namespace klavora::editor
