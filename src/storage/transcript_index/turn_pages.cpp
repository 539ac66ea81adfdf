#include "src/storage/transcript_index/turn_pages.h"

#include "src/base/text/utf8.h"

#include <algorithm>

namespace klavora::transcript_index::turn_pages {
namespace {

using ordered_json = nlohmann::ordered_json;

constexpr std::size_t kMinUserShare = 200;
constexpr std::size_t kMinClip = 16;
constexpr std::size_t kToolReserve = 16;
constexpr std::size_t kNextTurnBudget = 64;
constexpr std::size_t kHalvingThreshold = 33;
constexpr int kHalvingPasses = 32;
constexpr int kFittingPasses = 8;

std::size_t sub_floor(std::size_t a, std::size_t b) { return a > b ? a - b : 0; }

std::size_t array_size(const std::vector<ordered_json>& turns) {
    std::size_t n = 2 + (turns.empty() ? 0 : turns.size() - 1);
    for (const auto& t : turns) n += compact_size(t);
    return n;
}

ordered_json cursor_json(const Cursor& c) { return c ? ordered_json(std::to_string(*c)) : ordered_json(nullptr); }

std::uint64_t index_of(const ordered_json& turn) {
    auto it = turn.find("index");
    if (it != turn.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
    return 0;
}

std::optional<std::uint64_t> opt_index_of(const ordered_json& turn) {
    auto it = turn.find("index");
    if (it != turn.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0) return it->get<std::uint64_t>();
    return std::nullopt;
}

void put(ordered_json& answer, const Page& page) {
    answer["turns"] = page.turns;
    answer["nextCursor"] = cursor_json(page.cursor);
    answer["truncated"] = page.truncated;
}

}  // namespace

Clipped clip_head_tail(std::string_view text, std::size_t max) {
    std::size_t n = utf8::count_chars(text);
    if (max < kMinClip || n <= max) return {std::string(text), false};
    std::size_t head = 6 * max / 10;
    std::string out(utf8::first_chars(text, head));
    out += " [\xE2\x80\xA6] ";
    out += utf8::last_chars(text, max - head - 5);
    return {std::move(out), true};
}

std::size_t compact_size(const ordered_json& value) {
    try {
        return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).size();
    } catch (const std::exception&) {
        return 0;
    }
}

Window page_window(std::size_t total, std::size_t limit, Cursor cursor, bool backward) {
    Window w;
    if (backward) {
        w.end = cursor ? static_cast<std::size_t>(std::min<std::uint64_t>(*cursor, total)) : total;
        w.start = w.end < limit ? 0 : w.end - limit;
    } else {
        w.start = cursor ? static_cast<std::size_t>(std::min<std::uint64_t>(*cursor, total)) : 0;
        w.end = std::min(total, w.start + limit);
    }
    return w;
}

std::pair<ordered_json, bool> turn_json(std::uint64_t index, const TranscriptTurn& turn, std::size_t& budget) {
    std::size_t user_max = std::min(budget, std::max(budget / 3, kMinUserShare));
    Clipped user = clip_head_tail(turn.user.value_or(""), user_max);
    budget = sub_floor(budget, utf8::count_chars(user.text));
    std::string joined;
    for (std::size_t k = 0; k < turn.assistant.size(); ++k) {
        if (k) joined += "\n\n";
        joined += turn.assistant[k];
    }
    Clipped assistant = clip_head_tail(joined, std::max(budget, kMinClip));
    budget = sub_floor(budget, utf8::count_chars(assistant.text));
    ordered_json tools = ordered_json::array();
    bool tools_cut = false;
    for (const auto& summary : turn.tools) {
        std::size_t c = utf8::count_chars(summary);
        if (budget < c + kToolReserve) {
            tools_cut = true;
            break;
        }
        budget -= c;
        tools.push_back(summary);
    }
    bool truncated = user.clipped || assistant.clipped || tools_cut;
    ordered_json out;
    out["index"] = index;
    out["startedAt"] = turn.started_at ? ordered_json(*turn.started_at) : ordered_json(nullptr);
    out["createdAt"] = turn.created_at;
    out["origin"] = turn.origin ? ordered_json(*turn.origin) : ordered_json(nullptr);
    out["user"] = std::move(user.text);
    out["assistant"] = std::move(assistant.text);
    out["tools"] = std::move(tools);
    out["truncated"] = truncated;
    if (turn.interrupted) out["interrupted"] = true;
    if (turn.outcome) out["outcome"] = *turn.outcome;
    return {std::move(out), truncated};
}

Page render_page(const std::vector<TranscriptTurn>& turns, std::size_t start, std::size_t total, bool backward,
                 std::size_t budget) {
    Page page;
    if (turns.empty()) {
        if (backward) page.cursor = start == 0 ? Cursor() : Cursor(start);
        else page.cursor = start < total ? Cursor(start) : Cursor();
        return page;
    }
    std::size_t rendered = 0;
    for (std::size_t k = 0; k < turns.size(); ++k) {
        if (k > 0 && budget < kNextTurnBudget) {
            page.truncated = true;
            break;
        }
        std::size_t pos = backward ? turns.size() - 1 - k : k;
        auto [object, truncated] = turn_json(start + pos, turns[pos], budget);
        page.truncated = page.truncated || truncated;
        page.turns.push_back(std::move(object));
        ++rendered;
    }
    if (backward) {
        std::reverse(page.turns.begin(), page.turns.end());
        std::size_t oldest = start + turns.size() - rendered;
        page.cursor = oldest == 0 ? Cursor() : Cursor(oldest);
    } else {
        std::size_t next = start + rendered;
        page.cursor = next == total ? Cursor() : Cursor(next);
    }
    return page;
}

Page fit_serialized(Page page, std::size_t total, bool backward, std::size_t byte_budget) {
    while (page.turns.size() > 1 && array_size(page.turns) > byte_budget) {
        if (backward) {
            page.cursor = index_of(page.turns.front()) + 1;
            page.turns.erase(page.turns.begin());
        } else {
            auto idx = opt_index_of(page.turns.back());
            page.cursor = idx && *idx < total ? Cursor(*idx) : Cursor();
            page.turns.pop_back();
        }
        page.truncated = true;
    }
    if (page.turns.size() == 1) {
        ordered_json& turn = page.turns.front();
        for (int pass = 0; pass < kHalvingPasses && array_size(page.turns) > byte_budget; ++pass) {
            for (const char* key : {"assistant", "user"}) {
                auto it = turn.find(key);
                if (it == turn.end() || !it->is_string()) continue;
                const auto& text = it->get_ref<const std::string&>();
                std::size_t n = utf8::count_chars(text);
                std::size_t width = n > kHalvingThreshold ? n / 2 : kMinClip;
                *it = clip_head_tail(text, width).text;
            }
            turn["tools"] = ordered_json::array();
            turn["truncated"] = true;
            page.truncated = true;
        }
    }
    return page;
}

void fit_answer(ordered_json& answer, Page page, std::size_t total, bool backward, std::size_t max_chars) {
    {
        Page empty;
        put(answer, empty);
        std::size_t envelope = compact_size(answer);
        std::size_t budget = envelope == 0 ? 0 : sub_floor(max_chars, envelope);
        page = fit_serialized(std::move(page), total, backward, budget);
    }
    bool clip_headers = false;
    for (int pass = 0; pass < kFittingPasses; ++pass) {
        put(answer, page);
        std::size_t size = compact_size(answer);
        if (size <= max_chars) return;
        if (page.turns.empty()) {
            clip_headers = true;
            break;
        }
        std::size_t u = array_size(page.turns);
        std::size_t x = size - max_chars;
        if (page.turns.size() > 1 || u > x + 2) {
            page.truncated = true;
            std::size_t budget = u > x + 1 ? u - x - 1 : 0;
            page = fit_serialized(std::move(page), total, backward, budget);
        } else {
            std::uint64_t idx = index_of(page.turns.front());
            page.cursor = backward ? idx + 1 : idx;
            page.turns.clear();
            page.truncated = true;
        }
    }
    if (!clip_headers) return;
    for (std::size_t width : {64, 32, 16, 8}) {
        for (const char* key : {"title", "workspaceName"}) {
            auto it = answer.find(key);
            if (it == answer.end() || !it->is_string()) continue;
            *it = width == 8 ? std::string() : clip_head_tail(it->get_ref<const std::string&>(), width).text;
        }
        if (compact_size(answer) <= max_chars) return;
    }
}

}  // namespace klavora::transcript_index::turn_pages
