#pragma once
// Every command name of the application with its mode and the function that does its work. The
// command table registers a name once its body exists; `unregistered` shows what is still missing.

#include "src/host/dispatch/mode.h"

#include <span>
#include <string_view>
#include <vector>

namespace klavora::dispatch {

class CommandTable;

struct CatalogEntry {
    std::string_view name;
    Mode mode;
    std::string_view handler;  // "module::function"; empty where the adapter does the work itself
};

// Sorted by name.
std::span<const CatalogEntry> catalog();
const CatalogEntry* catalog_find(std::string_view name);
// Catalogue names that `table` does not hold, in catalogue order.
std::vector<std::string_view> unregistered(const CommandTable& table);

}  // namespace klavora::dispatch
