#include "platform/media/ffmpeg/yuv420_to_bgra.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace platform::media::ffmpeg {

namespace {

// Integer division rounding halves away from zero.
std::int64_t rounded_div(std::int64_t a, std::int64_t b) { return (a >= 0 ? a + (b >> 1) : a - (b >> 1)) / b; }

// A matrix entry as the converter's 16-bit fixed-point coefficient.
int to_coefficient(std::int64_t value) {
    const int r = static_cast<int>((value + (1 << 15)) >> 16);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(r < -0x7FFF ? 0x8000 : r > 0x7FFF ? 0x7FFF : r));
}

}  // namespace

// The bilinear filter swscale builds for an upscale from `from` to `to` samples sitting at pixel
// centres: three taps per output sample, near-zero leading taps dropped, the size padded to a
// multiple of `align`, taps beyond either edge folded onto the edge sample, and the weights rounded
// to sum to `one` with the rounding error carried from tap to tap.
std::optional<Yuv420ToBgra::Taps> Yuv420ToBgra::bilinear_taps(int from, int to, int one, int align) {
    if (from < 5 || to < from) return std::nullopt;
    constexpr int kSize = 3;
    const std::int64_t unit = std::int64_t{1} << 54;
    const std::int64_t step = ((std::int64_t{from} << 16) + (to >> 1)) / to;
    std::vector<std::int64_t> raw(static_cast<std::size_t>(to) * kSize);
    std::vector<int> first(static_cast<std::size_t>(to));
    std::int64_t position = step - 0x10000;  // both grids' first sample at its pixel's centre
    for (int i = 0; i < to; ++i, position += 2 * step) {
        std::int64_t at = (position - (kSize - 2) * (std::int64_t{1} << 16)) / (1 << 17);
        first[static_cast<std::size_t>(i)] = static_cast<int>(at);
        for (int j = 0; j < kSize; ++j, ++at) {
            const std::int64_t distance = std::llabs(at * (std::int64_t{1} << 17) - position) << 13;
            const std::int64_t weight = std::max<std::int64_t>((std::int64_t{1} << 30) - distance, 0);
            raw[static_cast<std::size_t>(i) * kSize + j] = weight * (unit >> 30);
        }
    }
    // Drop leading taps that weigh (almost) nothing, and find how many taps the widest sample needs.
    const double cutoff = 0.002 * static_cast<double>(unit);
    int needed = 0;
    for (int i = to - 1; i >= 0; --i) {
        std::int64_t* w = raw.data() + static_cast<std::size_t>(i) * kSize;
        int& start = first[static_cast<std::size_t>(i)];
        std::int64_t dropped = 0;
        for (int j = 0; j < kSize; ++j) {
            dropped += std::llabs(w[0]);
            if (static_cast<double>(dropped) > cutoff) break;
            if (i < to - 1 && start >= first[static_cast<std::size_t>(i) + 1]) break;
            for (int k = 1; k < kSize; ++k) w[k - 1] = w[k];
            w[kSize - 1] = 0;
            ++start;
        }
        int size = kSize;
        std::int64_t trailing = 0;
        for (int j = kSize - 1; j > 0; --j) {
            trailing += std::llabs(w[j]);
            if (static_cast<double>(trailing) > cutoff) break;
            --size;
        }
        needed = std::max(needed, size);
    }
    if (needed == 1 && align == 2) align = 1;
    Taps taps;
    taps.size = (needed + align - 1) & ~(align - 1);
    const int size = taps.size;
    std::vector<std::int64_t> w(static_cast<std::size_t>(size));
    taps.first = std::move(first);
    taps.weight.resize(static_cast<std::size_t>(to) * static_cast<std::size_t>(size));
    for (int i = 0; i < to; ++i) {
        int& start = taps.first[static_cast<std::size_t>(i)];
        for (int j = 0; j < size; ++j) w[static_cast<std::size_t>(j)] = j < kSize ? raw[static_cast<std::size_t>(i) * kSize + j] : 0;
        if (start < 0) {
            for (int j = 1; j < size; ++j) {
                const int left = std::max(j + start, 0);
                w[static_cast<std::size_t>(left)] += w[static_cast<std::size_t>(j)];
                w[static_cast<std::size_t>(j)] = 0;
            }
            start = 0;
        }
        if (start + size > from) {
            const int shift = start + std::min(size - from, 0);
            std::int64_t beyond = 0;
            for (int j = size - 1; j >= 0; --j)
                if (start + j >= from) {
                    beyond += w[static_cast<std::size_t>(j)];
                    w[static_cast<std::size_t>(j)] = 0;
                }
            for (int j = size - 1; j >= 0; --j)
                w[static_cast<std::size_t>(j)] = j < shift ? 0 : w[static_cast<std::size_t>(j - shift)];
            start -= shift;
            w[static_cast<std::size_t>(from - 1 - start)] += beyond;
        }
        if (start < 0 || start >= from) return std::nullopt;
        std::int64_t sum = 0;
        for (const std::int64_t v : w) sum += v;
        sum = (sum + one / 2) / one;
        if (sum == 0) return std::nullopt;
        std::int64_t error = 0;
        for (int j = 0; j < size; ++j) {
            const std::int64_t v = w[static_cast<std::size_t>(j)] + error;
            const std::int64_t rounded = rounded_div(v, sum);
            taps.weight[static_cast<std::size_t>(i) * size + j] = static_cast<std::int16_t>(rounded);
            error = v - rounded * sum;
        }
    }
    return taps;
}

