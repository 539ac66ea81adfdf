#include "KlavoraRodariraZuv/native/NativeAccessibilitySnapshot.h"

#include "KlavoraRodariraZuv/native/ControlError.h"
#include "platform/desktop/Text.h"

#include <fmt/format.h>

#include <cmath>
#include <deque>

namespace rodarira {

using platform::desktop::AXValue;
using platform::desktop::Element;
using platform::desktop::ElementPtr;
using platform::desktop::Rect;
using platform::desktop::TextRange;

namespace {

constexpr std::size_t kMaxRows = 600;
constexpr int kMaxDepth = 18;
constexpr std::size_t kMaxChildren = 200;
constexpr double kAppTimeout = 0.15;

std::optional<std::string> valueText(const AXValue& value) {
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* d = std::get_if<double>(&value)) {
        if (std::isfinite(*d) && std::floor(*d) == *d && std::abs(*d) < 1e15)
            return fmt::format("{}", static_cast<long long>(*d));
        return fmt::format("{}", *d);
    }
    return std::nullopt;
}

std::string rowRole(const std::string& raw) {
    std::string r = raw;
    if (r.rfind("AX", 0) == 0) r = r.substr(2);
    return platform::desktop::lowercased(r);
}

std::vector<ElementPtr> appWindowCandidates(Element& app) {
    std::vector<ElementPtr> out;
    auto windows = app.windows().value_or(std::vector<ElementPtr>{});
    out = windows;
    for (auto& w : windows)
        if (auto sheets = w->sheets())
            for (auto& s : *sheets) out.push_back(s);
    if (auto f = app.focused_window()) out.push_back(f);
    if (auto m = app.main_window()) out.push_back(m);
    return out;
}

const std::map<std::string, std::vector<std::string>>& fallbackAttributes() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"AXScrollArea", {"AXContents", "AXVisibleChildren"}},
        {"AXBrowser", {"AXColumns", "AXContents"}},
        {"AXList", {"AXVisibleChildren", "AXRows"}},
        {"AXGroup", {"AXContents", "AXChildrenInNavigationOrder"}},
        {"AXLayoutArea", {"AXContents", "AXChildrenInNavigationOrder"}},
    };
    return table;
}

}  // namespace

std::optional<std::size_t> NativeAccessibilitySnapshot::windowIndex(const std::vector<Candidate>& candidates,
                                                                     std::int64_t windowID, const Rect& bounds) {
    std::vector<std::size_t> byNumber;
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (candidates[i].windowID && *candidates[i].windowID == windowID) byNumber.push_back(i);
    if (byNumber.size() == 1) return byNumber[0];
    if (byNumber.size() > 1) return std::nullopt;
    std::vector<std::size_t> byBounds;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        const auto& c = candidates[i];
        if (c.windowID || !c.bounds) continue;
        const auto& b = *c.bounds;
        if (std::abs(b.min_x() - bounds.min_x()) < 3.0 && std::abs(b.min_y() - bounds.min_y()) < 3.0 &&
            std::abs(b.w() - bounds.w()) < 3.0 && std::abs(b.h() - bounds.h()) < 3.0)
            byBounds.push_back(i);
    }
    if (byBounds.size() == 1) return byBounds[0];
    return std::nullopt;
}

ElementPtr NativeAccessibilitySnapshot::resolveWindow(platform::desktop::Accessibility& accessibility,
                                                      std::int32_t pid, std::int64_t windowID, const Rect& bounds) {
    static const char* failure = "Accessibility could not identify the captured window. Use the returned screenshot.";
    auto app = accessibility.application(pid);
    if (!app) throw ControlError(failure);
    app->set_timeout(kAppTimeout);
    std::vector<ElementPtr> kept;
    for (auto& c : appWindowCandidates(*app)) {
        if (!c) continue;
        bool seen = false;
        for (auto& k : kept)
            if (k->equals(*c)) seen = true;
        if (seen) continue;
        auto p = c->pid();
        if (!p || *p != pid) continue;
        kept.push_back(c);
    }
    std::vector<Candidate> candidates;
    for (auto& k : kept) {
        Candidate c;
        auto number = k->window_number();
        if (number && *number != 0) c.windowID = number;
        c.bounds = NativeAccessibilitySnapshot::bounds(*k);
        candidates.push_back(c);
    }
    auto index = windowIndex(candidates, windowID, bounds);
    if (!index) throw ControlError(failure);
    return kept[*index];
}

