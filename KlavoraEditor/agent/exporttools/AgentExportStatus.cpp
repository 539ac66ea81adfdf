// export_status: the open project's exports as rows with their progress, output checks and
// findings; cancelling one; dismissing the findings of one export's output check, or stopping a
// check still under way. Reads and changes only the delivery queue, on the main thread.

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"
#include "KlavoraEditor/agent/exporttools/AgentDeliveryCommands.h"
#include "KlavoraEditor/engine/delivery/DeliveryDrafts.h"
#include "KlavoraEditor/engine/delivery/DeliveryQueue.h"
#include "KlavoraEditor/engine/session/EditorSession.h"

#include <cmath>
#include <regex>

namespace klavora::editor::AgentDeliveryCommands {

namespace {

struct StatusArguments {
    std::string action;
    std::optional<std::string> jobId;
    std::optional<std::vector<std::string>> findingIds;
    static const std::set<std::string>& strictKeys() {
        static const std::set<std::string> keys = {"action", "jobId", "findingIds"};
        return keys;
    }
    static StatusArguments decode(const StrictObject& object) {
        return {object.required<std::string>("action"), object.optional<std::string>("jobId"),
                object.optional<std::vector<std::string>>("findingIds")};
    }
};

constexpr const char* kNotThisProject = "export_status: no export with that jobId belongs to this project.";

bool isUuidText(const std::string& text) {
    static const std::regex uuid("[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}");
    return std::regex_match(text, uuid);
}

int percent(double progress) { return static_cast<int>(std::round(progress * 100)); }

nlohmann::json findingObject(const DeliveryCheckFinding& finding, int64_t fps) {
    nlohmann::json object = {{"id", finding.id},
                             {"kind", rawValue(finding.kind)},
                             {"severity", rawValue(finding.severity)},
                             {"startFrame", finding.startFrame},
                             {"endFrame", finding.endFrame},
                             {"start", timecodeString(finding.startFrame, fps)},
                             {"end", timecodeString(finding.endFrame, fps)},
                             {"detail", finding.detail}};
    if (!finding.clipIds.empty()) object["clipIds"] = finding.clipIds;
    if (finding.mediaRef) object["mediaRef"] = *finding.mediaRef;
    return object;
}

nlohmann::json checkObject(const DeliveryCheckState& state, std::optional<std::size_t> findingLimit) {
    if (auto running = std::get_if<DeliveryCheckState::Running>(&state.value))
        return {{"status", "running"}, {"progress", percent(running->progress)}};
    if (auto skipped = std::get_if<DeliveryCheckState::Skipped>(&state.value))
        return {{"status", "skipped"}, {"reason", skipped->reason}};
    if (auto failed = std::get_if<DeliveryCheckState::Failed>(&state.value))
        return {{"status", "failed"}, {"reason", failed->reason}};
    if (std::holds_alternative<DeliveryCheckState::Waiting>(state.value)) return {{"status", "waiting"}};
    if (std::holds_alternative<DeliveryCheckState::Canceled>(state.value)) return {{"status", "canceled"}};
    const auto& report = std::get<DeliveryCheckState::Finished>(state.value).report;
    const auto visible = report.activeFindings();
    nlohmann::json findings = nlohmann::json::array();
    for (std::size_t i = 0; i < visible.size() && (!findingLimit || i < *findingLimit); ++i)
        findings.push_back(findingObject(visible[i], report.fps));
    nlohmann::json check = {{"status", "finished"}, {"findingCount", visible.size()}, {"findings", std::move(findings)}};
    if (const auto dismissed = report.findings.size() - visible.size(); dismissed > 0) check["dismissed"] = dismissed;
    if (report.partial) check["partial"] = true;
    if (report.integratedLoudness) check["integratedLUFS"] = std::round(*report.integratedLoudness * 10) / 10;
    return check;
}

nlohmann::json packageReportObject(const PackageWriterReport& report) {
    nlohmann::json missing = nlohmann::json::array();
    for (const auto& medium : report.missing) missing.push_back({{"id", medium.id}, {"name", medium.name}});
    return {{"collectedMediaRefs", report.collected},
            {"copiedInternalMediaCount", report.copiedInternal},
            {"missingMedia", std::move(missing)},
            {"totalBytes", report.totalBytes}};
}

nlohmann::json jobRowObject(const DeliveryJob& job, std::optional<int> queuePosition, std::optional<std::size_t> findingLimit) {
    nlohmann::json row = {{"jobId", upperUuid(job.id)},
                          {"filename", job.filename},
                          {"path", job.outputURL.string()},
                          {"status", rawValue(job.status)},
                          {"progress", percent(job.progress)}};
    if (queuePosition) row["queuePosition"] = *queuePosition;
    if (job.error) row["error"] = *job.error;
    if (!job.warnings.empty()) row["warnings"] = job.warnings;
    if (job.klavoraReport) row["result"] = packageReportObject(*job.klavoraReport);
    if (job.check) row["check"] = checkObject(*job.check, findingLimit);
    if (const auto& details = job.mediaDetails) {
        row["format"] = details->format;
        row["durationFrames"] = details->durationFrames;
        row["durationSeconds"] = static_cast<double>(details->durationFrames) / static_cast<double>(std::max<int64_t>(details->fps, 1));
        row["fps"] = details->fps;
        if (details->range) row["range"] = {{"startFrame", details->range->start}, {"endFrame", details->range->end}};
        if (details->audioFormat) {
            row["mode"] = "audio";
            row["audioFormat"] = rawValue(*details->audioFormat);
            row["sampleRate"] = 48000;
            row["channels"] = 2;
        }
    }
    if (auto stall = job.stallMessage(DeliveryJob::Clock::now())) {
        row["stalled"] = true;
        row["note"] = *stall;
    }
    return row;
}

const DeliveryJob& projectJob(const std::vector<DeliveryJob>& jobs, const std::string& id) {
    for (const auto& job : jobs)
        if (upperUuid(job.id) == upperUuid(id)) return job;
    throw ToolRefusal(kNotThisProject);
}

nlohmann::json list(const DeliveryQueue& queue, const std::vector<DeliveryJob>& jobs, const std::optional<std::string>& jobId) {
    // Positions count the waiting jobs of every project, as the queue will take them.
    auto positionOf = [&](const DeliveryJob& job) -> std::optional<int> {
        if (job.status != DeliveryJobStatus::waiting) return std::nullopt;
        int position = 0;
        for (const auto& other : queue.ledger.jobs) {
            if (other.status == DeliveryJobStatus::waiting) ++position;
            if (other.id == job.id) return position;
        }
        return std::nullopt;
    };
    nlohmann::json rows = nlohmann::json::array();
    if (!jobId) {
        for (const auto& job : jobs) rows.push_back(jobRowObject(job, positionOf(job), 3));
    } else {
        if (!isUuidText(*jobId))
            throw ToolRefusal("export_status: list takes the jobId that export_start or a list returned, or none to list every export.");
        const auto& job = projectJob(jobs, *jobId);
        rows.push_back(jobRowObject(job, positionOf(job), std::nullopt));
    }
    return {{"exports", std::move(rows)}};
}

nlohmann::json cancel(DeliveryQueue& queue, const DeliveryJob& job) {
    std::string status = rawValue(job.status);
    bool requested = false;
    switch (job.status) {
    case DeliveryJobStatus::waiting:
        queue.cancel(job.id);
        status = "removed";
        requested = true;
        break;
    case DeliveryJobStatus::preparing:
    case DeliveryJobStatus::exporting:
        requested = queue.cancel(job.id);
        if (requested) status = "canceling";
        break;
    case DeliveryJobStatus::canceling: requested = true; break;
    case DeliveryJobStatus::completed:
    case DeliveryJobStatus::failed:
    case DeliveryJobStatus::canceled: break;
    }
    return {{"jobId", upperUuid(job.id)}, {"filename", job.filename}, {"status", status}, {"cancellationRequested", requested}};
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& text : texts) out += (out.empty() ? "" : ", ") + text;
    return out;
}

nlohmann::json dismiss(DeliveryQueue& queue, const DeliveryJob& job, const std::optional<std::vector<std::string>>& findingIds) {
    if (findingIds && findingIds->empty())
        throw ToolRefusal("export_status: findingIds is empty. Leave it out to dismiss every finding.");
    std::optional<std::set<std::string>> ids;
    if (findingIds) ids = std::set<std::string>(findingIds->begin(), findingIds->end());
    using Kind = DeliveryCheckDismissal::Kind;
    const auto outcome = queue.dismissFindings(job.id, ids);
    const DeliveryJob* now = queue.ledger.job(job.id);
    switch (outcome.kind) {
    case Kind::dismissed:
    case Kind::checkStopped: {
        nlohmann::json reply = {{"jobId", upperUuid(job.id)}};
        if (now && now->check) reply["check"] = checkObject(*now->check, std::nullopt);
        return reply;
    }
    case Kind::unknownFindings: {
        std::vector<std::string> all;
        if (now && now->check)
            if (auto finished = std::get_if<DeliveryCheckState::Finished>(&now->check->value))
                for (const auto& finding : finished->report.findings) all.push_back(finding.id);
        throw ToolRefusal("export_status: that export has no finding " + joined(outcome.unknownIds) + ". Its findings are " +
                          (all.empty() ? std::string("none") : joined(all)) + ".");
    }
    case Kind::noCheck: break;
    case Kind::checkNotFinished:
        throw ToolRefusal("export_status: the output check has not finished, so it has no findings yet. Dismiss without "
                          "findingIds to stop it.");
    }
    throw ToolRefusal("export_status: that export has no output check.");
}

}  // namespace

ToolReply status(ToolCall& call) {
    const auto arguments = decodeStrictToolArguments<StatusArguments>(call.arguments, "export_status");
    const auto queue = queueOf(call.router);
    const auto jobs = queue->ledger.jobsForProject(call.session.exportQueueProjectID());
    if (arguments.findingIds && arguments.action != "dismiss")
        throw ToolRefusal("export_status: findingIds goes with action dismiss only.");
    if (arguments.action == "list") return encodeReport(list(*queue, jobs, arguments.jobId), "export_status");
    if (arguments.action == "cancel" || arguments.action == "dismiss") {
        if (!arguments.jobId || !isUuidText(*arguments.jobId))
            throw ToolRefusal("export_status: " + arguments.action + " needs the jobId that export_start or a list returned.");
        const DeliveryJob job = projectJob(jobs, *arguments.jobId);
        return encodeReport(arguments.action == "cancel" ? cancel(*queue, job) : dismiss(*queue, job, arguments.findingIds),
                            "export_status");
    }
    throw ToolRefusal("export_status.action '" + arguments.action + "' is not one of: list, cancel, dismiss.");
}

}  // namespace klavora::editor::AgentDeliveryCommands
