#pragma once
// A timeline interchange delivery: one timeline (with the timelines nested in it) written as the XML
// interchange document of Premiere Pro and DaVinci Resolve ("xml") or as FCPXML ("fcpxml") into the
// staging file of a staged delivery.

#include "KlavoraEditor/core/model/Timeline.h"
#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryAssets.h"
#include "KlavoraEditor/engine/delivery/DeliveryFormat.h"
#include "KlavoraEditor/engine/delivery/DeliveryRequests.h"
#include "KlavoraEditor/engine/interchange/InterchangeShared.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"

#include <filesystem>
#include <functional>

namespace klavora::editor {

struct InterchangeDeliveryRequest {
    Timeline timeline;
    AssetResolver resolver;
    TimelineLookup resolveTimeline;
    DeliveryFormat format = DeliveryFormat::xml;
    FCPXMLRevision fcpxmlVersion = FCPXMLRevision::v1_10;
    FCPXMLImporter fcpxmlTarget = FCPXMLImporter::resolve;
    std::filesystem::path outputURL;
    bool overwriteExisting = false;
    std::function<void()> preLandCheck;
    // Reads the start timecode of a media file; none reads no timecodes.
    TimecodeReader readTimecode;
};

// Writes the request's document to `staging` (never to the output). Throws DeliveryError
// invalidFormat for a format other than xml or fcpxml, xmlEncodingFailed for text that is not UTF-8,
// and the file system's errors.
void writeInterchange(const std::filesystem::path& staging, const InterchangeDeliveryRequest& request,
                      const CancellationToken& cancellation = {});

}  // namespace klavora::editor
