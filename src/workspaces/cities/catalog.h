#pragma once
// The built-in tables behind the city rules.

#include "src/workspaces/cities/cities.h"

namespace klavora::cities::detail {

struct NamePair {
    std::string_view slug, name;
};

inline constexpr std::size_t kDisplayNameCount = 54;
inline constexpr std::size_t kExtraDisplayNameCount = 8;

extern const CatalogEntry kCatalog[kCatalogSize];
// Catalogue cities whose shown name is not the plain title-cased slug.
extern const NamePair kDisplayNames[kDisplayNameCount];
// Cities outside the catalogue that still have a fixed shown name.
extern const NamePair kExtraDisplayNames[kExtraDisplayNameCount];

}  // namespace klavora::cities::detail
