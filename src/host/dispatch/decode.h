#pragma once
// Strict decoding of command arguments and argument records from the invoke payload.
//
// Every failure is one message ("invalid type: integer `5`, expected a string", "missing field
// `name`", ...); the first failure ends decoding. A record decodes from a JSON object keyed by
// field or from a JSON array of its fields in declaration order. Records describe their fields
// once through `Record<T>::schema()`; everything else here is shared.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace klavora::dispatch {

// The payload keeps members in the sender's order; a repeated key keeps its last value.
using Json = nlohmann::ordered_json;

// One decoding message, without the "invalid args" wrapper.
class DecodeError : public std::runtime_error {
public:
    explicit DecodeError(const std::string& message) : std::runtime_error(message) {}
};

namespace decode {

// How a given value is named in messages: null, boolean `true`, integer `42`, floating point
// `5.0`, string "x", sequence, map.
std::string unexpected(const Json& value);
[[noreturn]] void invalid_type(const Json& value, std::string_view expected);
[[noreturn]] void invalid_value(const Json& value, std::string_view expected);
std::string invalid_type_message(const Json& value, std::string_view expected);

// Presence classes of a record field.
enum class Presence {
    Required,           // must be there; null is refused (unless the type is any JSON value)
    Optional,           // absent key or null: none; the array form must still hold the element
    OptionalDefaulted,  // as Optional, and the array form may end before it
    Defaulted,          // absent key or a short array: the member's initial value; null is refused
};

struct FieldSchema {
    std::string_view key;
    Presence presence;
    void (*decode)(void* record, const Json& value);
    std::string_view alias = {};  // a second key the object form accepts; both at once is a duplicate
};

inline FieldSchema with_alias(FieldSchema f, std::string_view alias) {
    f.alias = alias;
    return f;
}

struct RecordSchema {
    std::string_view name;
    std::vector<FieldSchema> fields;
};

// Specialised per record type: `static const RecordSchema& schema();`.
template <class T>
struct Record;

template <class T>
concept IsRecord = requires { { Record<T>::schema() } -> std::same_as<const RecordSchema&>; };

// A type with a decoding rule of its own (a string-or-list value, say): `static T decode(const Json&)`
// throwing DecodeError.
template <class T>
concept HasOwnDecoder = requires(const Json& j) { { T::decode(j) } -> std::same_as<T>; };

// The field answering to `key` (its key or alias); `schema.fields.size()` when none does.
std::size_t field_index(const RecordSchema& schema, std::string_view key);

// Decodes into a default-constructed record (whose initial values are the defaults).
void record_into(const RecordSchema& schema, void* record, const Json& value);

template <class T>
struct IntName;
template <> struct IntName<std::int8_t> { static constexpr std::string_view value = "i8"; };
template <> struct IntName<std::int16_t> { static constexpr std::string_view value = "i16"; };
template <> struct IntName<std::int32_t> { static constexpr std::string_view value = "i32"; };
template <> struct IntName<std::int64_t> { static constexpr std::string_view value = "i64"; };
template <> struct IntName<std::uint8_t> { static constexpr std::string_view value = "u8"; };
template <> struct IntName<std::uint16_t> { static constexpr std::string_view value = "u16"; };
template <> struct IntName<std::uint32_t> { static constexpr std::string_view value = "u32"; };
template <> struct IntName<std::uint64_t> { static constexpr std::string_view value = "u64"; };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_vector : std::false_type {};
template <class T>
struct is_vector<std::vector<T>> : std::true_type {};

// Decodes one value of type T. Optional T: null gives none.
template <class T>
T value(const Json& v) {
    if constexpr (is_optional<T>::value) {
        if (v.is_null()) return std::nullopt;
        return value<typename T::value_type>(v);
    } else if constexpr (std::is_same_v<T, Json>) {
        return v;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!v.is_string()) invalid_type(v, "a string");
        return v.get_ref<const std::string&>();
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) invalid_type(v, "a boolean");
        return v.get<bool>();
    } else if constexpr (std::is_same_v<T, double>) {
        if (!v.is_number()) invalid_type(v, "f64");
        return v.get<double>();
    } else if constexpr (std::is_integral_v<T>) {
        constexpr std::string_view name = IntName<T>::value;
        if (v.is_number_unsigned()) {
            auto n = v.get<std::uint64_t>();
            if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) invalid_value(v, name);
            return static_cast<T>(n);
        }
        if (v.is_number_integer()) {
            auto n = v.get<std::int64_t>();
            if constexpr (std::is_signed_v<T>) {
                if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max()) invalid_value(v, name);
            } else {
                if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max()) invalid_value(v, name);
            }
            return static_cast<T>(n);
        }
        invalid_type(v, name);
    } else if constexpr (is_vector<T>::value) {
        if (!v.is_array()) invalid_type(v, "a sequence");
        T out;
        out.reserve(v.size());
        for (const auto& element : v) out.push_back(value<typename T::value_type>(element));
        return out;
    } else if constexpr (HasOwnDecoder<T>) {
        return T::decode(v);
    } else {
        static_assert(IsRecord<T>, "no decoder for this type");
        T out{};
        record_into(Record<T>::schema(), &out, v);
        return out;
    }
}

