#pragma once
// Kept dictation audio: each recording a WAV file beside a JSON metadata file in
// <app data>/dictation-recordings, held within an age and a size budget. Files are written under
// a per-process temporary name and renamed into place; listing repairs half-written states.

#include "src/host/dispatch/command.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::dictation_recordings {

namespace stdfs = std::filesystem;
using Json = dispatch::Json;

inline constexpr std::size_t kMaxBase64Bytes = 44'739'244;
inline constexpr std::size_t kMaxPcmBytes = 33'554'432;
inline constexpr std::uint64_t kMaxAgeMs = 1'209'600'000;
inline constexpr std::uint64_t kBudgetBytes = 536'870'912;
inline constexpr std::uint64_t kWavHeaderBytes = 44;

struct Metadata {
    std::string recording_id;
    std::uint64_t created_at_ms = 0;
    std::uint64_t duration_ms = 0;
    std::uint32_t sample_rate = 0;
    std::uint64_t byte_length = 0;
    std::string reason;
    std::optional<std::string> chat_id;

    Json json() const;
};

struct SaveRequest {
    std::string recording_id;
    std::string pcm_base64;
    std::uint32_t sample_rate = 0;
    std::uint64_t duration_ms = 0;
    std::string reason;
    std::optional<std::string> chat_id;
};

bool valid_id(std::string_view id);
// Standard, padded and canonical Base64; throws std::runtime_error describing the fault.
std::string decode_base64(std::string_view text);

// The valid records of `folder`, newest first, after removing stale and unpaired files.
std::vector<Metadata> list_in(const stdfs::path& folder);
// Drops records older than the age limit, then the oldest until the size budget holds.
void cleanup_with_budget(const stdfs::path& folder, std::uint64_t now_ms);

// The commands' work, against `folder` (created when missing) and the time `now_ms`.
Metadata save(const stdfs::path& folder, const SaveRequest& request, std::uint64_t now_ms);
std::vector<Metadata> list(const stdfs::path& folder, std::uint64_t now_ms);
Json read(const stdfs::path& folder, const std::string& recording_id);
void remove(const stdfs::path& folder, const std::string& recording_id);

// `dictation_recording_save`, `dictation_recording_list`, `dictation_recording_read`,
// `dictation_recording_delete`, on <app data>/dictation-recordings.
void add_commands(dispatch::CommandTable& table);

}  // namespace klavora::dictation_recordings
