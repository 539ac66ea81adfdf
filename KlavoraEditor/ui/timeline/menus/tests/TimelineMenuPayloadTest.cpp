// Reading item payloads strictly: the expected kind or nothing.
#include "KlavoraEditor/ui/timeline/menus/TimelineMenuPayload.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace klavora::editor::timelinemenu {
namespace {

TEST(TimelineMenuPayload, ValuesReadBackOnlyAsTheirOwnKind) {
    EXPECT_EQ(readInteger(integerPayload(-7)), -7);
    EXPECT_EQ(readInteger(QVariant(3)), 3);
    for (const QVariant& other : {QVariant(true), QVariant(2.0), QVariant(QString("2")), QVariant(),
                                  QVariant(qulonglong(1) << 63)})
        EXPECT_FALSE(readInteger(other)) << other.typeName();

    EXPECT_EQ(readString(stringPayload("clip")), std::optional<std::string>("clip"));
    EXPECT_FALSE(readString(QVariant(5)));
    EXPECT_EQ(readStrings(stringsPayload({"a", "b"})), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(readStrings(QVariantList{QString("a")}), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(readStrings(QVariantList{QString("a"), 1}));
    EXPECT_FALSE(readStrings(stringPayload("a")));
    EXPECT_FALSE(readDictionary(QVariantList{}));
}

TEST(TimelineMenuPayload, DictionaryKeysAreRequiredWithTheirType) {
    const QVariantMap map{{"frame", integerPayload(12)}, {"speed", 0.5}, {"whole", integerPayload(2)},
                          {"left", true}, {"ids", stringsPayload({"x"})}, {"name", QString("n")}};
    EXPECT_EQ(integerAt(map, "frame"), 12);
    EXPECT_FALSE(integerAt(map, "speed"));
    EXPECT_FALSE(integerAt(map, "missing"));
    EXPECT_EQ(doubleAt(map, "speed"), 0.5);
    EXPECT_EQ(doubleAt(map, "whole"), 2.0);
    EXPECT_FALSE(doubleAt(map, "left"));
    EXPECT_EQ(boolAt(map, "left"), true);
    EXPECT_FALSE(boolAt(map, "whole"));
    EXPECT_EQ(stringsAt(map, "ids"), (std::vector<std::string>{"x"}));
    EXPECT_EQ(stringAt(map, "name"), std::optional<std::string>("n"));
    EXPECT_FALSE(stringAt(map, "frame"));
}

}  // namespace
}  // namespace klavora::editor::timelinemenu
