#include "KlavoraEditor/core/model/JsonFields.h"

#include <cmath>
#include <limits>

namespace klavora::editor::jsonfields {

void fail(std::string reason) { throw DecodingError("", std::move(reason)); }

namespace {
std::string found(const Json& value) { return std::string(", found ") + value.type_name(); }
} // namespace

const Json& object(const Json& value) {
    if (!value.is_object()) fail("expected an object" + found(value));
    return value;
}

const Json* find(const Json& obj, std::string_view key) {
    auto it = obj.find(key);
    return it == obj.end() ? nullptr : &*it;
}

int64_t asInt(const Json& value) {
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) fail("integer out of range");
        return static_cast<int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<int64_t>();
    if (value.is_number_float()) {
        // An integral number written with a fraction part ("5.0") still names an integer.
        double d = value.get<double>();
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18) {
            return static_cast<int64_t>(d);
        }
        fail("expected an integer, found a fractional number");
    }
    fail("expected an integer" + found(value));
}

double asDouble(const Json& value) {
    if (!value.is_number()) fail("expected a number" + found(value));
    return value.get<double>();
}

bool asBool(const Json& value) {
    if (!value.is_boolean()) fail("expected a Boolean" + found(value));
    return value.get<bool>();
}

std::string asString(const Json& value) {
    if (!value.is_string()) fail("expected a string" + found(value));
    return value.get<std::string>();
}

const Json& asArray(const Json& value) {
    if (!value.is_array()) fail("expected an array" + found(value));
    return value;
}

double finite(double value, std::string_view what) {
    if (!std::isfinite(value)) {
        throw EncodingError(std::string(what) + " is not a finite number and cannot be written");
    }
    return value;
}

} // namespace klavora::editor::jsonfields
