// The colour-model conversions of the colour controls.
#include "wickel/colour_models.h"

#include <kestral/tolerant_number.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstring>

// Converts colours between packed COLORREF or pixel values, HSV fractions, CMYK fractions and the
// 0..1 channels of qbILColor, keeping no state between calls. Both HSV-to-RGB functions share
// Sector and differ in arithmetic precision and byte order. Two ways of reaching a byte are in
// use: Sector rounds through KQColourRound, while KQColourByte cuts the fraction off, so the same
// fraction may give values one apart.
int KQColourRound(double value)
{
    // Adding 1.5 x 2^52 leaves the rounded integer in the low bits of the sum.
    const double shifted = value + 6755399441055744.0;
    // The low 32 bits hold the integer in two's complement, so negative values survive. In the
    // default rounding mode ties go to even: 2.5 gives 2 and 3.5 gives 4.
    std::uint64_t bits = 0;
    std::memcpy(&bits, &shifted, sizeof bits);
    return static_cast<int>(static_cast<std::uint32_t>(bits));
}

KQHSV& RgbToHsv(KQHSV& out, COLORREF colour)
{
    const float r = GetRValue(colour);
    const float g = GetGValue(colour);
    const float b = GetBValue(colour);
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    out.value = max / 255.0f;
    // Black would divide by a zero maximum, and a grey by a zero d further down; both report hue
    // 0.
    if (max == 0) {
        out.hue = 0;
        out.saturation = 0;
        return out;
    }
    const float d = max - min;
    out.saturation = d / max;
    if (out.saturation == 0) {
        out.hue = 0;
        return out;
    }
    const float rc = (max - r) / d;
    const float gc = (max - g) / d;
    const float bc = (max - b) / d;
    float h = 0;
    if (r == max)
        h = bc - gc;
    else if (g == max)
        h = 2 + rc - bc;
    else
        h = 4 + gc - rc;
    h /= 6.0f;
    // Hues between magenta and red come out negative and are wrapped: RGB(255, 0, 128) gives about
    // -0.084, hence 0.916.
    if (h < 0)
        h += 1.0f;
    out.hue = h;
    return out;
}

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

// The sector formulas; false for a sector outside 0..6.
template <typename Real>
bool Sector(Real hue, Real saturation, Real value, Rgb& out)
{
    const Real h6 = static_cast<Real>(hue * 6);
    // Below zero the sector is negative, which the unsigned test refuses.
    const int i = static_cast<int>(std::floor(h6));
    // Sector 6 is let through because hue 1.0 gives exactly 6, which is the same red as hue 0.
    if (static_cast<unsigned>(i) > 6)
        return false;
    // With hue 0.25 and full saturation and value, h6 is 1.5, so i = 1, f = 0.5 and q = 127.5. The
    // result is red 128, green 255, blue 0.
    const Real f = static_cast<Real>(h6 - i);
    const Real v = static_cast<Real>(value * 255);
    const Real p = static_cast<Real>((1 - saturation) * value * 255);
    const Real q = static_cast<Real>(value * (1 - f * saturation) * 255);
    const Real t = static_cast<Real>(value * (1 - saturation * (1 - f)) * 255);
    Real r = 0;
    Real g = 0;
    Real b = 0;
    switch (i) {
    case 0:
    case 6: r = v, g = t, b = p; break;
    case 1: r = q, g = v, b = p; break;
    case 2: r = p, g = v, b = t; break;
    case 3: r = p, g = q, b = v; break;
    case 4: r = t, g = p, b = v; break;
    default: r = v, g = p, b = q; break;
    }
    // The mask keeps a channel within its byte, so it cannot spill into its neighbours when the
    // callers pack them.
    out = Rgb{KQColourRound(r) & 0xFF, KQColourRound(g) & 0xFF, KQColourRound(b) & 0xFF};
    return true;
}

} // namespace

COLORREF HsvToColorref(float hue, float saturation, float value)
{
    Rgb c{};
    if (!Sector<double>(hue, saturation, value, c))
        return 0;
    // Red goes in the low byte here, blue in HsvToPixel. A refused hue gives 0 in both.
    return static_cast<COLORREF>(c.red | (c.green << 8) | (c.blue << 16));
}

DWORD HsvToPixel(float hue, float saturation, float value)
{
    Rgb c{};
    if (!Sector<float>(hue, saturation, value, c))
        return 0;
    return static_cast<DWORD>(c.blue | (c.green << 8) | (c.red << 16));
}

void ColorToCmyk(const qbILColor& colour, double* cyan, double* magenta, double* yellow, double* black)
{
    const double c = 1 - colour.GetRed();
    const double m = 1 - colour.GetGreen();
    const double y = 1 - colour.GetBlue();
    const double k = std::min({c, m, y});
    double oc = 0;
    double om = 0;
    double oy = 0;
    // Pure black has k = 1 and would divide zero by zero, so its inks stay 0. As an example, (0.5,
    // 0.25, 0) gives cyan 0, magenta 0.5, yellow 1 and black 0.5.
    if (k != 1) {
        oc = (c - k) / (1 - k);
        om = (m - k) / (1 - k);
        oy = (y - k) / (1 - k);
    }
    if (cyan)
        *cyan = oc;
    if (magenta)
        *magenta = om;
    if (yellow)
        *yellow = oy;
    if (black)
        *black = k;
}

qbILColor& CmykToColor(qbILColor& out, const double* cyan, const double* magenta, const double* yellow,
                       const double* black)
{
    const double k = black ? *black : 0;
    // A null component counts as 0, and the cap at 1 keeps the channel from going negative.
    // Magenta 0.5 with black 0.5 gives 0.75, so green is 0.25.
    auto s = [k](const double* component) { return std::min(k + (1 - k) * (component ? *component : 0), 1.0); };
    out.SetRGBA(1 - s(cyan), 1 - s(magenta), 1 - s(yellow), 0);
    return out;
}

float RoundTo4Decimals(double value)
{
    return static_cast<float>(static_cast<double>(CKQDouble(value).RoundToNthDecimal(4)));
}

BYTE KQColourByte(double component)
{
    // Truncates: 0.5 becomes 127.
    return static_cast<BYTE>(static_cast<int>(std::clamp(component, 0.0, 1.0) * 255) & 0xFF);
}

COLORREF ColorToColorref(const qbILColor& colour)
{
    return RGB(KQColourByte(colour.GetRed()), KQColourByte(colour.GetGreen()), KQColourByte(colour.GetBlue()));
}

qbILColor& ColorrefToColor(qbILColor& out, COLORREF colour, double alpha)
{
    out.SetRGBA(GetRValue(colour) / 255.0, GetGValue(colour) / 255.0, GetBValue(colour) / 255.0, alpha);
    out.SetName(nullptr);
    return out;
}
