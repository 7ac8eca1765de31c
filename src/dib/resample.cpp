#include "dib/resample.h"

#include <algorithm>
#include <cmath>

namespace davora {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kLanczosLobes = 3;
constexpr size_t kMaxBlock = 0x7FFFFFFF;

// How far one target step reaches in the source: the reduction ratio, never below 1.
double Ratio(int32_t source, int32_t target) { return std::max(1.0, static_cast<double>(source) / target); }

int32_t Stride(Kernel kernel, int32_t source, int32_t target) {
    double ratio = Ratio(source, target);
    double reach = kernel == Kernel::Area ? ratio : 2 * kLanczosLobes * ratio;
    return static_cast<int32_t>(std::min<double>(std::ceil(reach) + 2, source));
}

double Sinc(double x) { return x == 0 ? 1 : std::sin(kPi * x) / (kPi * x); }

// Source sample j's share of target i: the part of j's unit cell that i's cell covers.
double AreaWeight(double start, double end, int32_t j) {
    return std::max(0.0, std::min<double>(j + 1, end) - std::max<double>(j, start));
}

}  // namespace

size_t TapBytes(Kernel kernel, int32_t source, int32_t target) {
    if (source < 1 || target < 1) return 0;
    uint64_t stride = static_cast<uint64_t>(Stride(kernel, source, target));
    uint64_t bytes = static_cast<uint64_t>(target) * (2 * sizeof(int32_t) + stride * sizeof(float));
    return bytes <= kMaxBlock ? static_cast<size_t>(bytes) : 0;
}

Taps FillTaps(Kernel kernel, int32_t source, int32_t target, void *storage) {
    Taps taps;
    taps.stride = Stride(kernel, source, target);
    taps.first = static_cast<int32_t *>(storage);
    taps.count = taps.first + target;
    taps.weights = reinterpret_cast<float *>(taps.count + target);
    const double ratio = static_cast<double>(source) / target;  // source units per target pixel
    const double scale = Ratio(source, target);
    for (int32_t i = 0; i < target; ++i) {
        int32_t first, last;
        if (kernel == Kernel::Area) {
            first = static_cast<int32_t>(std::floor(i * ratio));
            last = std::min(source - 1, static_cast<int32_t>(std::ceil((i + 1) * ratio)) - 1);
        } else {
            double centre = (i + 0.5) * ratio;
            first = std::max(0, static_cast<int32_t>(std::floor(centre - kLanczosLobes * scale)));
            last = std::min(source - 1, static_cast<int32_t>(std::ceil(centre + kLanczosLobes * scale)));
        }
        last = std::min(last, first + taps.stride - 1);
        float *weights = taps.weights + static_cast<size_t>(i) * taps.stride;
        double total = 0;
        for (int32_t j = first; j <= last; ++j) {
            double weight;
            if (kernel == Kernel::Area) {
                weight = AreaWeight(i * ratio, (i + 1) * ratio, j);
            } else {
                double x = (j + 0.5 - (i + 0.5) * ratio) / scale;
                weight = std::abs(x) < kLanczosLobes ? Sinc(x) * Sinc(x / kLanczosLobes) : 0;
            }
            weights[j - first] = static_cast<float>(weight);
            total += weight;
        }
        for (int32_t k = 0; k <= last - first; ++k) weights[k] = static_cast<float>(weights[k] / total);
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
    }
    return taps;
}

void PremultiplyRow(const uint8_t *bgra, int32_t width, float *out) {
    for (int32_t x = 0; x < width; ++x, bgra += 4, out += 4) {
        float alpha = bgra[3];
        for (int c = 0; c < 3; ++c) out[c] = bgra[c] * alpha / 255.0f;
        out[3] = alpha;
    }
}

void Resample(const BgraRows &source, const Taps &horizontal, const Taps &vertical, float *row, FloatImage &across,
              FloatImage &target) {
    for (int32_t y = 0; y < source.height; ++y) {
        PremultiplyRow(source.top + y * source.step, source.width, row);
        const float *in = row;
        float *out = across.pixels + static_cast<size_t>(y) * across.width * 4;
        for (int32_t i = 0; i < across.width; ++i, out += 4) {
            const float *weights = horizontal.weights + static_cast<size_t>(i) * horizontal.stride;
            const float *pixel = in + static_cast<size_t>(horizontal.first[i]) * 4;
            float sum[4] = {0, 0, 0, 0};
            for (int32_t k = 0; k < horizontal.count[i]; ++k, pixel += 4) {
                for (int c = 0; c < 4; ++c) sum[c] += weights[k] * pixel[c];
            }
            std::copy(sum, sum + 4, out);
        }
    }
    const size_t rowFloats = static_cast<size_t>(target.width) * 4;
    for (int32_t i = 0; i < target.height; ++i) {
        float *out = target.pixels + static_cast<size_t>(i) * rowFloats;
        std::fill(out, out + rowFloats, 0.0f);
        const float *weights = vertical.weights + static_cast<size_t>(i) * vertical.stride;
        for (int32_t k = 0; k < vertical.count[i]; ++k) {
            const float *in = across.pixels + static_cast<size_t>(vertical.first[i] + k) * rowFloats;
            for (size_t n = 0; n < rowFloats; ++n) out[n] += weights[k] * in[n];
        }
    }
}

namespace {

uint8_t Byte(float value) { return static_cast<uint8_t>(std::lround(std::clamp(value, 0.0f, 255.0f))); }

}  // namespace

void RowOverWhite(const float *row, int32_t width, uint8_t *out) {
    for (int32_t x = 0; x < width; ++x, row += 4, out += 3) {
        float alpha = std::clamp(row[3], 0.0f, 255.0f);
        // A filter's negative lobes may take a colour past its alpha: no more than opaque.
        for (int c = 0; c < 3; ++c) out[c] = Byte(std::clamp(row[c], 0.0f, alpha) + 255.0f - alpha);
    }
}

void RowStraightAlpha(const float *row, int32_t width, uint8_t *out) {
    for (int32_t x = 0; x < width; ++x, row += 4, out += 4) {
        float alpha = std::clamp(row[3], 0.0f, 255.0f);
        uint8_t alphaByte = Byte(alpha);
        for (int c = 0; c < 3; ++c)
            out[c] = alphaByte == 0 ? 0 : Byte(std::clamp(row[c], 0.0f, alpha) * 255.0f / alpha);
        out[3] = alphaByte;
    }
}

}  // namespace davora
