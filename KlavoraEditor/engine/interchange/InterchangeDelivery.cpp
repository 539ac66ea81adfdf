#include "KlavoraEditor/engine/interchange/InterchangeDelivery.h"

#include "KlavoraEditor/engine/delivery/DeliveryErrors.h"
#include "KlavoraEditor/engine/interchange/FinalCutXML.h"
#include "KlavoraEditor/engine/interchange/PremiereXML.h"

namespace klavora::editor {

void writeInterchange(const std::filesystem::path& staging, const InterchangeDeliveryRequest& request, const CancellationToken& cancellation) {
    switch (request.format) {
    case DeliveryFormat::xml:
        writePremiereXML(request.timeline, request.resolver, request.resolveTimeline, staging, request.readTimecode);
        break;
    case DeliveryFormat::fcpxml:
        writeFinalCutXML(request.timeline, request.resolver, request.resolveTimeline, request.fcpxmlVersion, request.fcpxmlTarget,
                         staging, request.readTimecode);
        break;
    default: throw DeliveryError(DeliveryError::Kind::invalidFormat);
    }
    cancellation.check();
}

}  // namespace klavora::editor