std::optional<Rect> NativeAccessibilitySnapshot::bounds(Element& element) { return element.frame(); }

std::vector<std::string> NativeAccessibilitySnapshot::actions(Element& element) {
    return element.actions().value_or(std::vector<std::string>{});
}

std::optional<std::string> NativeAccessibilitySnapshot::controlLabel(const std::optional<std::string>& title,
                                                                     const std::optional<std::string>& description,
                                                                     const AXValue& value) {
    if (title && !title->empty()) return title;
    if (description && !description->empty()) return description;
    auto v = valueText(value);
    if (v && !v->empty()) return v;
    return std::nullopt;
}

NativeAccessibilitySnapshot::NativeAccessibilitySnapshot(const Context& context, std::int32_t pid_,
                                                         std::int64_t windowID, const Rect& bounds_,
                                                         bool includeMenuBar, std::optional<std::string> menuTitle_,
                                                         const std::shared_ptr<NativeHostedWindow>& previous)
    : pid(pid_), observedBounds(bounds_), menuTitle(std::move(menuTitle_)), accessibility_(context.accessibility) {
    window = resolveWindow(*context.accessibility, pid, windowID, bounds_);
    if (context.hosted) hostedWindow = NativeHostedWindow::find(*context.hosted, pid, windowID, bounds_, previous);
    if (includeMenuBar) {
        if (auto app = context.accessibility->application(pid)) {
            app->set_timeout(kAppTimeout);
            menuBar = app->menu_bar();
        }
    }
    auto deadline = context.clock->monotonicNs() + 2'000'000'000LL;
    readTree(deadline, *context.clock, context.cancelled);
}

void NativeAccessibilitySnapshot::readTree(std::int64_t deadlineNs, runtime::Clock& clock,
                                           const std::function<bool()>& cancelled) {
    struct Entry {
        ElementPtr element;
        int depth;
        std::optional<std::string> parent;
        bool menu;
    };
    std::deque<Entry> work;
    work.push_back({window, 0, std::nullopt, false});
    if (menuBar) work.push_front({menuBar, 0, std::nullopt, true});
    std::map<std::string, nlohmann::json> rowById;
    std::map<std::string, std::vector<std::string>> childIds;
    std::vector<std::string> roots;
    while (!work.empty()) {
        if (rowById.size() >= kMaxRows || clock.monotonicNs() >= deadlineNs || (cancelled && cancelled())) {
            truncated = true;
            break;
        }
        Entry entry = std::move(work.front());
        work.pop_front();
        if (entry.depth > kMaxDepth) {
            truncated = true;
            continue;
        }
        auto result = read(entry.element, entry.depth);
        if (!result) continue;
        rowById[result->id] = std::move(result->row);
        if (entry.menu) menuNodes.insert(result->id);
        if (entry.parent)
            childIds[*entry.parent].push_back(result->id);
        else
            roots.push_back(result->id);
        std::size_t taken = 0;
        for (auto& child : result->children) {
            if (taken == kMaxChildren) {
                truncated = true;
                break;
            }
            work.push_back({child, entry.depth + 1, result->id, entry.menu});
            ++taken;
        }
        if (result->childrenTruncated) truncated = true;
    }
    std::function<void(const std::string&)> emit = [&](const std::string& id) {
        rows.push_back(rowById[id]);
        for (auto& c : childIds[id]) emit(c);
    };
    for (auto& r : roots) emit(r);
}

