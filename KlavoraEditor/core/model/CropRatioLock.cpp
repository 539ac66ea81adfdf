#include "KlavoraEditor/core/model/CropRatioLock.h"

namespace klavora::editor {

std::string_view cropRatioLockLabel(CropRatioLock lock) {
    switch (lock) {
    case CropRatioLock::free: return "Custom";
    case CropRatioLock::original: return "Original";
    case CropRatioLock::r16x9: return "16:9";
    case CropRatioLock::r9x16: return "9:16";
    case CropRatioLock::r1x1: return "1:1";
    case CropRatioLock::r4x3: return "4:3";
    case CropRatioLock::r3x4: return "3:4";
    case CropRatioLock::r21x9: return "21:9";
    }
    return "Custom";
}

std::optional<double> cropRatioLockRatio(CropRatioLock lock, std::optional<double> sourceAspect) {
    switch (lock) {
    case CropRatioLock::free: return std::nullopt;
    case CropRatioLock::original: return sourceAspect;
    case CropRatioLock::r16x9: return 16.0 / 9.0;
    case CropRatioLock::r9x16: return 0.5625;
    case CropRatioLock::r1x1: return 1.0;
    case CropRatioLock::r4x3: return 4.0 / 3.0;
    case CropRatioLock::r3x4: return 0.75;
    case CropRatioLock::r21x9: return 21.0 / 9.0;
    }
    return std::nullopt;
}

} // namespace klavora::editor
