#pragma once
// What loading one clip source gave: the asset and its first track of the asked type, or why not.

#include "platform/media/asset.h"

#include <memory>

namespace klavora::editor {

struct SourceLoadOutcome {
    enum class Status { loaded, offline, unprocessable };
    Status status = Status::offline;
    std::shared_ptr<const platform::media::Asset> asset;
    std::shared_ptr<const platform::media::AssetTrack> track;

    static SourceLoadOutcome offline() { return {Status::offline, nullptr, nullptr}; }
    static SourceLoadOutcome unprocessable() { return {Status::unprocessable, nullptr, nullptr}; }
};

}  // namespace klavora::editor
