// The grips a handle shows, registered as the module's bitmap resources while
// it is loaded: a 7 x 7 square, grey with a white upper-left and a dark-grey
// lower-right edge, or red with a white and a dark-red edge when selected.
#include <glaver/server.h>
#include <glaver/shapes.h>

#include <platform/resource.h>

#include <vector>

namespace {

// A packed bitmap of 24-bit rows (bottom row first, padded to 4 bytes).
std::vector<BYTE> HandleDib(COLORREF face, COLORREF light, COLORREF shade)
{
    constexpr int kSide = 7;
    constexpr int kStride = (kSide * 3 + 3) / 4 * 4;
    std::vector<BYTE> dib(40 + static_cast<size_t>(kStride) * kSide, 0);
    auto put32 = [&dib](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            dib[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, kSide);
    put32(8, kSide);
    dib[12] = 1;
    dib[14] = 24;
    for (int y = 0; y < kSide; ++y) {            // y counts from the top
        const size_t row = 40 + static_cast<size_t>(kSide - 1 - y) * kStride;
        for (int x = 0; x < kSide; ++x) {
            const COLORREF c = (x == 0 || y == 0) ? light : (x == kSide - 1 || y == kSide - 1) ? shade : face;
            dib[row + static_cast<size_t>(x) * 3] = GetBValue(c);
            dib[row + static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            dib[row + static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
    }
    return dib;
}

struct HandleBitmapsLifetime {
    HandleBitmapsLifetime()
    {
        const std::vector<BYTE> normal = HandleDib(RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0x80, 0x80));
        const std::vector<BYTE> selected = HandleDib(RGB(0xFF, 0, 0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0, 0));
        platform::RegisterBitmapResource(GlaverInstance(), IDB_VW_HANDLE, normal.data(), normal.size());
        platform::RegisterBitmapResource(GlaverInstance(), IDB_VW_HANDLE_SELECTED, selected.data(), selected.size());
    }
    ~HandleBitmapsLifetime() { platform::UnregisterBitmapResources(GlaverInstance()); }
} g_handleBitmaps;

} // namespace
