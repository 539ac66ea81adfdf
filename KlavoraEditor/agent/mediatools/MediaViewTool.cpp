// media_view: one library asset as an agent sees it before editing with it.

#include "KlavoraEditor/agent/mediatools/MediaTools.h"

#include "KlavoraEditor/agent/mediatools/MediaToolPayloads.h"
#include "KlavoraEditor/core/foundation/EditorLog.h"
#include "KlavoraEditor/engine/mediaservices/MediaDecode.h"
#include "KlavoraEditor/engine/mediaservices/MediaVisualProbe.h"
#include "KlavoraEditor/engine/mediaservices/RasterEncoder.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <openssl/evp.h>

#include <cmath>
#include <future>
#include <system_error>

namespace klavora::editor {

namespace {

std::string base64(const std::string& bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    const int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

double threePlaces(double value) { return std::round(value * 1000) / 1000; }

ToolReply finished(const nlohmann::json& details, std::vector<ToolReplyBlock> images) {
    auto text = encodeToolReplyText(details);
    if (!text) throw ToolRefusal("media_view could not encode the asset's details.");
    images.push_back(ToolReplyBlock::makeText(std::move(*text)));
    return ToolReply{std::move(images), false, std::nullopt};
}

std::string describe(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown error";
    }
}

MediaViewPlan imagePlan(const MediaInspectionRequest& request, const EditorSession& session) {
    struct State {
        std::filesystem::path url;
        nlohmann::json details;
        std::optional<RasterEncoder::Output> encoded;
    };
    auto state = std::make_shared<State>();
    state->url = request.asset->url;
    state->details = assetDetails(*request.asset, session);
    return {[state] { state->encoded = RasterEncoder::encode(state->url); },
            [state] {
                if (!state->encoded) throw ToolRefusal("The image file could not be decoded.");
                std::error_code ec;
                const auto size = std::filesystem::file_size(state->url, ec);
                auto details = state->details;
                details["mimeType"] = state->encoded->mime;
                details["byteSize"] = ec ? 0 : static_cast<std::uint64_t>(size);
                details["encodedByteSize"] = state->encoded->data.size();
                if (auto props = imageProperties(state->url)) details["imageProperties"] = *props;
                return finished(details, {ToolReplyBlock::makeImage(base64(state->encoded->data), state->encoded->mime)});
            }};
}

MediaViewPlan videoPlan(const MediaInspectionRequest& request, const EditorSession& session,
                        std::shared_ptr<const MediaReadBackend> backend) {
    const LibraryAsset& asset = *request.asset;
    if (!(asset.durationSeconds > 0))
        throw ToolRefusal("Video " + asset.name + " reports no duration, so no frames can be sampled.");
    const auto window = inspectionWindow(request.arguments, asset.durationSeconds);
    struct State {
        std::filesystem::path url;
        std::string name;
        bool hasAudio = false;
        bool overview = false;
        int frames = 6;
        InspectionWindow span;
        bool windowGiven = false;
        std::optional<std::string> locale;
        std::optional<MediaTimelineMapping> mapping;
        bool words = false;
        nlohmann::json details;
        std::optional<MediaVisualProbe::Result> probe;
        std::exception_ptr probeError;
        std::optional<WindowTranscription> transcription;
    };
    auto state = std::make_shared<State>();
    state->url = asset.url;
    state->name = asset.name;
    state->hasAudio = asset.hasAudio;
    state->span = window.value_or(InspectionWindow{0, asset.durationSeconds});
    state->windowGiven = window.has_value();
    state->locale = request.preferredLocale;
    state->mapping = request.mapping;
    state->details = assetDetails(asset, session);
    state->details["hasAudio"] = asset.hasAudio;
    if (window) state->details["timeRange"] = {window->start, window->end};
    state->overview = toolArgumentOptionalBool("overview", request.arguments).value_or(false);
    if (auto count = toolArgumentOptionalInt("maxFrames", request.arguments, "read_media.maxFrames"))
        state->frames = static_cast<int>(std::clamp<std::int64_t>(*count, 1, 12));
    state->words = toolArgumentOptionalBool("wordTimestamps", request.arguments).value_or(false);

    auto background = [state, backend] {
        // The transcription runs beside the probe; both are awaited, the probe first.
        auto transcription = std::make_shared<std::promise<std::optional<WindowTranscription>>>();
        auto transcribed = transcription->get_future();
        MediaDecode::decodeQueue().submit([state, transcription] {
            transcription->set_value(transcribeWindow(state->hasAudio, state->url, state->span.start, state->span.end,
                                                      state->windowGiven, state->locale));
        });
        try {
            state->probe = MediaVisualProbe::run(state->url, state->name, state->overview, state->frames,
                                                 state->span.start, state->span.end, *backend);
        } catch (...) {
            state->probeError = std::current_exception();
        }
        state->transcription = transcribed.get();
    };
    auto finish = [state] {
        if (state->probeError) std::rethrow_exception(state->probeError);
        auto details = state->details;
        std::vector<ToolReplyBlock> images;
        if (auto* sheet = std::get_if<MediaVisualProbe::Overview>(&*state->probe)) {
            nlohmann::json tiles = nlohmann::json::array();
            for (double t : sheet->timestamps) tiles.push_back(threePlaces(t));
            details["overview"] = {{"tileTimestamps", tiles}};
            images.push_back(ToolReplyBlock::makeImage(base64(sheet->jpeg), "image/jpeg"));
        } else {
            nlohmann::json times = nlohmann::json::array();
            for (const auto& frame : std::get<std::vector<MediaVisualProbe::SampledFrame>>(*state->probe)) {
                times.push_back(threePlaces(frame.timestamp));
                images.push_back(ToolReplyBlock::makeImage(base64(frame.jpeg), "image/jpeg"));
            }
            details["frameTimestamps"] = times;
        }
        if (state->transcription) {
            if (auto* failure = std::get_if<std::exception_ptr>(&*state->transcription)) {
                const std::string text = describe(*failure);
                EditorLog::error("speech", "could not transcribe video: " + text);
                details["transcriptionError"] = text;
            } else {
                details["transcription"] =
                    transcriptPayload(std::get<MediaTranscript>(*state->transcription), state->mapping, state->words);
            }
        }
        if (state->mapping) details["timelineMapping"] = timelineMappingPayload(state->mapping->clip, state->mapping->fps);
        return finished(details, std::move(images));
    };
    return {std::move(background), std::move(finish)};
}

MediaViewPlan audioPlan(const MediaInspectionRequest& request, const EditorSession& session) {
    const LibraryAsset& asset = *request.asset;
    const auto window = inspectionWindow(request.arguments, asset.durationSeconds);
    struct State {
        std::filesystem::path url;
        std::optional<InspectionWindow> window;
        std::optional<std::string> locale;
        std::optional<MediaTimelineMapping> mapping;
        bool words = false;
        nlohmann::json details;
        std::optional<MediaTranscript> transcript;
        std::exception_ptr error;
    };
    auto state = std::make_shared<State>();
    state->url = asset.url;
    state->window = window;
    state->locale = request.preferredLocale;
    state->mapping = request.mapping;
    state->details = assetDetails(asset, session);
    if (window) state->details["timeRange"] = {window->start, window->end};
    state->words = toolArgumentOptionalBool("wordTimestamps", request.arguments).value_or(false);
    auto background = [state] {
        try {
            auto& store = TranscriptStore::shared();
            if (!state->locale) {
                MediaTranscript whole = store.transcript(state->url);
                state->transcript = state->window ? whole.slice(state->window->start, state->window->end) : whole;
            } else {
                auto span = state->window ? std::optional(std::pair{state->window->start, state->window->end}) : std::nullopt;
                state->transcript = store.recognizer()(state->url, state->locale, span);
                if (state->transcript->words.empty() && !state->window) store.markNoSpeech(state->url);
            }
        } catch (...) {
            state->error = std::current_exception();
        }
    };
    auto finish = [state] {
        if (state->error) throw ToolRefusal("Transcribing the audio failed: " + describe(state->error));
        auto details = state->details;
        const nlohmann::json payload = transcriptPayload(*state->transcript, state->mapping, state->words);
        for (const auto& [key, value] : payload.items()) details[key] = value;
        if (state->mapping) details["timelineMapping"] = timelineMappingPayload(state->mapping->clip, state->mapping->fps);
        return finished(details, {});
    };
    return {std::move(background), std::move(finish)};
}

}  // namespace

MediaViewPlan planMediaView(const MediaInspectionRequest& request, const EditorSession& session,
                            std::shared_ptr<const MediaReadBackend> backend) {
    switch (request.asset->type) {
    case MediaKind::video: return videoPlan(request, session, std::move(backend));
    case MediaKind::audio: return audioPlan(request, session);
    case MediaKind::image: return imagePlan(request, session);
    case MediaKind::text:
        throw ToolRefusal(
            "Text lives on the timeline, not in the library, so there is no media to look at. timeline_view shows how it renders.");
    case MediaKind::retiredAnimation:
        throw ToolRefusal("This build cannot read " + request.asset->name +
                          ", so it shows as offline media. Delete the asset or leave it as it is.");
    case MediaKind::sequence:
        throw ToolRefusal("That id is a timeline, not a media file. Read it with timeline_activate and timeline_read.");
    }
    throw ToolRefusal("This kind of media cannot be inspected.");
}

ToolReply inspectMediaNow(const MediaInspectionRequest& request, const EditorSession& session,
                          std::shared_ptr<const MediaReadBackend> backend) {
    auto plan = planMediaView(request, session, std::move(backend));
    plan.background();
    return plan.finish();
}

}  // namespace klavora::editor
