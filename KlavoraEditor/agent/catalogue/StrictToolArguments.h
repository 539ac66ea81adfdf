#pragma once
// Strict decoding of a tool's whole argument map into a typed input record: keys the record does
// not declare are refused before anything is read, non-finite numbers are refused by path, and
// every decoding failure becomes a refusal that names the exact argument path at fault
// ("clips_place.entries[2].startFrame takes Int, and the value sent is another type.").
//
// A record declares itself with two static members:
//     static const std::set<std::string>& strictKeys();          // its JSON keys
//     static Record decode(const StrictObject& object);          // reads its fields
// and optionally `static constexpr const char* strictTypeName` (the name messages show).

#include "KlavoraEditor/agent/catalogue/ToolArguments.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace klavora::editor {

struct StrictPathStep {
    std::string key;                   // an object member
    std::optional<std::size_t> index;  // or an array position
};
using StrictPath = std::vector<StrictPathStep>;

// The label followed by ".key" and "[i]" steps: clips_place.entries[2].startFrame.
std::string codingPathLabel(const StrictPath& path, std::string_view label);

// A failure of the record reader, as a JSON decoder reports it.
struct StrictDecodingFailure {
    enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };
    Kind kind = Kind::typeMismatch;
    StrictPath path;          // of the value; of the enclosing object for keyNotFound
    std::string typeName;     // the expected type ("Int", "Double", "String", "Bool", "Array", a record)
    std::string missingKey;   // keyNotFound
    std::string description;  // dataCorrupted
};

class StrictDecodingError : public std::exception {
public:
    explicit StrictDecodingError(StrictDecodingFailure failure) : failure_(std::move(failure)) {}
    const StrictDecodingFailure& failure() const { return failure_; }
    const char* what() const noexcept override { return "The arguments could not be decoded."; }

private:
    StrictDecodingFailure failure_;
};

// The refusal text for a decoding failure under the tool's label.
std::string decodingFailureMessage(const StrictDecodingFailure& failure, std::string_view label);

// The path of the first non-finite number inside the value, or none.
std::optional<std::string> nonFiniteNumberPath(const nlohmann::json& value, const std::string& path);

template <class T>
struct StrictValue;

// One JSON object being read into a record.
class StrictObject {
public:
    StrictObject(const nlohmann::json& object, StrictPath path) : object_(object), path_(std::move(path)) {}

    bool has(const std::string& key) const {
        auto it = object_.find(key);
        return it != object_.end() && !it->is_null();
    }
    const nlohmann::json* raw(const std::string& key) const {
        auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }
    const StrictPath& path() const { return path_; }
    StrictPath childPath(const std::string& key) const {
        StrictPath out = path_;
        out.push_back({key, std::nullopt});
        return out;
    }

    template <class T>
    T required(const std::string& key) const {
        auto it = object_.find(key);
        if (it == object_.end())
            throw StrictDecodingError({StrictDecodingFailure::Kind::keyNotFound, path_, StrictValue<T>::typeName(), key, {}});
        if (it->is_null())
            throw StrictDecodingError(
                {StrictDecodingFailure::Kind::valueNotFound, childPath(key), StrictValue<T>::typeName(), {}, {}});
        return StrictValue<T>::decode(*it, childPath(key));
    }

    // Absent and null both mean not sent.
    template <class T>
    std::optional<T> optional(const std::string& key) const {
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return std::nullopt;
        return StrictValue<T>::decode(*it, childPath(key));
    }

private:
    const nlohmann::json& object_;
    StrictPath path_;
};

namespace strict_detail {
[[noreturn]] void mismatch(const StrictPath& path, const std::string& typeName);
[[noreturn]] void corrupted(const StrictPath& path, const std::string& description);
std::string numberText(const nlohmann::json& value);

template <class T, class = void>
struct HasTypeName : std::false_type {};
template <class T>
struct HasTypeName<T, std::void_t<decltype(T::strictTypeName)>> : std::true_type {};
}  // namespace strict_detail

template <>
struct StrictValue<std::int64_t> {
    static std::string typeName() { return "Int"; }
    static std::int64_t decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_number()) strict_detail::mismatch(path, typeName());
        if (auto whole = toolWholeNumberValue(value)) return *whole;
        strict_detail::corrupted(path, "Parsed JSON number <" + strict_detail::numberText(value) + "> does not fit in Int.");
    }
};

template <>
struct StrictValue<double> {
    static std::string typeName() { return "Double"; }
    static double decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_number()) strict_detail::mismatch(path, typeName());
        return *toolNumberValue(value);
    }
};

template <>
struct StrictValue<bool> {
    static std::string typeName() { return "Bool"; }
    static bool decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_boolean()) strict_detail::mismatch(path, typeName());
        return value.get<bool>();
    }
};

template <>
struct StrictValue<std::string> {
    static std::string typeName() { return "String"; }
    static std::string decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_string()) strict_detail::mismatch(path, typeName());
        return value.get<std::string>();
    }
};

template <class T>
struct StrictValue<std::vector<T>> {
    static std::string typeName() { return "Array<" + StrictValue<T>::typeName() + ">"; }
    static std::vector<T> decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_array()) strict_detail::mismatch(path, typeName());
        std::vector<T> out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i) {
            StrictPath element = path;
            element.push_back({{}, i});
            if (value[i].is_null())
                throw StrictDecodingError(
                    {StrictDecodingFailure::Kind::valueNotFound, element, StrictValue<T>::typeName(), {}, {}});
            out.push_back(StrictValue<T>::decode(value[i], element));
        }
        return out;
    }
};

// A record: anything with a static decode(const StrictObject&).
template <class T>
struct StrictValue {
    static std::string typeName() {
        if constexpr (strict_detail::HasTypeName<T>::value) return T::strictTypeName;
        return "Dictionary<String, Any>";
    }
    static T decode(const nlohmann::json& value, const StrictPath& path) {
        if (!value.is_object()) strict_detail::mismatch(path, typeName());
        return T::decode(StrictObject(value, path));
    }
};

// Before anything else is read: the unknown-key check, the non-finite check and the JSON
// read-back of the map, each refusing as a ToolRefusal under the tool's label.
void checkStrictArguments(const ToolArgs& args, const std::set<std::string>& keys, const std::string& label);

template <class Record>
Record decodeStrictToolArguments(const ToolArgs& args, const std::string& label) {
    checkStrictArguments(args, Record::strictKeys(), label);
    try {
        return StrictValue<Record>::decode(args, {});
    } catch (const StrictDecodingError& error) {
        throw ToolRefusal(decodingFailureMessage(error.failure(), label), RefusalKind::invalidValue);
    } catch (const ToolRefusal&) {
        throw;
    } catch (const std::exception& error) {
        throw ToolRefusal(label + ": " + error.what(), RefusalKind::invalidValue);
    }
}

// For a key whose value is an array, the keys of each object element against the row's keys, under
// "<label or key>[i]"; the first element with an unknown key is refused.
void rejectUnknownRowArguments(std::string_view key, const ToolArgs& args, std::optional<std::string_view> label,
                               const std::set<std::string>& rowKeys);

// The first present value whose magnitude exceeds 100 is refused:
// "<label>.<name> is <value>; it takes -100.0 to 100.0." (no kind).
void checkTransformRange(std::string_view label, const std::vector<std::pair<std::string, std::optional<double>>>& values);

// The shortest decimal that reads back as the number, ".0" after whole numbers, exponent form for
// very large or small magnitudes, "nan", "inf" and "-inf".
std::string numberText(double value);

}  // namespace klavora::editor
