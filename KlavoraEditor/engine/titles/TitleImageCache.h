#pragma once
// The process-wide cache of resting title images: at most 128 entries and 256 MiB of bitmaps, the
// least recently used dropped first. Safe from any thread.

#include "KlavoraEditor/engine/titles/TitleCanvas.h"

#include <cstdint>
#include <optional>
#include <string>

namespace klavora::editor::titles::TitleImageCache {

inline constexpr std::size_t kCountLimit = 128;
inline constexpr std::uint64_t kCostLimit = 268435456;

std::optional<Surface> find(const std::string& key);
void store(const std::string& key, Surface image, std::uint64_t cost);
// 4 bytes a pixel, each side at least 1; the largest cost when it overflows.
std::uint64_t cacheCost(double width, double height);
std::size_t count();
void clear();

} // namespace klavora::editor::titles::TitleImageCache
