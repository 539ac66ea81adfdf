#pragma once
// The arguments a context menu item carries, captured when the menu is built, and their strict
// reading when the item is picked: a value of another kind reads as none, so an action whose
// payload does not have the expected form does nothing.

#include <QVariant>
#include <QVariantMap>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class QAction;

namespace klavora::editor::timelinemenu {

// The picked item's payload; nothing when the sender is not a menu item.
QVariant payloadOf(const QAction* sender);

QVariant integerPayload(int64_t value);
QVariant stringPayload(const std::string& value);
QVariant stringsPayload(const std::vector<std::string>& values);

// Whole numbers only (no booleans, no fractions, no text).
std::optional<int64_t> readInteger(const QVariant& value);
std::optional<std::string> readString(const QVariant& value);
std::optional<std::vector<std::string>> readStrings(const QVariant& value);
std::optional<QVariantMap> readDictionary(const QVariant& value);

// A required key of a dictionary payload, read with its expected type.
std::optional<int64_t> integerAt(const QVariantMap& map, const char* key);
std::optional<std::string> stringAt(const QVariantMap& map, const char* key);
std::optional<std::vector<std::string>> stringsAt(const QVariantMap& map, const char* key);
// Any number but a boolean.
std::optional<double> doubleAt(const QVariantMap& map, const char* key);
std::optional<bool> boolAt(const QVariantMap& map, const char* key);

// The "clipId" and "frame" of a dictionary payload, both required.
struct ClipFrame {
    std::string clipId;
    int64_t frame = 0;
};
std::optional<ClipFrame> readClipFrame(const QVariant& value);

}  // namespace klavora::editor::timelinemenu