std::optional<NativeAccessibilitySnapshot::ReadResult> NativeAccessibilitySnapshot::read(const ElementPtr& element,
                                                                                          int depth) {
    std::string id = "e" + std::to_string(element->hash());
    auto existing = nodes.find(id);
    if (existing != nodes.end()) {
        if (existing->second->equals(*element)) return std::nullopt;
        id += "_" + std::to_string(nodes.size());
    }
    nodes[id] = element;
    auto info = element->read();
    if (!info) {
        truncated = true;
        return std::nullopt;
    }
    std::string raw = info->role.value_or("AXUnknown");
    auto label = controlLabel(info->title, info->description, info->value);
    if (label) labels[id] = *label;
    roles[id] = raw;

    ReadResult result;
    result.id = id;
    nlohmann::json row = nlohmann::json::object();
    row["id"] = id;
    row["role"] = rowRole(raw);
    row["depth"] = depth;
    if (label) row["label"] = platform::desktop::grapheme_prefix(*label, 400);
    if (auto v = valueText(info->value)) row["value"] = platform::desktop::grapheme_prefix(*v, 800);
    if (info->enabled) row["enabled"] = *info->enabled;
    if (info->selected) row["selected"] = *info->selected;
    if (info->identifier) row["identifier"] = platform::desktop::grapheme_prefix(*info->identifier, 150);
    if (raw == "AXCell" || raw == "AXRow") {
        if (auto frame = element->frame()) row["centerInWindow"] = observedBounds.contains(frame->center());
    }
    auto acts = actions(*element);
    if (!acts.empty()) {
        row["actions"] = acts;
        observedActions[id] = acts;
    }
    result.row = std::move(row);

    std::optional<std::vector<ElementPtr>> children;
    if ((raw == "AXTable" || raw == "AXOutline") && info->visible_rows) {
        children = info->visible_rows;
    } else if (raw == "AXMenuBar" && menuTitle) {
        std::vector<std::pair<ElementPtr, std::string>> items;
        for (auto& c : info->children.value_or(std::vector<ElementPtr>{})) {
            auto t = c->title();
            if (!t) t = c->description();
            items.emplace_back(c, t.value_or(""));
        }
        std::vector<ElementPtr> matches;
        for (auto& [c, t] : items)
            if (platform::desktop::equals_ignoring_case(t, *menuTitle)) matches.push_back(c);
        if (matches.size() == 1) {
            children = matches;
        } else {
            std::string list;
            for (std::size_t i = 0; i < items.size(); ++i) list += (i ? ", " : "") + items[i].second;
            menuWarning = "Requested menu did not match uniquely. Available menus: " + list + ".";
            children = std::vector<ElementPtr>{};
        }
    } else {
        children = info->children;
    }
    if (!children || (children->empty() && raw != "AXMenuBar")) {
        auto fb = fallbackAttributes().find(raw);
        if (fb != fallbackAttributes().end()) {
            for (const auto& attribute : fb->second) {
                std::size_t total = 0;
                auto values = element->children_for(attribute, kMaxChildren, &total);
                if (values && !values->empty()) {
                    children = values;
                    if (total > kMaxChildren) result.childrenTruncated = true;
                    break;
                }
            }
        }
    }
    if (children) result.children = std::move(*children);
    return result;
}

bool NativeAccessibilitySnapshot::hasContent() const {
    std::string windowTitle = window ? window->title().value_or("") : "";
    static const std::set<std::string> rich = {"textfield", "textarea", "table", "outline",
                                               "slider",    "checkbox", "radiobutton"};
    for (const auto& row : rows) {
        std::string role = row.value("role", "");
        if (rich.count(role)) return true;
        auto label = row.find("label");
        if (label != row.end() && label->is_string()) {
            auto text = label->get<std::string>();
            if (!text.empty() && text != windowTitle && role != "window" && role != "toolbar" && role != "group")
                return true;
        }
    }
    return false;
}

