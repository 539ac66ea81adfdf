#pragma once
// A scripted window shell for tests: windows are records, displays are given, every call is kept.

#include "src/desktop/recording_windows/recording_windows.h"

#include <map>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace klavora::recording_windows::test_support {

class FakeWindowControl : public WindowControl {
public:
    struct Window {
        WindowSpec spec;
        bool visible = false;
        double width = 0, height = 0;   // logical
        double x = 0, y = 0;            // physical
        std::string url;
        std::vector<std::function<void()>> destroyed;
    };
    std::map<std::string, Window> windows;
    std::optional<Display> pointer, primary;
    std::vector<std::string> calls;
    bool fail_show = false;

    bool exists(const std::string& label) override { return lock(), windows.count(label) > 0; }
    void build(const WindowSpec& spec) override {
        note("build " + spec.label);
        Window w;
        w.spec = spec;
        w.width = spec.width;
        w.height = spec.height;
        w.url = "klavora://app/" + spec.page;
        windows[spec.label] = std::move(w);
    }
    void unminimize(const std::string& label) override { note("unminimize " + label); }
    void show(const std::string& label) override {
        note("show " + label);
        if (fail_show) throw std::runtime_error("no screen");
        get(label).visible = true;
    }
    void focus(const std::string& label) override { note("focus " + label); }
    void hide(const std::string& label) override {
        note("hide " + label);
        get(label).visible = false;
    }
    std::optional<bool> visible(const std::string& label) override { return get(label).visible; }
    void request_close(const std::string& label) override {
        note("close " + label);
        destroy(label);
    }
    double scale_factor(const std::string& label) override {
        get(label);
        return pointer ? pointer->scale : 1;
    }
    std::optional<Display> display_of(const std::string&) override { return pointer ? pointer : primary; }
    std::optional<Display> pointer_display() override { return pointer; }
    std::optional<Display> primary_display() override { return primary; }
    Rect inner_size(const std::string& label) override {
        auto& w = get(label);
        double s = pointer ? pointer->scale : 1;
        return {0, 0, px(w.width, s), px(w.height, s)};
    }
    Rect outer_position(const std::string& label) override {
        auto& w = get(label);
        return {w.x, w.y, 0, 0};
    }
    void set_size(const std::string& label, double width, double height) override {
        note("size " + label);
        get(label).width = width;
        get(label).height = height;
    }
    void move(const std::string& label, double x, double y) override {
        note("move " + label);
        get(label).x = x;
        get(label).y = y;
    }
    void center(const std::string& label) override { note("center " + label); }
    std::string url(const std::string& label) override { return get(label).url; }
    void navigate(const std::string& label, const std::string& url) override {
        note("navigate " + label);
        get(label).url = url;
    }
    void on_destroyed(const std::string& label, std::function<void()> handler) override {
        get(label).destroyed.push_back(std::move(handler));
    }

    void request_exit(int code) override { note("exit " + std::to_string(code)); }
    std::optional<ViewGeometry> geometry;
    std::vector<std::string> copied;
    void copy_file(const std::string& path) override { copied.push_back(path); }
    std::optional<ViewGeometry> view_geometry(const std::string&) override { return geometry; }

    void destroy(const std::string& label) {
        auto handlers = get(label).destroyed;
        windows.erase(label);
        for (auto& h : handlers) h();
    }
    Window& get(const std::string& label) {
        auto it = windows.find(label);
        if (it == windows.end()) throw std::runtime_error("window not found: " + label);
        return it->second;
    }
    std::size_t count(const std::string& call) const {
        std::size_t n = 0;
        for (const auto& c : calls) n += c == call;
        return n;
    }

private:
    void note(const std::string& call) { calls.push_back(call); }
    int lock() { return 0; }
};

}  // namespace klavora::recording_windows::test_support
