#include "KlavoraEditor/core/foundation/JsonReader.h"

#include <nlohmann/json.hpp>

#include <string>

namespace klavora::editor {
namespace {

using Json = nlohmann::json;
using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

// Builds the value like the plain parser and counts the nesting on the way, so a hostile document
// is refused before it grows deep.
class DepthLimitedSax {
public:
    DepthLimitedSax(Json& result, std::size_t maxDepth) : dom_(result, true), maxDepth_(maxDepth) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const std::string& s) { return dom_.number_float(v, s); }
    bool string(std::string& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
    bool key(std::string& k) { return dom_.key(k); }
    bool end_object() { --depth_; return dom_.end_object(); }
    bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
    bool end_array() { --depth_; return dom_.end_array(); }
    bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& ex) {
        return dom_.parse_error(position, token, ex);
    }

private:
    bool enter() {
        if (++depth_ > maxDepth_) throw JsonReadError("JSON nests deeper than " + std::to_string(maxDepth_) + " levels");
        return true;
    }
    DomParser dom_;
    std::size_t maxDepth_;
    std::size_t depth_ = 0;
};

std::string_view withoutBom(std::string_view text) {
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    return text;
}

}  // namespace

Json JsonReader::read(std::string_view text, std::size_t maxBytes, std::size_t maxDepth) {
    if (text.size() > maxBytes)
        throw JsonReadError("JSON text of " + std::to_string(text.size()) + " bytes exceeds the limit of " +
                            std::to_string(maxBytes) + " bytes");
    text = withoutBom(text);
    Json result;
    DepthLimitedSax sax(result, maxDepth);
    try {
        Json::sax_parse(text.begin(), text.end(), &sax, nlohmann::detail::input_format_t::json, true, false);
    } catch (const nlohmann::json::exception& e) {
        throw JsonReadError(std::string("JSON text is malformed: ") + e.what());
    }
    return result;
}

bool JsonReader::tryRead(std::string_view text, Json& out, std::size_t maxBytes, std::size_t maxDepth) {
    try {
        out = read(text, maxBytes, maxDepth);
        return true;
    } catch (const JsonReadError&) {
        return false;
    }
}

}  // namespace klavora::editor