ElementPtr NativeAccessibilitySnapshot::element(const std::string& id, const Rect& windowBounds) const {
    auto it = nodes.find(id);
    if (it == nodes.end()) throw ControlError("Element is not in this observation.");
    auto& el = *it->second;
    auto p = el.pid();
    if (!p || *p != pid) throw ControlError("Element no longer belongs to this app.");
    auto nowRole = el.role();
    auto storedRole = roles.find(id);
    std::optional<std::string> expectedRole;
    if (storedRole != roles.end()) expectedRole = storedRole->second;
    if (nowRole != expectedRole) throw ControlError("The control changed. Observe the app again.");
    auto nowLabel = controlLabel(el.title(), el.description(), el.value());
    std::optional<std::string> expectedLabel;
    if (auto l = labels.find(id); l != labels.end()) expectedLabel = l->second;
    if (nowLabel != expectedLabel) throw ControlError("The control's label changed. Observe before acting.");

    if (menuNodes.count(id) && menuBar) {
        ElementPtr node = it->second;
        bool found = false;
        for (int i = 0; i < 25 && node; ++i) {
            if (node->equals(*menuBar)) {
                found = true;
                break;
            }
            node = node->parent();
        }
        if (!found) throw ControlError("The app menu changed. Observe its menu bar again.");
    } else {
        bool decided = false;
        if (auto w = el.window()) {
            if (!w->equals(*window)) throw ControlError("Element moved to another window.");
            decided = true;
        } else {
            ElementPtr node = it->second;
            for (int i = 0; i < 32 && node && !decided; ++i) {
                if (node->equals(*window)) {
                    decided = true;
                    break;
                }
                auto np = node->pid();
                if (!np || *np != pid) break;
                if (auto nw = node->window()) {
                    if (nw->equals(*window)) {
                        decided = true;
                        break;
                    }
                    throw ControlError("Element moved to another window.");
                }
                auto parent = node->parent();
                if (!parent || parent->equals(*node)) break;
                node = parent;
            }
        }
        if (!decided) {
            auto frame = el.frame();
            if (!frame || !frame->intersects(windowBounds))
                throw ControlError("Element is no longer inside this window.");
        }
    }
    if (auto enabled = el.enabled(); enabled && !*enabled) throw ControlError("This control is disabled.");
    el.set_timeout(1.0);
    return it->second;
}

bool NativeAccessibilitySnapshot::press(const std::string& id, const Rect& windowBounds) const {
    auto el = element(id, windowBounds);
    if (menuNodes.count(id)) {
        auto acts = actions(*el);
        if (std::find(acts.begin(), acts.end(), "AXPress") == acts.end()) return false;
        perform(*el, "AXPress");
        return true;
    }
    ElementPtr node = el;
    for (int i = 0; i < 6 && node; ++i) {
        auto np = node->pid();
        if (!np || *np != pid) return false;
        if (auto w = node->window(); w && !w->equals(*window)) return false;
        auto acts = actions(*node);
        if (std::find(acts.begin(), acts.end(), "AXPress") != acts.end()) {
            perform(*node, "AXPress");
            return true;
        }
        if (node->role() == std::optional<std::string>("AXRow") && node->is_settable("AXSelected") == std::optional(true)) {
            if (node->set_selected(true)) return true;
            if (node->selected() == std::optional(true)) return true;
            throw ControlError("Row selection was not confirmed. Observe before retrying.");
        }
        auto parent = node->parent();
        if (!parent || parent->equals(*window)) return false;
        node = parent;
    }
    return false;
}

void NativeAccessibilitySnapshot::focus(const std::string& id, const Rect& bounds) const {
    auto el = element(id, bounds);
    if (auto app = accessibility_->application(pid)) {
        if (app->focused_window_settable() == std::optional(true)) app->set_focused_window(window);
    }
    if (el->set_focused(true)) return;
    if (el->focused() == std::optional(true)) return;
    throw ControlError("This control did not accept focus. Click it or request foreground access before typing.");
}

void NativeAccessibilitySnapshot::secondary(const std::string& id, const std::string& action, const Rect& bounds) const {
    auto seen = observedActions.find(id);
    if (seen == observedActions.end() ||
        std::find(seen->second.begin(), seen->second.end(), action) == seen->second.end())
        throw ControlError("Choose an action exposed in the current observation.");
    auto el = element(id, bounds);
    perform(*el, action);
}

