#include "src/desktop/dictation/pcm.h"

#include "src/base/error/error.h"

#include <gtest/gtest.h>

#include <cmath>

namespace klavora::dictation {
namespace {

std::vector<std::int16_t> samples_of(const std::string& bytes) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<std::uint8_t>(bytes[i]) | (static_cast<std::uint8_t>(bytes[i + 1]) << 8)));
    return out;
}

TEST(DictationPcm, EveryFormatConvertsToTheUnitRange) {
    const std::int8_t i8 = -128;
    const std::int16_t i16 = 16384;
    const std::int32_t i24 = -4194304, i32 = 1 << 30;
    const std::int64_t i64 = INT64_MIN;
    const std::uint8_t u8 = 128;
    const std::uint16_t u16 = 0;
    const std::uint32_t u24 = 8388608 + 4194304, u32 = 0xC0000000u;
    const std::uint64_t u64 = 0;
    const float f32 = 0.25f;
    const double f64 = -0.75;
    EXPECT_EQ(pcm_sample_to_f32(&i8, 0, SampleFormat::I8), -1.0f);
    EXPECT_EQ(pcm_sample_to_f32(&i16, 0, SampleFormat::I16), 0.5f);
    EXPECT_EQ(pcm_sample_to_f32(&i24, 0, SampleFormat::I24), -0.5f);
    EXPECT_EQ(pcm_sample_to_f32(&i32, 0, SampleFormat::I32), 0.5f);
    EXPECT_EQ(pcm_sample_to_f32(&i64, 0, SampleFormat::I64), -1.0f);
    EXPECT_EQ(pcm_sample_to_f32(&u8, 0, SampleFormat::U8), 0.0f);
    EXPECT_EQ(pcm_sample_to_f32(&u16, 0, SampleFormat::U16), -1.0f);
    EXPECT_EQ(pcm_sample_to_f32(&u24, 0, SampleFormat::U24), 0.5f);
    EXPECT_EQ(pcm_sample_to_f32(&u32, 0, SampleFormat::U32), 0.5f);
    EXPECT_EQ(pcm_sample_to_f32(&u64, 0, SampleFormat::U64), -1.0f);
    EXPECT_EQ(pcm_sample_to_f32(&f32, 0, SampleFormat::F32), 0.25f);
    EXPECT_EQ(pcm_sample_to_f32(&f64, 0, SampleFormat::F64), -0.75f);

    const std::vector<float> stereo{0.5f, 0.25f, -1.0f, 0.0f, 0.75f};
    EXPECT_EQ(downmix(stereo.data(), stereo.size(), SampleFormat::F32, 2), (std::vector<float>{0.375f, -0.5f, 0.75f}));
    EXPECT_EQ(downmix(stereo.data(), 2, SampleFormat::F32, 0), (std::vector<float>{0.5f, 0.25f}));
}

TEST(DictationPcm, TheEncoderFiltersResamplesAndPacksFrames) {
    EXPECT_THROW(NativePcmEncoder(0), AppError);

    // At 16 kHz every sample comes out at once; a constant stays constant through the filter.
    NativePcmEncoder same(16000);
    for (int i = 0; i < 700; ++i) same.push(0.5f);
    auto frames = same.resample();
    ASSERT_EQ(frames.size(), 1u);
    ASSERT_EQ(frames[0].size(), kFrameBytes);
    EXPECT_EQ(samples_of(frames[0]).front(), 16384);  // 16383.5 rounds away from zero
    auto rest = same.flush();
    ASSERT_TRUE(rest);
    EXPECT_EQ(rest->size(), 60u * 2);

    // Extremes and clamping; the first sample passes the filter unchanged.
    for (auto [in, out] : {std::pair{-1.0f, -32768}, {1.0f, 32767}, {3.0f, 32767}, {-7.0f, -32768}}) {
        NativePcmEncoder e(16000);
        e.push(in);
        EXPECT_EQ(samples_of(*e.flush()), std::vector<std::int16_t>{static_cast<std::int16_t>(out)}) << in;
    }

    // At 48 kHz every third filtered sample is taken, and frames continue across calls.
    NativePcmEncoder fast(48000);
    std::vector<std::int16_t> out;
    for (int call = 0; call < 4; ++call) {
        for (int i = 0; i < 600; ++i) fast.push(0.25f);
        for (auto& f : fast.resample()) {
            auto s = samples_of(f);
            out.insert(out.end(), s.begin(), s.end());
        }
    }
    auto tail = fast.flush();
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->size() % 2, 0u);
    EXPECT_EQ(out.size() + tail->size() / 2, 800u);
    EXPECT_EQ(out.front(), 8192);
    EXPECT_FALSE(NativePcmEncoder(8000).flush());
}

}  // namespace
}  // namespace klavora::dictation