std::optional<Yuv420ToBgra> Yuv420ToBgra::make(int width, int height, const std::array<int, 4>& coefficients,
                                               bool full_range) {
    if (width < 9 || height < 9 || width > (1 << 16) || height > (1 << 16)) return std::nullopt;
    Yuv420ToBgra converter;
    converter.width_ = width;
    converter.height_ = height;
    auto across = bilinear_taps((width + 1) / 2, width, 1 << 14, 4);
    auto down = bilinear_taps((height + 1) / 2, height, 1 << 12, 2);
    if (!across || !down || down->size != 2) return std::nullopt;
    converter.across_ = std::move(*across);
    converter.down_ = std::move(*down);
    converter.find_run();
    // The inverse matrix at unit contrast and saturation, scaled for limited or full range.
    std::int64_t crv = coefficients[0], cbu = coefficients[1], cgu = -coefficients[2], cgv = -coefficients[3];
    std::int64_t cy = 1 << 16, oy = 0;
    if (!full_range) {
        cy = (cy * 255) / 219;
        oy = 16 << 16;
    } else {
        crv = (crv * 224) / 255;
        cbu = (cbu * 224) / 255;
        cgu = (cgu * 224) / 255;
        cgv = (cgv * 224) / 255;
    }
    converter.y_coeff_ = to_coefficient(cy * (1 << 13));
    converter.y_offset_ = to_coefficient(oy * (1 << 9));
    converter.v2r_ = to_coefficient(crv * (1 << 13));
    converter.v2g_ = to_coefficient(cgv * (1 << 13));
    converter.u2g_ = to_coefficient(cgu * (1 << 13));
    converter.u2b_ = to_coefficient(cbu * (1 << 13));
    return converter;
}

void Yuv420ToBgra::find_run() {
    // Output columns x and x + 2 share their weights and read one chroma column apart, from the
    // first columns on until the right edge's filters begin.
    const int size = across_.size;
    auto same_as_two_before = [&](int x) {
        const auto i = static_cast<std::size_t>(x);
        return across_.first[i] == across_.first[i - 2] + 1 &&
               std::equal(across_.weight.begin() + static_cast<std::ptrdiff_t>(i) * size,
                          across_.weight.begin() + static_cast<std::ptrdiff_t>(i + 1) * size,
                          across_.weight.begin() + static_cast<std::ptrdiff_t>(i - 2) * size);
    };
    int begin = 0;
    while (begin + 3 < width_ && !(same_as_two_before(begin + 2) && same_as_two_before(begin + 3))) ++begin;
    int end = begin + 2;
    while (end + 1 < width_ && same_as_two_before(end) && same_as_two_before(end + 1)) end += 2;
    run_begin_ = begin;
    run_pairs_ = (end - begin) / 2;
}

// With AVX2 where the processor has it: the row loops need 32-bit multiplies and clamps.
__attribute__((target_clones("avx2", "default"))) void Yuv420ToBgra::widen_chroma(const std::uint8_t* row, std::int16_t* out, std::int32_t* sums) const {
    const int size = across_.size;
    auto one = [&](int x) {
        const std::uint8_t* s = row + across_.first[static_cast<std::size_t>(x)];
        const std::int16_t* w = across_.weight.data() + static_cast<std::size_t>(x) * size;
        int sum = 0;
        for (int j = 0; j < size; ++j)
            if (w[j] != 0) sum += s[j] * w[j];  // a tap weighing nothing may lie past the row's end
        out[x] = static_cast<std::int16_t>(std::min(sum >> 7, (1 << 15) - 1));
    };
    const int run_end = run_begin_ + 2 * run_pairs_;
    for (int x = 0; x < run_begin_; ++x) one(x);
    // The run: the even and the odd columns are each a plain convolution of the chroma row.
    const auto pairs = static_cast<std::size_t>(run_pairs_);
    for (int parity = 0; parity < 2; ++parity) {
        const int x0 = run_begin_ + parity;
        const std::uint8_t* s = row + across_.first[static_cast<std::size_t>(x0)];
        const std::int16_t* w = across_.weight.data() + static_cast<std::size_t>(x0) * size;
        std::int32_t* acc = sums + parity * pairs;
        for (std::size_t k = 0; k < pairs; ++k) acc[k] = 0;
        for (int j = 0; j < size; ++j) {
            const std::int32_t weight = w[j];
            if (weight == 0) continue;
            for (std::size_t k = 0; k < pairs; ++k) acc[k] += s[k + static_cast<std::size_t>(j)] * weight;
        }
    }
    std::int16_t* o = out + run_begin_;
    for (std::size_t k = 0; k < pairs; ++k) {
        o[2 * k] = static_cast<std::int16_t>(std::min(sums[k] >> 7, (1 << 15) - 1));
        o[2 * k + 1] = static_cast<std::int16_t>(std::min(sums[pairs + k] >> 7, (1 << 15) - 1));
    }
    for (int x = run_end; x < width_; ++x) one(x);
}

