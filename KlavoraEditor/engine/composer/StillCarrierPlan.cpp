#include "KlavoraEditor/engine/composer/StillCarrierPlan.h"

#include "KlavoraEditor/engine/mediaservices/DerivedMovieWriter.h"

namespace klavora::editor {

platform::media::Size StillCarrierPlan::carrierPixels(double width, double height) {
    const auto [w, h] = DerivedMovieWriter::frameSize(width, height);
    return {w, h};
}

}  // namespace klavora::editor