// A field of record R held in member M.
template <auto Member>
struct MemberTraits;
template <class R, class M, M R::*Member>
struct MemberTraits<Member> {
    using record_type = R;
    using member_type = M;
};

template <auto Member>
FieldSchema field(std::string_view key, Presence presence) {
    using Traits = MemberTraits<Member>;
    return FieldSchema{key, presence,
                     [](void* record, const Json& v) {
                         auto* r = static_cast<typename Traits::record_type*>(record);
                         r->*Member = value<typename Traits::member_type>(v);
                     },
                     {}};
}

// Field declarations by presence class; the member's type must fit the class.
template <auto Member>
FieldSchema req(std::string_view key) {
    static_assert(!is_optional<typename MemberTraits<Member>::member_type>::value);
    return field<Member>(key, Presence::Required);
}
template <auto Member>
FieldSchema opt(std::string_view key) {
    static_assert(is_optional<typename MemberTraits<Member>::member_type>::value);
    return field<Member>(key, Presence::Optional);
}
template <auto Member>
FieldSchema opt_def(std::string_view key) {
    static_assert(is_optional<typename MemberTraits<Member>::member_type>::value);
    return field<Member>(key, Presence::OptionalDefaulted);
}
// The default is the member's initial value.
template <auto Member>
FieldSchema def(std::string_view key) {
    static_assert(!is_optional<typename MemberTraits<Member>::member_type>::value);
    return field<Member>(key, Presence::Defaulted);
}

// Decoding straight from JSON text (the output of outside tools): a known key written twice in
// one object fails with "duplicate field `{key}`", and every message ends with
// " at line {line} column {column}". Malformed text fails with the parser's own message.
namespace text {

class Cursor {
public:
    explicit Cursor(std::string_view text);
    // Skips white space; true when the next character is `c`.
    bool peek(char c);
    // Consumes one whole value and returns it parsed.
    Json value();
    // Array walking: after '[' and before each element; false once ']' has been consumed.
    void open_array();
    bool next_element(bool first);
    void finish();
    [[noreturn]] void fail(const std::string& message) const;

    std::string_view text_;
    std::size_t pos_ = 0;
};

void record(const RecordSchema& schema, void* out, Cursor& c);

template <class T>
T read(Cursor& c) {
    if constexpr (is_vector<T>::value) {
        if (!c.peek('[')) {
            Json v = c.value();
            c.fail(invalid_type_message(v, "a sequence"));
        }
        T out;
        c.open_array();
        for (bool first = true; c.next_element(first); first = false) out.push_back(read<typename T::value_type>(c));
        return out;
    } else if constexpr (IsRecord<T>) {
        T out{};
        record(Record<T>::schema(), &out, c);
        return out;
    } else {
        Json v = c.value();
        try {
            return value<T>(v);
        } catch (const DecodeError& e) {
            c.fail(e.what());
        }
    }
}

}  // namespace text

template <class T>
T from_text(std::string_view json_text) {
    text::Cursor c(json_text);
    T out = text::read<T>(c);
    c.finish();
    return out;
}

}  // namespace decode
}  // namespace klavora::dispatch

// Declares the decoder of a record type; write at global scope, after the type. The matching
// KLAVORA_RECORD_SPEC in a source file lists its fields in declaration order.
#define KLAVORA_DECODE_RECORD(Type)                          \
    template <>                                              \
    struct klavora::dispatch::decode::Record<Type> {         \
        static const ::klavora::dispatch::decode::RecordSchema& schema(); \
    }

#define KLAVORA_RECORD_SPEC(Type, ...)                                                          \
    const ::klavora::dispatch::decode::RecordSchema& klavora::dispatch::decode::Record<Type>::schema() { \
        static const ::klavora::dispatch::decode::RecordSchema s{__VA_ARGS__};                    \
        return s;                                                                               \
    }
