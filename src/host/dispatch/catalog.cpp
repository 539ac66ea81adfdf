#include "src/host/dispatch/catalog.h"

#include "src/host/dispatch/command.h"

#include <algorithm>

namespace klavora::dispatch {

const CatalogEntry* catalog_find(std::string_view name) {
    auto entries = catalog();
    auto it = std::lower_bound(entries.begin(), entries.end(), name,
                               [](const CatalogEntry& e, std::string_view n) { return e.name < n; });
    return it != entries.end() && it->name == name ? &*it : nullptr;
}

std::vector<std::string_view> unregistered(const CommandTable& table) {
    std::vector<std::string_view> out;
    for (const auto& e : catalog()) {
        if (table.find(e.name) == nullptr) out.push_back(e.name);
    }
    return out;
}

}  // namespace klavora::dispatch
