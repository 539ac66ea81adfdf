#include "platform/desktop/Jpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cmath>

namespace platform::desktop {

std::optional<std::string> encode_jpeg(const Image& image, double quality) {
    if (image.width <= 0 || image.height <= 0) return std::nullopt;
    if (image.rgb.size() != static_cast<std::size_t>(image.width) * image.height * 3) return std::nullopt;
    tjhandle handle = tjInitCompress();
    if (!handle) return std::nullopt;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    int q = std::clamp(static_cast<int>(std::lround(quality * 100.0)), 1, 100);
    int rc = tjCompress2(handle, image.rgb.data(), image.width, image.width * 3, image.height, TJPF_RGB, &out, &size,
                         TJSAMP_420, q, TJFLAG_ACCURATEDCT);
    std::optional<std::string> result;
    if (rc == 0 && out) result = std::string(reinterpret_cast<const char*>(out), size);
    if (out) tjFree(out);
    tjDestroy(handle);
    return result;
}

std::optional<Image> decode_jpeg(const std::string& data) {
    tjhandle handle = tjInitDecompress();
    if (!handle) return std::nullopt;
    int width = 0, height = 0, sub = 0, colorspace = 0;
    auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    std::optional<Image> result;
    if (tjDecompressHeader3(handle, bytes, data.size(), &width, &height, &sub, &colorspace) == 0 && width > 0 &&
        height > 0) {
        Image image;
        image.width = width;
        image.height = height;
        image.rgb.resize(static_cast<std::size_t>(width) * height * 3);
        if (tjDecompress2(handle, bytes, data.size(), image.rgb.data(), width, width * 3, height, TJPF_RGB, 0) == 0)
            result = std::move(image);
    }
    tjDestroy(handle);
    return result;
}

Image scale_image(const Image& image, double scale, int minSide) {
    if (!(scale < 1.0) || image.width <= 0 || image.height <= 0) return image;
    Image out;
    out.width = std::max(minSide, static_cast<int>(std::floor(image.width * scale)));
    out.height = std::max(minSide, static_cast<int>(std::floor(image.height * scale)));
    out.rgb.assign(static_cast<std::size_t>(out.width) * out.height * 3, 0);
    double sx = static_cast<double>(image.width) / out.width;
    double sy = static_cast<double>(image.height) / out.height;
    for (int y = 0; y < out.height; ++y) {
        int y0 = static_cast<int>(y * sy);
        int y1 = std::max(y0 + 1, std::min(image.height, static_cast<int>((y + 1) * sy)));
        for (int x = 0; x < out.width; ++x) {
            int x0 = static_cast<int>(x * sx);
            int x1 = std::max(x0 + 1, std::min(image.width, static_cast<int>((x + 1) * sx)));
            unsigned long sum[3] = {0, 0, 0};
            unsigned long n = 0;
            for (int yy = y0; yy < y1; ++yy)
                for (int xx = x0; xx < x1; ++xx) {
                    const auto* p = &image.rgb[(static_cast<std::size_t>(yy) * image.width + xx) * 3];
                    sum[0] += p[0];
                    sum[1] += p[1];
                    sum[2] += p[2];
                    ++n;
                }
            auto* q = &out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3];
            for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(sum[c] / std::max(1UL, n));
        }
    }
    return out;
}

}  // namespace platform::desktop
