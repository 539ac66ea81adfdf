#pragma once
// The keys of one animated clip property, frames strictly increasing.

#include "KlavoraEditor/core/model/AxisPair.h"
#include "KlavoraEditor/core/model/Crop.h"
#include "KlavoraEditor/core/model/Keyframe.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <vector>

namespace klavora::editor {

template <class Value>
struct KeyframeSeries {
    std::vector<Keyframe<Value>> keyframes;

    bool operator==(const KeyframeSeries&) const = default;
    bool empty() const { return keyframes.empty(); }

    // Index of the first key whose frame is not below `frame`.
    std::size_t lowerBound(int64_t frame) const {
        auto it = std::lower_bound(keyframes.begin(), keyframes.end(), frame,
                                   [](const Keyframe<Value>& key, int64_t f) { return key.frame < f; });
        return static_cast<std::size_t>(it - keyframes.begin());
    }

    // The key exactly at `frame`, or nullptr.
    const Keyframe<Value>* keyAt(int64_t frame) const {
        std::size_t i = lowerBound(frame);
        return i < keyframes.size() && keyframes[i].frame == frame ? &keyframes[i] : nullptr;
    }

    // Replaces value and interpolation of the key at the same frame, else inserts in order.
    void upsert(const Keyframe<Value>& key) {
        std::size_t i = lowerBound(key.frame);
        if (i < keyframes.size() && keyframes[i].frame == key.frame) {
            keyframes[i].value = key.value;
            keyframes[i].interpolationOut = key.interpolationOut;
        } else {
            keyframes.insert(keyframes.begin() + static_cast<std::ptrdiff_t>(i), key);
        }
    }

    // Moves the key at `from` to `to`; refused silently when there is no key at `from` or another
    // key already sits at `to`. Frames are clip-relative and not clamped.
    void moveKeyframe(int64_t from, int64_t to) {
        std::size_t i = lowerBound(from);
        if (i >= keyframes.size() || keyframes[i].frame != from) return;
        if (from != to && keyAt(to) != nullptr) return;
        Keyframe<Value> key = keyframes[i];
        keyframes.erase(keyframes.begin() + static_cast<std::ptrdiff_t>(i));
        key.frame = to;
        upsert(key);
    }

    // Removes the key exactly at `frame`; true when one was removed.
    bool removeKeyframe(int64_t frame) {
        std::size_t i = lowerBound(frame);
        if (i >= keyframes.size() || keyframes[i].frame != frame) return false;
        keyframes.erase(keyframes.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
    }

    // Frames strictly increasing and within 0...durationFrames.
    bool isOrderedWithin(int64_t durationFrames) const {
        for (std::size_t i = 0; i < keyframes.size(); ++i) {
            int64_t f = keyframes[i].frame;
            if (f < 0 || f > durationFrames) return false;
            if (i > 0 && f <= keyframes[i - 1].frame) return false;
        }
        return true;
    }
};

using ScalarSeries = KeyframeSeries<double>;
using PairSeries = KeyframeSeries<AxisPair>;
using CropSeries = KeyframeSeries<Crop>;

void to_json(nlohmann::json& out, const ScalarSeries& series);
void from_json(const nlohmann::json& in, ScalarSeries& series);
void to_json(nlohmann::json& out, const PairSeries& series);
void from_json(const nlohmann::json& in, PairSeries& series);
void to_json(nlohmann::json& out, const CropSeries& series);
void from_json(const nlohmann::json& in, CropSeries& series);

} // namespace klavora::editor
