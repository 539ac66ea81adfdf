#pragma once
// 8-bit 4:2:0 YCbCr pictures to BGRA at the same size, giving the bytes swscale gives for its
// bilinear, accurately rounded conversion with full chroma interpolation (what the frame source
// asks it for). swscale runs that path one pixel at a time in plain C, slower than decoding the
// picture; here the same integer steps run over whole rows, and a band of rows at a time.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform::media::ffmpeg {

class Yuv420ToBgra {
public:
    // `coefficients` is swscale's inverse matrix for the picture's colour space (as
    // sws_getCoefficients gives it); `full_range` when the levels run 0 ... 255. None for pictures
    // too small for this path (under 9 pixels either way), which swscale filters differently.
    static std::optional<Yuv420ToBgra> make(int width, int height, const std::array<int, 4>& coefficients,
                                            bool full_range);

    struct Planes {
        const std::uint8_t* data[3];
        int stride[3];
    };
    // Converts output rows [y0, y1) into `out` (row y at out + y * out_stride). Bands of rows can be
    // converted on several threads at once.
    void convert(const Planes& in, std::uint8_t* out, int out_stride, int y0, int y1) const;

    int width() const { return width_; }
    int height() const { return height_; }

private:
    // A resampling filter: output sample i reads `size` input samples from `first[i]` on, with
    // weights `weight[i * size + j]`.
    struct Taps {
        int size = 0;
        std::vector<int> first;
        std::vector<std::int16_t> weight;
    };
    static std::optional<Taps> bilinear_taps(int from, int to, int one, int align);
    // The run of output columns whose filters repeat every two columns (all but a few at the edges).
    void find_run();
    // One chroma row widened to the output's width, at swscale's 15-bit intermediate precision;
    // `sums` holds width_ + 2 values of scratch.
    void widen_chroma(const std::uint8_t* row, std::int16_t* out, std::int32_t* sums) const;

    int width_ = 0;
    int height_ = 0;
    Taps across_;  // chroma columns to output columns
    Taps down_;    // chroma rows to output rows
    int run_begin_ = 0;
    int run_pairs_ = 0;
    int y_offset_ = 0;
    int y_coeff_ = 0;
    int v2r_ = 0;
    int v2g_ = 0;
    int u2g_ = 0;
    int u2b_ = 0;
};

}  // namespace platform::media::ffmpeg
