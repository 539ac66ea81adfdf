#include "KlavoraEditor/server/control/EditorControlRecords.h"

#include <gtest/gtest.h>

using namespace klavora::editor;
using nlohmann::json;

TEST(EditorControlRecords, RequestDecoding) {
    auto request = EditorControlRequest::fromJson(
        json::parse(R"({"protocolVersion":1,"requestId":"a","operation":"editor.status","arguments":{},"client":"x"})"));
    ASSERT_TRUE(request);
    auto encoded = request->toJson();
    EXPECT_FALSE(encoded.contains("project"));
    EXPECT_FALSE(encoded.contains("ifRevision"));
    EXPECT_FALSE(encoded.contains("client"));
    for (const char* text : {R"({"protocolVersion":1,"requestId":"a","operation":"x"})",
                             R"({"protocolVersion":1,"requestId":"a","operation":"x","arguments":{"reveal":false}})",
                             R"({"protocolVersion":1,"requestId":"a","operation":"x","arguments":{"n":1}})",
                             R"({"protocolVersion":"1","requestId":"a","operation":"x","arguments":{}})"})
        EXPECT_FALSE(EditorControlRequest::fromJson(json::parse(text))) << text;
}

TEST(EditorControlRecords, ResponseShape) {
    auto ok = EditorControlResponse::success("a", {{"k", "v"}}).toJson();
    EXPECT_FALSE(ok.contains("error"));
    auto failed = EditorControlResponse::failure("a", "No.").toJson();
    EXPECT_EQ(failed["result"], json::object());
    EXPECT_EQ(failed["error"], "No.");
    EXPECT_FALSE(EditorControlResponse::fromJson(json::parse(R"({"protocolVersion":1,"requestId":"a","ok":"true","result":{}})")));
    EXPECT_FALSE(EditorControlResponse::fromJson(json::parse(R"({"protocolVersion":1,"requestId":"a","ok":true,"result":{"x":true}})")));
}
