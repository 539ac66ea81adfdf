#include "src/desktop/recording_windows/recording_windows.h"

#include "src/base/error/error.h"
#include "src/base/logging/logging.h"
#include "src/storage/settings/settings.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace klavora::recording_windows {
namespace {

constexpr std::string_view kLogTarget = "klavora::recording_windows";
constexpr double kPanelWidth = 360, kPanelHeight = 300;
constexpr double kPreviewWidth = 780, kPreviewHeight = 620;

Rgba background_for(Theme theme) { return theme == Theme::Light ? Rgba{255, 255, 255, 255} : Rgba{22, 22, 23, 255}; }

// Runs `step`, turning a failure into "{label}: {cause}".
template <class Step>
auto labelled_step(std::string_view label, Step&& step) {
    try {
        return step();
    } catch (const std::exception& e) {
        throw AppError::other(fmt::format("{}: {}", label, e.what()));
    }
}

// The display, or nothing when the shell cannot tell.
template <class Read>
std::optional<Display> display_or_none(Read&& read) {
    try {
        return read();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

template <class Step>
void ignore_failure(Step&& step) {
    try {
        step();
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("window step failed: ") + e.what());
    }
}

// Where a window of `width` by `height` physical pixels lies centred in the work area, never left
// of or above it.
std::pair<double, double> centred(const Rect& area, double width, double height) {
    double dx = std::max(0.0, std::trunc((area.width - width) / 2));
    double dy = std::max(0.0, std::trunc((area.height - height) / 2));
    return {area.x + dx, area.y + dy};
}

}  // namespace

WindowControl* window_control(dispatch::Host& app) { return app.state().try_get<WindowControl>().get(); }

Theme app_theme(const db::Db& db) {
    try {
        auto conn = db.read();
        auto stored = settings::get(*conn, "theme");
        if (!stored) return Theme::NoPreference;
        auto value = nlohmann::json::parse(*stored, nullptr, false);
        if (value == "light") return Theme::Light;
        if (value == "dark") return Theme::Dark;
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("theme unreadable: ") + e.what());
    }
    return Theme::NoPreference;
}

std::string page_query(std::string_view recording_id) {
    std::string query = "view=preview&recordingId=";
    for (unsigned char c : recording_id) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                     c == '_' || c == '~';
        if (plain) query += static_cast<char>(c);
        else query += fmt::format("%{:02X}", c);
    }
    return query;
}

double px(double logical, double scale) { return std::round(logical * scale); }

namespace {

WindowControl& required(WindowControl* control) {
    if (!control) throw AppError::other("Recording windows need the desktop window; this process has none.");
    return *control;
}

}  // namespace

RecordingWindows::RecordingWindows(db::Db db, std::function<void()> panel_destroyed)
    : db_(std::move(db)), panel_destroyed_(std::move(panel_destroyed)) {}

bool RecordingWindows::exists(WindowControl* control, const std::string& label) { return control && control->exists(label); }

void RecordingWindows::glass(const std::string& label, std::string_view warning) {
    // This desktop draws no translucent material behind a page: the window shows its own canvas.
    logging::warn(kLogTarget, std::string(warning), {{"label", label}});
}

WindowSpec RecordingWindows::recorder_page(const std::string& label, std::string page, std::string title) const {
    WindowSpec spec;
    spec.label = label;
    spec.page = std::move(page);
    spec.title = std::move(title);
    spec.width = kPreviewWidth;
    spec.height = kPreviewHeight;
    spec.min_width = 660;
    spec.min_height = 480;
    spec.controls_x = 12;
    spec.controls_y = 20;
    spec.background = background_for(app_theme(db_));
    return spec;
}

void RecordingWindows::front(WindowControl& c, const std::string& label, std::string_view name) {
    ignore_failure([&] { c.unminimize(label); });
    labelled_step(fmt::format("show {}", name), [&] { c.show(label); });
    labelled_step(fmt::format("focus {}", name), [&] { c.focus(label); });
}

void RecordingWindows::bring_forward(WindowControl* control, const std::string& label) {
    if (!exists(control, label)) return;
    ignore_failure([&] { control->unminimize(label); });
    ignore_failure([&] { control->show(label); });
    ignore_failure([&] { control->focus(label); });
}

void RecordingWindows::open_panel(WindowControl* control) {
    auto& c = required(control);
    const std::string label(kPanel);
    if (c.exists(label)) {
        ignore_failure([&] { c.unminimize(label); });
        labelled_step("show Record panel", [&] { c.show(label); });
        labelled_step("focus Record panel", [&] { c.focus(label); });
        return;
    }
    WindowSpec spec;
    spec.label = label;
    spec.page = "recorder.html";
    spec.title = "Record";
    spec.width = kPanelWidth;
    spec.height = kPanelHeight;
    spec.controls_x = 12;
    spec.controls_y = 14;
    spec.background = background_for(app_theme(db_));
    labelled_step("build Record panel", [&] { c.build(spec); });
    glass(label, "Record panel glass did not apply; it shows the theme's canvas");
    if (panel_destroyed_) c.on_destroyed(label, panel_destroyed_);

    auto display = c.pointer_display();
    if (!display) display = c.primary_display();
    if (!display) {
        ignore_failure([&] { c.center(label); });
    } else {
        double limit = display->work_area.height / display->scale;
        double height = kPanelHeight;
        if (limit > 0) {
            height = std::max(std::min(limit - 32, kPanelHeight), std::min(limit, 240.0));
            if (height < kPanelHeight) ignore_failure([&] { c.set_size(label, kPanelWidth, height); });
        }
        auto [x, y] = centred(display->work_area, px(kPanelWidth, display->scale), px(height, display->scale));
        ignore_failure([&] { c.move(label, x, y); });
    }
    ignore_failure([&] { c.show(label); });
    ignore_failure([&] { c.focus(label); });
}

