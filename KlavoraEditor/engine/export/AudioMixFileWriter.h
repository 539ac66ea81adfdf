#pragma once
// The audio delivery: the sound of a composed timeline over a time range, mixed as playback mixes it
// (volumes, ramps, envelope taps) at 48 kHz stereo and written as WAV (16-bit PCM) or M4A (AAC 192
// kbit/s). The file always holds exactly the range's samples: gaps and a stream that ends early are
// silence. A decode watchdog turns a mix that stops producing sound into a `stalled` error naming
// where it stopped.

#include "KlavoraEditor/engine/delivery/AudioDelivery.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunCallbacks.h"
#include "KlavoraEditor/engine/delivery/DeliveryRunReport.h"
#include "KlavoraEditor/engine/export/ExportBackend.h"
#include "KlavoraEditor/persistence/store/CancellationToken.h"
#include "platform/media/audio_mix.h"
#include "platform/media/composition.h"

#include <filesystem>
#include <functional>
#include <memory>

namespace klavora::editor {

namespace AudioMixFileWriter {
// Throws AudioDeliveryError (failed, stalled, noAudio), the writer's errors, or TaskCancelled.
void write(std::shared_ptr<const platform::media::Composition> composition,
           std::shared_ptr<const platform::media::AudioMix> audioMix, const platform::media::MediaTimeRange& timeRange,
           AudioDeliveryFormat format, const std::filesystem::path& url, const std::function<void(double)>& progress,
           const ExportBackend& backend, const CancellationToken& cancellation, double stallTimeoutSeconds = 30);
}  // namespace AudioMixFileWriter

// One audio export: the range checked, its audibility checked, the timeline composed and the mix
// written through a staged delivery.
DeliveryRunReport runAudioDelivery(const AudioDeliveryRequest& request, const DeliveryRunCallbacks& callbacks,
                                   const ExportBackend& backend);

}  // namespace klavora::editor
