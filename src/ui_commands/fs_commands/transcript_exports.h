#pragma once
// Streamed transcript exports: opened after the user chose the destination, written in chunks to
// a hidden temporary file beside it, and renamed onto the destination only when finished and
// synced, so the destination never holds half a transcript. An export idle for 15 minutes, or
// still open when the application quits, is discarded with its temporary file.

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace klavora::fs_commands {

inline constexpr std::chrono::seconds kExportIdleLimit{900};

struct TranscriptExport {
    std::filesystem::path destination;
    std::filesystem::path temp_path;
    std::chrono::steady_clock::time_point last_activity;
    int fd = -1;
};

struct TranscriptExportSlot {
    std::mutex mutex;  // orders the writes, the finish and the discarding of one export
    std::optional<TranscriptExport> export_;
};

struct TranscriptExportOpened {
    std::string export_id, path;
};

// Creates the temporary file beside `destination` and registers the export. Throws AppError
// "transcript destination has no parent: {}" and "create transcript next to {}: {} (temp {})".
TranscriptExportOpened transcript_export_open(const std::filesystem::path& destination);
// Throws AppError "transcript export is no longer open" and "write transcript {}: {}".
void transcript_export_write(const std::string& export_id, const std::string& chunk);
// The destination. Throws AppError "finish transcript {}: {}" and "write transcript {}: {}".
std::string transcript_export_finish(const std::string& export_id);
void transcript_export_abort(const std::string& export_id);

// Discards exports idle for `limit` or longer (the idle reaper calls this every minute).
void reap_idle_transcript_exports(std::chrono::seconds limit = kExportIdleLimit);
// At exit: every open export is discarded and the reaper stops.
void cleanup_all_transcript_exports();

std::shared_ptr<TranscriptExportSlot> transcript_export_slot(const std::string& export_id);
void remove_transcript_export_slot(const std::string& export_id, const std::shared_ptr<TranscriptExportSlot>& slot);
std::size_t open_transcript_exports();

}  // namespace klavora::fs_commands
