#pragma once
// Strict readers for the model's JSON forms (used by the records' from_json). Every failure is a
// DecodingError; `inKey` and `inIndex` add the key path on the way out.

#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/EnumNames.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace klavora::editor::jsonfields {

using Json = nlohmann::json;

[[noreturn]] void fail(std::string reason);

// The object itself, or a failure "expected an object, found <type>".
const Json& object(const Json& value);
// The value under `key`, or nullptr when the key is absent.
const Json* find(const Json& object, std::string_view key);

int64_t asInt(const Json& value);
double asDouble(const Json& value);
bool asBool(const Json& value);
std::string asString(const Json& value);
const Json& asArray(const Json& value);

template <class F>
decltype(auto) inKey(std::string_view key, F&& read) {
    try {
        return read();
    } catch (const DecodingError& error) {
        throw error.prefixed(key);
    }
}

template <class F>
decltype(auto) inIndex(std::size_t index, F&& read) {
    try {
        return read();
    } catch (const DecodingError& error) {
        throw error.prefixed("[" + std::to_string(index) + "]");
    }
}

// Required key: absent or null fails.
template <class F>
decltype(auto) required(const Json& obj, std::string_view key, F&& read) {
    return inKey(key, [&]() -> decltype(auto) {
        const Json* v = find(obj, key);
        if (v == nullptr) fail("required key is missing");
        if (v->is_null()) fail("must not be null");
        return read(*v);
    });
}

// Key with a default when absent; null fails.
template <class T, class F>
T orDefault(const Json& obj, std::string_view key, T fallback, F&& read) {
    return inKey(key, [&]() -> T {
        const Json* v = find(obj, key);
        if (v == nullptr) return fallback;
        if (v->is_null()) fail("must not be null");
        return read(*v);
    });
}

// Key with a default when absent or null.
template <class T, class F>
T orDefaultNullable(const Json& obj, std::string_view key, T fallback, F&& read) {
    return inKey(key, [&]() -> T {
        const Json* v = find(obj, key);
        if (v == nullptr || v->is_null()) return fallback;
        return read(*v);
    });
}

// Optional field: absent gives none; null gives none when `nullIsNone`, else fails.
template <class T, class F>
std::optional<T> optional(const Json& obj, std::string_view key, bool nullIsNone, F&& read) {
    return inKey(key, [&]() -> std::optional<T> {
        const Json* v = find(obj, key);
        if (v == nullptr) return std::nullopt;
        if (v->is_null()) {
            if (nullIsNone) return std::nullopt;
            fail("must not be null");
        }
        return std::optional<T>(read(*v));
    });
}

// An array whose elements decode as T, each failure naming its index.
template <class T>
std::vector<T> arrayOf(const Json& value) {
    asArray(value);
    std::vector<T> items;
    items.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        items.push_back(inIndex(i, [&] { return value[i].template get<T>(); }));
    }
    return items;
}

// An enumeration case from its string; `what` names the kind in the failure ("unknown blend mode").
template <class E, std::size_t N, class NameOf>
E readEnum(const Json& value, const std::array<E, N>& cases, NameOf nameOf, std::string_view what) {
    std::string text = asString(value);
    auto parsed = enumFromString(cases, nameOf, text);
    if (!parsed) fail("unknown " + std::string(what) + " \"" + text + "\"");
    return *parsed;
}

// A finite double for writing; anything else is refused rather than written as null.
double finite(double value, std::string_view what);

} // namespace klavora::editor::jsonfields
