#include "KlavoraRodariraZuv/native/NativeClipboard.h"

#include "KlavoraRodariraZuv/native/ControlError.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace rodarira {

namespace {

constexpr std::size_t kMaxTextBytes = 1'000'000;
constexpr std::size_t kMaxPreservedBytes = 16'000'000;
constexpr std::int64_t kDeadlineNs = 5'000'000'000;

// Every match of "<[^>]+>" removed.
std::string stripTags(const std::string& html) {
    std::string out;
    out.reserve(html.size());
    std::size_t i = 0;
    while (i < html.size()) {
        if (html[i] == '<') {
            auto close = html.find('>', i + 1);
            if (close != std::string::npos && close > i + 1) {
                i = close + 1;
                continue;
            }
        }
        out += html[i++];
    }
    return out;
}

void ensureLockFolder(const std::string& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) throw std::system_error(ec, "could not create " + folder);
    ::chmod(folder.c_str(), 0700);
}

}  // namespace

void NativeClipboard::restore(const std::vector<platform::desktop::ClipboardItem>& preserved, std::int64_t written) {
    auto* clipboard = desktop_.clipboard;
    if (clipboard->change_count() != written) return;
    if (preserved.empty()) {
        clipboard->clear();
    } else {
        clipboard->write(preserved);
    }
}

runtime::Task<> NativeClipboard::paste(const std::string& text, const std::string& format,
                                       const NativeAppInput::Route& route, Validate validate) {
    auto context = co_await runtime::currentContext();
    auto& clock = context->loop().clock();
    const auto deadline = clock.monotonicNs() + kDeadlineNs;
    while (busy_) {
        co_await runtime::checkCancellation();
        if (clock.monotonicNs() >= deadline)
            throw ControlError("The clipboard is still in use. Retry the paste after the other task finishes.");
        co_await runtime::sleepMs(20);
    }
    busy_ = true;
    int fd = -1;
    bool locked = false;
    auto releaseAll = [&] {
        if (locked) ::flock(fd, LOCK_UN);
        if (fd >= 0) ::close(fd);
        fd = -1;
        locked = false;
        busy_ = false;
    };
    try {
        if ((format != "text" && format != "md" && format != "html") || text.size() > kMaxTextBytes)
            throw ControlError("Unsupported clipboard format or size.");
        ensureLockFolder(lockFolder_);
        auto lockPath = lockFolder_ + "/clipboard";
        fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) throw ControlError("Could not reserve the clipboard.");
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK) throw ControlError("Could not reserve the clipboard.");
            co_await runtime::checkCancellation();
            if (clock.monotonicNs() >= deadline) throw ControlError("Another Klavora task is still using the clipboard.");
            co_await runtime::sleepMs(20);
        }
        co_await runtime::checkCancellation();
        validate();

        auto* clipboard = desktop_.clipboard;
        auto before = clipboard->change_count();
        std::vector<platform::desktop::ClipboardItem> preserved;
        std::size_t total = 0;
        for (const auto& item : clipboard->items()) {
            platform::desktop::ClipboardItem copy;
            for (const auto& [type, data] : item.representations) {
                if (!data) throw ControlError("The clipboard contains unavailable promised data. Use typing instead.");
                total += data->size();
                if (total > kMaxPreservedBytes)
                    throw ControlError("The current clipboard is too large to preserve. Use typing instead.");
                copy.representations.emplace_back(type, data);
            }
            preserved.push_back(std::move(copy));
        }
        co_await runtime::checkCancellation();
        validate();
        if (clipboard->change_count() != before)
            throw ControlError("The clipboard changed while preparing the paste. Observe before retrying.");

        platform::desktop::ClipboardItem item;
        if (format == "text") {
            item.representations.emplace_back("text/plain;charset=utf-8", text);
        } else if (format == "md") {
            item.representations.emplace_back("text/plain;charset=utf-8", text);
            item.representations.emplace_back("text/markdown", text);
        } else {
            std::string plain = stripTags(text);
            item.representations.emplace_back("text/html", text);
            item.representations.emplace_back("text/plain;charset=utf-8", plain);
        }
        clipboard->clear();
        bool wrote = clipboard->write({item});
        auto written = clipboard->change_count();
        if (!wrote) {
            restore(preserved, written);
            throw ControlError("Could not prepare the clipboard.");
        }
        std::exception_ptr keyFailure;
        try {
            co_await input_.key("super+v", route, validate);
        } catch (...) {
            keyFailure = std::current_exception();
        }
        if (keyFailure) {
            restore(preserved, written);
            std::rethrow_exception(keyFailure);
        }
        co_await runtime::pauseMs(300);
        restore(preserved, written);
    } catch (...) {
        releaseAll();
        throw;
    }
    releaseAll();
}

}  // namespace rodarira
