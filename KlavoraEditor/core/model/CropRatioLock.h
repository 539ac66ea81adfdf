#pragma once
// The aspect constraint of the crop controls; not stored in the project.

#include <array>
#include <optional>
#include <string_view>

namespace klavora::editor {

enum class CropRatioLock { free, original, r16x9, r9x16, r1x1, r4x3, r3x4, r21x9 };

inline constexpr std::array<CropRatioLock, 8> kAllCropRatioLocks = {
    CropRatioLock::free, CropRatioLock::original, CropRatioLock::r16x9, CropRatioLock::r9x16,
    CropRatioLock::r1x1, CropRatioLock::r4x3,     CropRatioLock::r3x4,  CropRatioLock::r21x9};

std::string_view cropRatioLockLabel(CropRatioLock lock);

// Width / height of the visible source region; none for `free`. `original` uses the source's own
// aspect, passed as `sourceAspect` (none when unknown).
std::optional<double> cropRatioLockRatio(CropRatioLock lock, std::optional<double> sourceAspect = std::nullopt);

} // namespace klavora::editor
