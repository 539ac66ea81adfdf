#include "KlavoraEditor/persistence/package/ClipJsonWriter.h"

#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/model/ClipJsonMembers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

namespace klavora::editor {
namespace {

// Members are written as text into one buffer in any order and then joined sorted by key, so the
// byte order of keys never depends on the order in which the members are listed.
class Members {
public:
    void clear() {
        text_.clear();
        members_.clear();
    }
    void integer(std::string_view key, std::int64_t value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendInteger(text_, value);
        add(key, begin);
    }
    void number(std::string_view key, double value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendNumber(text_, value);
        add(key, begin);
    }
    void boolean(std::string_view key, bool value) {
        auto begin = text_.size();
        text_ += value ? "true" : "false";
        add(key, begin);
    }
    void string(std::string_view key, std::string_view value) {
        auto begin = text_.size();
        CanonicalJsonWriter::appendString(text_, value);
        add(key, begin);
    }
    // Rarer members go through their JSON value.
    template <class T>
    void optional(std::string_view key, const std::optional<T>& value) {
        if (!value) return;
        auto begin = text_.size();
        CanonicalJsonWriter::append(text_, nlohmann::json(*value));
        add(key, begin);
    }
    // Members of a nested object, written with their own (small) sorting.
    template <class Fill>
    void object(std::string_view key, Fill&& fill) {
        if (!nested_) nested_ = std::make_unique<Members>();
        nested_->clear();
        fill(*nested_);
        auto begin = text_.size();
        nested_->appendObject(text_);
        add(key, begin);
    }
    void appendObject(std::string& out) {
        std::sort(members_.begin(), members_.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
        out.push_back('{');
        for (std::size_t i = 0; i < members_.size(); ++i) {
            if (i) out.push_back(',');
            CanonicalJsonWriter::appendString(out, members_[i].key);
            out.push_back(':');
            out.append(text_, members_[i].begin, members_[i].end - members_[i].begin);
        }
        out.push_back('}');
    }

private:
    struct Member {
        std::string_view key;
        std::size_t begin;
        std::size_t end;
    };
    void add(std::string_view key, std::size_t begin) { members_.push_back({key, begin, text_.size()}); }

    std::string text_;
    std::vector<Member> members_;
    std::unique_ptr<Members> nested_;  // kept for reuse
};

}  // namespace

void ClipJsonWriter::append(std::string& out, const Clip& c) {
    // Reused across clips of one thread: no allocation per clip once warm.
    thread_local Members members;
    members.clear();
    visitClipMembers(members, c);
    members.appendObject(out);
}

}  // namespace klavora::editor
