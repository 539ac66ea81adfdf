#include "KlavoraEditor/core/foundation/CanonicalJsonWriter.h"
#include "KlavoraEditor/core/model/DecodingError.h"
#include "KlavoraEditor/core/model/tests/ClipSamples.h"
#include "KlavoraEditor/persistence/package/ClipJsonWriter.h"
#include "KlavoraEditor/persistence/package/tests/ProjectSamples.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

using namespace klavora::editor;
using nlohmann::json;

namespace {

Clip everyField() {
    Clip clip = packagetest::sampleClip("every/field", 12, 40);
    fillEveryField(clip);
    clip.transform = Transform{0.1, -0.0, 1e-7, 4.5e20, -45, true, false};
    clip.textContent = "W\xc3\xb6rds \"quoted\" a/b\n\t\x01";
    return clip;
}

std::string direct(const Clip& clip) {
    std::string out;
    ClipJsonWriter::append(out, clip);
    return out;
}

}  // namespace

// The direct writer must give exactly the bytes of the canonical writer over the clip's JSON value.
TEST(ClipJsonWriter, SameBytesAsTheCanonicalWriterOfTheJsonValue) {
    std::vector<Clip> clips{Clip{}, packagetest::sampleClip("plain", 0, 30), everyField()};
    Clip onlySome = packagetest::sampleClip("some", -5, 1, MediaKind::text);
    onlySome.volumeTrack = ScalarSeries{};
    onlySome.textContent = "";
    onlySome.speed = 0.3333333333333333;
    onlySome.startFrame = std::numeric_limits<std::int64_t>::min();
    clips.push_back(onlySome);
    for (const auto& clip : clips) {
        SCOPED_TRACE(clip.id);
        EXPECT_EQ(direct(clip), CanonicalJsonWriter::write(json(clip)));
    }
    // Appending keeps what the text already holds.
    std::string out = "[";
    ClipJsonWriter::append(out, clips[1]);
    EXPECT_EQ(out, "[" + CanonicalJsonWriter::write(json(clips[1])));
}

TEST(ClipJsonWriter, RefusesWhatTheJsonValueRefuses) {
    struct Case {
        const char* name;
        void (*spoil)(Clip&);
        bool utf8;
    };
    const Case cases[] = {
        {"opacity", [](Clip& c) { c.opacity = std::nan(""); }, false},
        {"rotation", [](Clip& c) { c.transform.rotation = INFINITY; }, false},
        {"crop", [](Clip& c) { c.crop.left = -INFINITY; }, false},
        {"pan", [](Clip& c) { c.audioPan = std::nan(""); }, false},
        {"keyframe", [](Clip& c) { c.opacityTrack = ScalarSeries{{{0, std::nan(""), Interpolation::linear}}}; }, false},
        {"text", [](Clip& c) { c.mediaRef = "\xff"; }, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Clip clip = packagetest::sampleClip("bad", 0, 10);
        c.spoil(clip);
        if (c.utf8)
            EXPECT_THROW(direct(clip), JsonEncodingError);
        else
            EXPECT_THROW(direct(clip), EncodingError);
    }
}
