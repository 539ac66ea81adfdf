#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QAction>
#include <QStringList>

#include <limits>

namespace klavora::editor::timelinemenu {

namespace {

bool isWholeNumberType(int type) {
    switch (type) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

}  // namespace

QVariant payloadOf(const QAction* sender) { return sender ? sender->data() : QVariant(); }

QVariant integerPayload(int64_t value) { return QVariant::fromValue<qlonglong>(value); }

QVariant stringPayload(const std::string& value) { return QString::fromStdString(value); }

QVariant stringsPayload(const std::vector<std::string>& values) {
    QStringList list;
    for (const std::string& value : values) list.append(QString::fromStdString(value));
    return list;
}

std::optional<int64_t> readInteger(const QVariant& value) {
    const int type = value.typeId();
    if (!isWholeNumberType(type)) return std::nullopt;
    if (type == QMetaType::ULongLong || type == QMetaType::ULong) {
        const qulonglong unsignedValue = value.toULongLong();
        if (unsignedValue > static_cast<qulonglong>(std::numeric_limits<int64_t>::max())) return std::nullopt;
        return static_cast<int64_t>(unsignedValue);
    }
    return value.toLongLong();
}

std::optional<std::string> readString(const QVariant& value) {
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    return value.toString().toStdString();
}

std::optional<std::vector<std::string>> readStrings(const QVariant& value) {
    std::vector<std::string> strings;
    if (value.typeId() == QMetaType::QStringList) {
        for (const QString& text : value.toStringList()) strings.push_back(text.toStdString());
        return strings;
    }
    if (value.typeId() != QMetaType::QVariantList) return std::nullopt;
    for (const QVariant& element : value.toList()) {
        auto text = readString(element);
        if (!text) return std::nullopt;
        strings.push_back(std::move(*text));
    }
    return strings;
}

std::optional<QVariantMap> readDictionary(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
}

std::optional<int64_t> integerAt(const QVariantMap& map, const char* key) {
    auto found = map.constFind(QString::fromLatin1(key));
    return found == map.constEnd() ? std::nullopt : readInteger(*found);
}

std::optional<std::string> stringAt(const QVariantMap& map, const char* key) {
    auto found = map.constFind(QString::fromLatin1(key));
    return found == map.constEnd() ? std::nullopt : readString(*found);
}

std::optional<std::vector<std::string>> stringsAt(const QVariantMap& map, const char* key) {
    auto found = map.constFind(QString::fromLatin1(key));
    return found == map.constEnd() ? std::nullopt : readStrings(*found);
}

std::optional<double> doubleAt(const QVariantMap& map, const char* key) {
    auto found = map.constFind(QString::fromLatin1(key));
    if (found == map.constEnd()) return std::nullopt;
    const int type = found->typeId();
    if (type == QMetaType::Double || type == QMetaType::Float) return found->toDouble();
    if (auto whole = readInteger(*found)) return static_cast<double>(*whole);
    return std::nullopt;
}

std::optional<bool> boolAt(const QVariantMap& map, const char* key) {
    auto found = map.constFind(QString::fromLatin1(key));
    if (found == map.constEnd() || found->typeId() != QMetaType::Bool) return std::nullopt;
    return found->toBool();
}

std::optional<ClipFrame> readClipFrame(const QVariant& value) {
    auto map = readDictionary(value);
    if (!map) return std::nullopt;
    auto clipId = stringAt(*map, "clipId");
    auto frame = integerAt(*map, "frame");
    if (!clipId || !frame) return std::nullopt;
    return ClipFrame{std::move(*clipId), *frame};
}

}  // namespace klavora::editor::timelinemenu