void RecordingWindows::fit_panel(WindowControl* control, double wanted) {
    const std::string label(kPanel);
    if (!exists(control, label)) return;
    auto& c = *control;
    constexpr std::string_view kSize = "size Record panel";
    double scale = labelled_step(kSize, [&] { return c.scale_factor(label); });
    double height = std::isfinite(wanted) && wanted > 0 ? wanted : kPanelHeight;
    const std::optional<Display> display = display_or_none([&] { return c.display_of(label); });
    if (display) {
        double limit = display->work_area.height / display->scale;
        if (limit > 0) height = std::max(std::min(height, limit - 32), std::min(limit, 240.0));
    }
    Rect inner = labelled_step(kSize, [&] { return c.inner_size(label); });
    if (std::abs(inner.height - px(height, scale)) < 2) return;
    Rect outer = labelled_step(kSize, [&] { return c.outer_position(label); });
    labelled_step(kSize, [&] { c.set_size(label, kPanelWidth, height); });
    double top = outer.y;
    if (display) {
        const Rect& area = display->work_area;
        top = std::min(top, area.y + area.height - px(height, scale));
        top = std::max(top, area.y);
    }
    labelled_step(kSize, [&] { c.move(label, outer.x, top); });
}

bool RecordingWindows::hide_panel(WindowControl* control) {
    const std::string label(kPanel);
    if (!exists(control, label)) return false;
    try {
        if (control->visible(label) != true) return false;
        control->hide(label);
        return true;
    } catch (const std::exception& e) {
        logging::debug(kLogTarget, std::string("Record panel not hidden: ") + e.what());
        return false;
    }
}

void RecordingWindows::close_panel(WindowControl* control) {
    const std::string label(kPanel);
    if (!exists(control, label)) return;
    ignore_failure([&] { control->request_close(label); });
}

void RecordingWindows::reveal_panel(WindowControl* control) {
    const std::string label(kPanel);
    if (!exists(control, label)) return;
    ignore_failure([&] { control->show(label); });
    ignore_failure([&] { control->focus(label); });
}

void RecordingWindows::open_or_start(WindowControl* control, const std::function<void()>& send_start) {
    const std::string label(kPanel);
    if (!exists(control, label)) {
        try {
            open_panel(control);
        } catch (const std::exception& e) {
            logging::warn(kLogTarget, "Record panel did not open", {{"error", e.what()}});
        }
        return;
    }
    std::optional<bool> visible;
    ignore_failure([&] { visible = control->visible(label); });
    if (visible == true) ignore_failure(send_start);
}

void RecordingWindows::center_on_pointer_display(WindowControl& c, const std::string& label) {
    std::optional<Display> display = display_or_none([&] { return c.pointer_display(); });
    if (!display) display = display_or_none([&] { return c.primary_display(); });
    if (!display) {
        ignore_failure([&] { c.center(label); });
        return;
    }
    auto [x, y] = centred(display->work_area, px(kPreviewWidth, display->scale), px(kPreviewHeight, display->scale));
    ignore_failure([&] { c.move(label, x, y); });
}

void RecordingWindows::open_preview(WindowControl* control, const std::string& recording_id) {
    if (recording_id.empty()) return open_library(control);
    auto& c = required(control);
    const std::string label(kPreview);
    if (c.exists(label)) {
        if (shown() == recording_id) return front(c, label, "recording preview");
        glass(label, "recording window glass did not apply");
        std::string address = labelled_step("preview address", [&] {
            std::string current = c.url(label);
            if (current.find("://") == std::string::npos) throw std::runtime_error("relative URL without a base");
            return current;
        });
        address = address.substr(0, address.find_first_of("?#")) + "?" + page_query(recording_id);
        labelled_step("show recording", [&] { c.navigate(label, address); });
        {
            std::lock_guard lock(shown_mutex_);
            shown_ = recording_id;
        }
        return front(c, label, "recording preview");
    }
    labelled_step("build recording preview",
                  [&] { c.build(recorder_page(label, "recorder.html?" + page_query(recording_id), "Recording")); });
    glass(label, "recording window glass did not apply");
    {
        std::lock_guard lock(shown_mutex_);
        shown_ = recording_id;
    }
    c.on_destroyed(label, [this] {
        std::lock_guard lock(shown_mutex_);
        shown_.reset();
    });
    center_on_pointer_display(c, label);
    ignore_failure([&] { c.show(label); });
    ignore_failure([&] { c.focus(label); });
}

void RecordingWindows::open_library(WindowControl* control) {
    auto& c = required(control);
    const std::string label(kLibrary);
    if (c.exists(label)) return front(c, label, "recordings");
    labelled_step("build recordings", [&] { c.build(recorder_page(label, "recorder.html?view=library", "Recordings")); });
    glass(label, "recording window glass did not apply");
    center_on_pointer_display(c, label);
    ignore_failure([&] { c.show(label); });
    ignore_failure([&] { c.focus(label); });
}

std::optional<std::string> RecordingWindows::shown() const {
    std::lock_guard lock(shown_mutex_);
    return shown_;
}

}  // namespace klavora::recording_windows
