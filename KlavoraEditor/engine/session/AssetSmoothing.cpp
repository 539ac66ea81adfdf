#include "KlavoraEditor/engine/session/AssetSmoothing.h"

#include <algorithm>
#include <cmath>

namespace klavora::editor {

namespace {
constexpr int64_t kMaxFrames = 100'000'000;
} // namespace

bool isSafeMediaIdentifier(const std::string& text) {
    if (text.empty() || text.size() > 200 || text.front() == '.') return false;
    if (text.find("..") != std::string::npos) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == '\\' || c == ':' || u < 0x20 || u == 0x7f;
    });
}

bool AssetSmoothing::isValid() const {
    return isSafeMediaIdentifier(sourceMediaId) && fps >= 1 && fps <= 120 && frameRate >= 1 && frameRate <= 120 &&
           leadFrames >= 0 && leadFrames <= kMaxFrames && tailFrames >= 0 && tailFrames <= kMaxFrames;
}

std::optional<int64_t> convertFrameCount(int64_t count, int64_t from, int64_t to) {
    if (from <= 0 || to <= 0 || count < 0) return std::nullopt;
    if (from == to) return count;
    const double value = std::round(static_cast<double>(count) * static_cast<double>(to) / static_cast<double>(from));
    if (!(value <= static_cast<double>(kMaxFrames))) return std::nullopt;
    return static_cast<int64_t>(value);
}

} // namespace klavora::editor
