#include "KlavoraEditor/engine/delivery/DeliveryAnalyticsRun.h"

#include <cmath>

namespace klavora::editor {

DeliveryAnalyticsRun DeliveryAnalyticsRun::make(const std::string& mode, const std::string& codec,
                                                const std::string& resolution, const std::string& origin) {
    DeliveryAnalyticsRun run;
    run.properties = {{"mode", mode}, {"codec", codec}, {"resolution", resolution}, {"surface", origin == "agent" ? "agent" : "ui"}};
    return run;
}

DeliveryAnalyticsRun DeliveryAnalyticsRun::audioRun(AudioDeliveryFormat format, const std::string& origin) {
    return make("audio", rawValue(format), "none", origin);
}

DeliveryAnalyticsRun DeliveryAnalyticsRun::projectPackageRun(const std::string& origin) {
    return make("klavora", "none", "none", origin);
}

DeliveryAnalyticsRun DeliveryAnalyticsRun::captionsRun(CaptionFileFormat format, const std::string& origin) {
    return make(fileExtension(format), "none", "none", origin);
}

DeliveryAnalyticsRun DeliveryAnalyticsRun::gifRun(const std::string& origin) { return make("gif", "gif", "match_timeline", origin); }

nlohmann::json DeliveryAnalyticsRun::finishedProperties() const {
    const double milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt).count();
    nlohmann::json finished = properties;
    finished["duration_ms"] = bucketedCount()(milliseconds);
    return finished;
}

DeliveryAnalyticsRun::Recorder& DeliveryAnalyticsRun::recorder() {
    static Recorder hook;
    return hook;
}

std::function<std::int64_t(double)>& DeliveryAnalyticsRun::bucketedCount() {
    static std::function<std::int64_t(double)> hook = [](double milliseconds) -> std::int64_t {
        if (!std::isfinite(milliseconds) || milliseconds <= 0) return 0;
        return static_cast<std::int64_t>(std::min(milliseconds, 1e12));
    };
    return hook;
}

void DeliveryAnalyticsRun::record(const std::string& event, const nlohmann::json& properties) {
    if (const auto& hook = recorder()) hook(event, properties);
}

}  // namespace klavora::editor
