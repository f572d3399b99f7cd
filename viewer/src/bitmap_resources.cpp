// The module's bitmap resources, registered while it is loaded: the grips a
// handle shows (7 x 7: grey with a white upper-left and a dark-grey
// lower-right edge, or red with a white and a dark-red edge when selected),
// the pulling indicator (a grey corner tab with a cog, 37 x 47) and the
// scaling alert (an exclamation mark in a circle, 16 x 16), each of the last
// two with its mask (white where the picture shows).
#include <glaver/server.h>
#include <glaver/shapes.h>
#include <glaver/state_overlays.h>

#include <platform/resource.h>

#include <cmath>
#include <functional>
#include <vector>

namespace {

// A packed bitmap of 24-bit rows (bottom row first, padded to 4 bytes) whose
// pixel (x, y), y from the top, is colour(x, y).
std::vector<BYTE> PackedDib(int width, int height, const std::function<COLORREF(int, int)>& colour)
{
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
    std::vector<BYTE> dib(40 + stride * static_cast<size_t>(height), 0);
    auto put32 = [&dib](size_t at, DWORD v) {
        for (int i = 0; i < 4; ++i)
            dib[at + static_cast<size_t>(i)] = static_cast<BYTE>(v >> (8 * i));
    };
    put32(0, 40);
    put32(4, static_cast<DWORD>(width));
    put32(8, static_cast<DWORD>(height));
    dib[12] = 1;
    dib[14] = 24;
    for (int y = 0; y < height; ++y) {
        const size_t row = 40 + static_cast<size_t>(height - 1 - y) * stride;
        for (int x = 0; x < width; ++x) {
            const COLORREF c = colour(x, y);
            dib[row + static_cast<size_t>(x) * 3] = GetBValue(c);
            dib[row + static_cast<size_t>(x) * 3 + 1] = GetGValue(c);
            dib[row + static_cast<size_t>(x) * 3 + 2] = GetRValue(c);
        }
    }
    return dib;
}

std::function<COLORREF(int, int)> Grip(COLORREF face, COLORREF light, COLORREF shade)
{
    return [=](int x, int y) {
        return (x == 0 || y == 0) ? light : (x == 6 || y == 6) ? shade : face;
    };
}

// The pulling tab: rounded at its upper-right corner, a cog in the middle.
bool InTab(int x, int y)
{
    const int r = 10, cx = 36 - r, cy = r;
    return !(x > cx && y < cy && std::hypot(x - cx, y - cy) > r);
}

COLORREF TabPixel(int x, int y)
{
    if (!InTab(x, y))
        return 0;
    const double dx = x - 18, dy = y - 26;
    const double d = std::hypot(dx, dy);
    const double teeth = 7 + 2 * (std::cos(8 * std::atan2(dy, dx)) > 0 ? 1 : 0);
    if (d <= 3)
        return RGB(0x80, 0x80, 0x80); // the hub
    if (d <= teeth)
        return RGB(0x40, 0x40, 0x40); // the cog
    return RGB(0x90, 0x90, 0x90);
}

bool InAlert(int x, int y)
{
    return std::hypot(x - 7.5, y - 7.5) <= 7.5;
}

COLORREF AlertPixel(int x, int y)
{
    if (!InAlert(x, y))
        return 0;
    const bool bar = (x == 7 || x == 8) && y >= 3 && y <= 9;
    const bool dot = (x == 7 || x == 8) && (y == 11 || y == 12);
    return bar || dot ? RGB(0, 0, 0) : RGB(0xFF, 0xCC, 0x00);
}

struct BitmapResourcesLifetime {
    BitmapResourcesLifetime()
    {
        const HINSTANCE module = GlaverInstance();
        auto add = [module](UINT id, const std::vector<BYTE>& dib) {
            platform::RegisterBitmapResource(module, id, dib.data(), dib.size());
        };
        add(IDB_VW_HANDLE, PackedDib(7, 7, Grip(RGB(0xC0, 0xC0, 0xC0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0x80, 0x80))));
        add(IDB_VW_HANDLE_SELECTED, PackedDib(7, 7, Grip(RGB(0xFF, 0, 0), RGB(0xFF, 0xFF, 0xFF), RGB(0x80, 0, 0))));
        add(IDB_VW_PULLING, PackedDib(37, 47, TabPixel));
        add(IDB_VW_PULLING_MASK, PackedDib(37, 47, [](int x, int y) { return InTab(x, y) ? 0xFFFFFFu : 0u; }));
        add(IDB_VW_SCALED, PackedDib(16, 16, AlertPixel));
        add(IDB_VW_SCALED_MASK, PackedDib(16, 16, [](int x, int y) { return InAlert(x, y) ? 0xFFFFFFu : 0u; }));
    }
    ~BitmapResourcesLifetime() { platform::UnregisterBitmapResources(GlaverInstance()); }
} g_bitmapResources;

} // namespace