namespace {

// The last two chroma rows a band widened, per plane.
class WideRows {
public:
    WideRows(std::size_t width) : storage_(width * 2) {}
    template <typename Widen>
    const std::int16_t* row(int index, Widen&& widen) {
        for (int i = 0; i < 2; ++i)
            if (rows_[i] == index) return slot(i);
        const int i = next_;
        next_ = 1 - next_;
        rows_[i] = index;
        widen(index, slot(i));
        return slot(i);
    }

private:
    std::int16_t* slot(int i) { return storage_.data() + static_cast<std::size_t>(i) * (storage_.size() / 2); }
    std::vector<std::int16_t> storage_;
    int rows_[2] = {INT_MIN, INT_MIN};
    int next_ = 0;
};

std::uint32_t clip_channel(std::uint32_t value) {
    const auto v = static_cast<std::int32_t>(value);
    return static_cast<std::uint32_t>(std::min(std::max(v, 0), (1 << 30) - 1)) >> 22;
}

}  // namespace

__attribute__((target_clones("avx2", "default"))) void Yuv420ToBgra::convert(const Planes& in, std::uint8_t* out, int out_stride, int y0, int y1) const {
    y0 = std::max(y0, 0);
    y1 = std::min(y1, height_);
    if (y0 >= y1) return;
    const auto width = static_cast<std::size_t>(width_);
    WideRows us(width), vs(width);
    std::vector<std::int32_t> u(width), v(width), sums(width + 2);
    auto widen = [this, &sums](const std::uint8_t* plane, int stride) {
        return [this, plane, stride, &sums](int index, std::int16_t* into) {
            widen_chroma(plane + static_cast<std::ptrdiff_t>(index) * stride, into, sums.data());
        };
    };
    const std::uint32_t y_offset = static_cast<std::uint32_t>(y_offset_), y_coeff = static_cast<std::uint32_t>(y_coeff_);
    const std::uint32_t v2r = static_cast<std::uint32_t>(v2r_), v2g = static_cast<std::uint32_t>(v2g_);
    const std::uint32_t u2g = static_cast<std::uint32_t>(u2g_), u2b = static_cast<std::uint32_t>(u2b_);
    for (int y = y0; y < y1; ++y) {
        const int top = down_.first[static_cast<std::size_t>(y)];
        const int w0 = down_.weight[static_cast<std::size_t>(y) * 2];
        const int w1 = down_.weight[static_cast<std::size_t>(y) * 2 + 1];
        // The pair test reads the weights as unsigned 16-bit values, as swscale's row loop does.
        const unsigned pair0 = static_cast<std::uint16_t>(w0), pair1 = static_cast<std::uint16_t>(w1);
        const bool pair = pair0 + pair1 == 4096 && pair1 <= 4096;
        const std::int16_t* u0 = us.row(top, widen(in.data[1], in.stride[1]));
        const std::int16_t* u1 = us.row(top + 1, widen(in.data[1], in.stride[1]));
        const std::int16_t* v0 = vs.row(top, widen(in.data[2], in.stride[2]));
        const std::int16_t* v1 = vs.row(top + 1, widen(in.data[2], in.stride[2]));
        // Chroma at the scale of luma << 9, centred on zero. Two weights summing to one are taken as
        // "the upper row" below a half and "the mean of both" from a half on; other pairs weigh.
        if (pair && pair1 < 2048) {
            for (std::size_t x = 0; x < width; ++x) {
                u[x] = (u0[x] - (128 << 7)) * 4;
                v[x] = (v0[x] - (128 << 7)) * 4;
            }
        } else if (pair) {
            for (std::size_t x = 0; x < width; ++x) {
                u[x] = (u0[x] + u1[x] - (128 << 8)) * 2;
                v[x] = (v0[x] + v1[x] - (128 << 8)) * 2;
            }
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                u[x] = ((1 << 9) - (128 << 19) + u0[x] * w0 + u1[x] * w1) >> 10;
                v[x] = ((1 << 9) - (128 << 19) + v0[x] * w0 + v1[x] * w1) >> 10;
            }
        }
        const std::uint8_t* luma = in.data[0] + static_cast<std::ptrdiff_t>(y) * in.stride[0];
        std::uint8_t* d = out + static_cast<std::ptrdiff_t>(y) * out_stride;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t l = ((static_cast<std::uint32_t>(luma[x]) << 9) - y_offset) * y_coeff + (1u << 21);
            const auto cu = static_cast<std::uint32_t>(u[x]);
            const auto cv = static_cast<std::uint32_t>(v[x]);
            const std::uint32_t pixel = clip_channel(l + cu * u2b) | clip_channel(l + cv * v2g + cu * u2g) << 8 |
                                        clip_channel(l + cv * v2r) << 16 | 0xFF000000u;
            std::memcpy(d + x * 4, &pixel, 4);
        }
    }
}

}  // namespace platform::media::ffmpeg
