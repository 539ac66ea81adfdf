#include "KlavoraEditor/engine/interchange/InterchangeDelivery.h"

#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"

namespace klavora::editor {

void writeInterchange(const std::filesystem::path&, const InterchangeDeliveryRequest& request, const CancellationToken&) {
    if (request.format != DeliveryFormat::xml && request.format != DeliveryFormat::fcpxml)
        throw DeliveryError(DeliveryError::Kind::invalidFormat);
    throw std::runtime_error("Timeline interchange files are not built yet.");
}

}  // namespace klavora::editor
