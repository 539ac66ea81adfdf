#include "src/workspaces/config/text.h"
#include "src/base/text/text.h"
#include "src/base/text/utf8.h"

#include <fstream>
#include <sstream>

namespace klavora::config {
std::vector<std::string> trimmed_lines(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string line(text::trim_ascii(text.substr(start, end - start)));
        if (!line.empty()) out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

std::optional<std::string> read_file_text(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return buffer.str();
}

std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
    auto text = read_file_text(path);
    if (!text || !utf8::valid(*text)) return std::nullopt;
    return text;
}

}  // namespace klavora::config
