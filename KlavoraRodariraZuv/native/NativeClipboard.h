#pragma once
// Pasting a text into the target by borrowing the user's clipboard: everything on it is copied
// first, the text is written, the paste key pressed, and the user's content put back unless
// something else wrote to the clipboard meanwhile. One paste at a time, in this process and across
// the user's helper processes (a lock file).

#include "KlavoraRodariraZuv/native/NativeAppInput.h"

#include <string>

namespace rodarira {

class NativeClipboard {
public:
    NativeClipboard(platform::desktop::Desktop desktop, NativeAppInput& input, std::string lockFolder)
        : desktop_(desktop), input_(input), lockFolder_(std::move(lockFolder)) {}

    runtime::Task<> paste(const std::string& text, const std::string& format, const NativeAppInput::Route& route,
                          Validate validate);

private:
    void restore(const std::vector<platform::desktop::ClipboardItem>& preserved, std::int64_t written);
    platform::desktop::Desktop desktop_;
    NativeAppInput& input_;
    std::string lockFolder_;
    bool busy_ = false;
};

}  // namespace rodarira
