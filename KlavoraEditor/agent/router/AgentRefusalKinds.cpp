#include "KlavoraEditor/agent/router/AgentRefusalKinds.h"

#include "KlavoraEditor/agent/catalogue/StrictToolArguments.h"

#include <nlohmann/json.hpp>

namespace klavora::editor {

std::optional<RefusalKind> refusalKindOfCode(const std::string& code) {
    if (code == "stale_context") return RefusalKind::staleContext;
    if (code == "context_expired") return RefusalKind::expiredContext;
    if (code == "operation_pending") return RefusalKind::busy;
    if (code == "no_project") return RefusalKind::noProject;
    if (code == "save_failed") return RefusalKind::saveFailed;
    if (code == "unsupported_action" || code == "unsupported_tool") return RefusalKind::unsupported;
    return std::nullopt;
}

std::optional<RefusalKind> refusalKindOfError(std::exception_ptr error) {
    if (!error) return std::nullopt;
    try {
        std::rethrow_exception(error);
    } catch (const ToolRefusal& refusal) {
        return refusal.kind();
    } catch (const AgentRecipeFailure& failure) {
        return failure.kind() ? failure.kind() : refusalKindOfCode(failure.code());
    } catch (const StrictDecodingError&) {
        return RefusalKind::invalidValue;
    } catch (const nlohmann::json::exception&) {
        return RefusalKind::invalidValue;
    } catch (...) {
        return std::nullopt;
    }
}

std::string messageOfError(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "The tool failed for an unknown reason.";
    }
}

}  // namespace klavora::editor
