#include "src/host/dispatch/command.h"

#include <charconv>
#include <stdexcept>

namespace klavora::dispatch {

const Json* Call::lookup(std::string_view key, bool optional) const {
    const Json* payload = message_.payload.json();
    if (payload == nullptr)
        throw wrap(key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                    message_.command, key));
    if (payload->is_object()) {
        auto it = payload->find(key);
        if (it != payload->end()) return &*it;
    }
    if (optional) return nullptr;
    throw wrap(key, fmt::format("command {} missing required key {}", message_.command, key));
}

std::shared_ptr<DataChannel> Call::channel(std::string_view key) const {
    constexpr std::string_view kPrefix = "__CHANNEL__:";
    const Json* member = lookup(key, false);
    if (member->is_string()) {
        std::string_view text = member->get_ref<const std::string&>();
        if (text.substr(0, kPrefix.size()) == kPrefix && text.size() > kPrefix.size()) {
            std::uint64_t id = 0;
            auto digits = text.substr(kPrefix.size());
            auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
            if (ec == std::errc() && end == digits.data() + digits.size())
                return std::make_shared<DataChannel>(host_->events(), message_.window, id);
        }
    }
    throw wrap(key, fmt::format("invalid channel value `{}`, expected a string in the `{}ID` format",
                                member->dump(-1, ' ', false, Json::error_handler_t::replace), kPrefix));
}

ArgError Call::wrap(std::string_view key, std::string_view detail) const {
    return ArgError(fmt::format("invalid args `{}` for command `{}`: {}", key, message_.command, detail));
}

std::string_view mode_name(Mode mode) {
    switch (mode) {
    case Mode::Inline: return "inline";
    case Mode::Task: return "task";
    case Mode::TaskPool: return "task+pool";
    }
    return "?";
}

CommandTable& CommandTable::add(Entry entry) {
    if (by_name_.count(entry.name) != 0) throw std::logic_error("command registered twice: " + entry.name);
    entries_.push_back(std::make_unique<Entry>(std::move(entry)));
    const Entry* e = entries_.back().get();
    by_name_.emplace(std::string_view(e->name), e);
    return *this;
}

CommandTable& CommandTable::add_inline(std::string name, Handler handler) {
    return add(Entry{std::move(name), Mode::Inline, std::move(handler), {}, {}});
}

CommandTable& CommandTable::add_task(std::string name, Handler handler) {
    return add(Entry{std::move(name), Mode::Task, std::move(handler), {}, {}});
}

CommandTable& CommandTable::add_task_pool(std::string name, std::string join_prefix, PoolHandler handler) {
    return add(Entry{std::move(name), Mode::TaskPool, {}, std::move(handler), std::move(join_prefix)});
}

const CommandTable::Entry* CommandTable::find(std::string_view name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : it->second;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (const auto& e : entries_) out.push_back(e->name);
    return out;
}

}  // namespace klavora::dispatch
