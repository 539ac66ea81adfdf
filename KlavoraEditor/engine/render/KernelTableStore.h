#pragma once
// A small bounded cache of the lookup-table pictures colour grading reads (tone curves, hue
// qualifiers, 3D lookup cubes), built once per distinct setting and kept under a text key. It
// bounds memory by count: once it holds more tables than its capacity, the next new key empties it.
// Any thread may ask; the build runs under the store's lock, so one key is built once. A builder
// must not call back into the same store.

#include "KlavoraEditor/engine/render/RgbaImage.h"

#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace klavora::editor::render {

template <class Table>
class KernelTableStore {
public:
    explicit KernelTableStore(std::size_t capacity) : capacity_(capacity) {}

    Table table(const std::string& key, const std::function<Table()>& build) {
        std::lock_guard lock(mutex_);
        if (auto it = tables_.find(key); it != tables_.end()) return it->second;
        if (tables_.size() > capacity_) tables_.clear();
        Table made = build();
        tables_.emplace(key, made);
        if (built_) built_(key);
        return made;
    }

    // Called with the key, under the store's lock, each time a table has been built and stored.
    void setBuiltObserver(std::function<void(const std::string&)> observer) {
        std::lock_guard lock(mutex_);
        built_ = std::move(observer);
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return tables_.size();
    }
    bool contains(const std::string& key) const {
        std::lock_guard lock(mutex_);
        return tables_.count(key) > 0;
    }

private:
    mutable std::mutex mutex_;
    const std::size_t capacity_;
    std::map<std::string, Table> tables_;
    std::function<void(const std::string&)> built_;
};

// A row of float RGBA entries (four values each) as a picture `width` pixels wide and one high.
RgbaImage rowTableImage(const std::vector<float>& entries, int width);
// The float RGBA values of a lookup cube with `size` points per axis as a picture `size` wide and
// `size` x `size` high (slices of blue stacked downwards).
RgbaImage cubeTableImage(const std::vector<float>& values, int size);

// The process-wide stores: tone curves (colour channels and master), hue qualifiers, lookup cubes.
KernelTableStore<std::pair<RgbaImage, RgbaImage>>& toneCurveTables();
KernelTableStore<RgbaImage>& hueQualifierTables();
KernelTableStore<RgbaImage>& lookupCubeTables();

}  // namespace klavora::editor::render