void NativeAccessibilitySnapshot::perform(Element& element, const std::string& action) {
    auto acts = actions(element);
    if (std::find(acts.begin(), acts.end(), action) == acts.end())
        throw ControlError("The element does not expose this action.");
    int status = element.perform(action);
    if (status != 0) throw NativeActionResponseError(status);
}

bool NativeAccessibilitySnapshot::hasTextFocus(platform::desktop::Accessibility& accessibility, Element& element,
                                               std::int32_t inputPID) {
    if (element.focused() == std::optional(true)) return true;
    auto app = accessibility.application(inputPID);
    if (!app) return false;
    app->set_timeout(kAppTimeout);
    auto node = app->focused_element();
    for (int i = 0; i < 12 && node; ++i) {
        if (node->equals(element)) return true;
        auto parent = node->parent();
        if (!parent || parent->equals(*node)) return false;
        node = parent;
    }
    return false;
}

std::string NativeAccessibilitySnapshot::textFocusRecovery(Element& element, bool inputStarted) {
    auto settable = element.is_settable("AXValue");
    if (inputStarted)
        return "Keyboard focus changed during text entry. Some text may already have been entered. Inspect the field "
               "before retrying; do not repeat the whole edit blindly.";
    if (settable == std::optional(true))
        return "The app did not expose keyboard focus for this field. No text was entered. This field supports "
               "set_value; use that action on the observed field, then verify the app accepted the value.";
    return "The text field did not retain focus. No text was entered. Inspect its current state before entering more "
           "text.";
}

bool NativeAccessibilitySnapshot::setTextRange(Element& element, TextRange range) {
    if (range.location < 0 || range.length < 0) return false;
    if (!element.set_selected_text_range(range)) return false;
    auto back = element.selected_text_range();
    return back && *back == range;
}

void NativeAccessibilitySnapshot::setText(Element& element, const std::string& text, bool replace) {
    if (element.is_settable("AXValue") != std::optional(true))
        throw ControlError("This field does not support background value setting.");
    std::string next = text;
    if (!replace) {
        auto current = element.value();
        auto* s = std::get_if<std::string>(&current);
        if (!s) throw ControlError("The field's current text is unavailable.");
        next = *s + text;
    }
    if (!element.set_value(next)) throw ControlError("Text entry was not confirmed. Observe before retrying.");
}

void NativeAccessibilitySnapshot::selectText(Element& element, const std::string& text,
                                             const std::optional<std::string>& prefix,
                                             const std::optional<std::string>& suffix, const std::string& selection) {
    auto current = element.value();
    auto* s = std::get_if<std::string>(&current);
    if (!s) throw ControlError("This control does not expose editable text.");
    if (text.empty() || (selection != "text" && selection != "cursor_before" && selection != "cursor_after"))
        throw ControlError("Provide matching text and a valid selection type.");
    auto value = platform::desktop::to_utf16(*s);
    auto needle = platform::desktop::to_utf16(text);
    auto pre = prefix ? std::optional(platform::desktop::to_utf16(*prefix)) : std::nullopt;
    auto suf = suffix ? std::optional(platform::desktop::to_utf16(*suffix)) : std::nullopt;
    std::vector<std::size_t> found;
    for (std::size_t pos = value.find(needle); pos != std::u16string::npos; pos = value.find(needle, pos + 1)) {
        if (pre) {
            if (pos < pre->size() || value.compare(pos - pre->size(), pre->size(), *pre) != 0) continue;
        }
        if (suf) {
            auto end = pos + needle.size();
            if (value.size() - end < suf->size() || value.compare(end, suf->size(), *suf) != 0) continue;
        }
        found.push_back(pos);
    }
    if (found.size() != 1) throw ControlError("Text did not match uniquely. Supply prefix or suffix to disambiguate.");
    auto pos = static_cast<std::int64_t>(found[0]);
    auto len = static_cast<std::int64_t>(needle.size());
    TextRange range{pos, len};
    if (selection == "cursor_before") range = {pos, 0};
    if (selection == "cursor_after") range = {pos + len, 0};
    if (!element.set_selected_text_range(range)) throw ControlError("This control did not accept text selection.");
}

}  // namespace rodarira
