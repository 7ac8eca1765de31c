#include "dib/orientation.h"

namespace davora {

bool SwapsSides(int32_t orientation) { return orientation >= 5 && orientation <= 8; }

PixelPlace StoredPlace(int32_t orientation, int32_t width, int32_t height, int32_t x, int32_t y) {
    const int32_t right = width - 1, bottom = height - 1;
    switch (orientation) {
    case 2: return {right - x, y};
    case 3: return {right - x, bottom - y};
    case 4: return {x, bottom - y};
    case 5: return {y, x};
    case 6: return {y, bottom - x};
    case 7: return {right - y, bottom - x};
    case 8: return {right - y, x};
    default: return {x, y};
    }
}

}  // namespace davora
