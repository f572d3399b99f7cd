// The colour value: construction, names and comparison, the colour models and
// the sample encodings of pixel formats.
#include <kestral/colour.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <cwchar>

namespace {

// Hue runs from 0 to 1 for a full turn, which puts red at 0, green at one third and blue at two
// thirds.
constexpr double kOneThird = 1.0 / 3.0;

// Compares the four components separately, so one failure does not hide the others. A tolerance of
// 0 demands exact values and is used where nothing is calculated.
void ExpectRGBA(const qbILColor& c, double r, double g, double b, double a, double tolerance = 1e-12)
{
    EXPECT_NEAR(c.GetRed(), r, tolerance);
    EXPECT_NEAR(c.GetGreen(), g, tolerance);
    EXPECT_NEAR(c.GetBlue(), b, tolerance);
    EXPECT_NEAR(c.GetAlpha(), a, tolerance);
}

// Turns the operator's integer result into a bool for EXPECT_TRUE. The comparison covers the name
// as well as the components.
bool Same(const qbILColor& a, const qbILColor& b)
{
    return a == b;
}

// --- value, name, comparison -------------------------------------------------------

TEST(ColourValue, NewColourIsOpaqueBlackWithoutName)
{
    const qbILColor c;
    ExpectRGBA(c, 0, 0, 0, 1, 0);
    // A nameless colour returns an empty string, not null, so callers can read the name without a
    // check.
    ASSERT_NE(c.GetName(), nullptr);
    EXPECT_STREQ(c.GetName(), L"");
    EXPECT_EQ(c.Verify(), TRUE);
}

TEST(ColourValue, NamesAreOwnedCopiesAndAnEmptyNameIsNone)
{
    qbILColor c(0.1, 0.2, 0.3, 0.4);
    wchar_t buffer[] = L"Sky";
    c.SetName(buffer);
    // Changes the caller's array after the call. A colour that had kept the pointer would now read
    // "Xky".
    buffer[0] = L'X';
    EXPECT_STREQ(c.GetName(), L"Sky");
    // The argument points into the colour's own storage. A setter that freed the old name before
    // copying the new one would read released memory here.
    c.SetName(c.GetName()); // its own name
    EXPECT_STREQ(c.GetName(), L"Sky");

    qbILColor copy(c);
    qbILColor assigned;
    assigned = c;
    const std::unique_ptr<qbILColor> clone = c.Clone();
    for (const qbILColor* other : {&copy, &assigned, clone.get()}) {
        EXPECT_TRUE(Same(*other, c));
        EXPECT_STREQ(other->GetName(), L"Sky");
        // Equal text at different addresses shows that each copy owns its string, so destroying or
        // renaming one colour cannot affect another.
        EXPECT_NE(other->GetName(), c.GetName());
    }
    qbILColor& self = assigned;
    assigned = self; // assignment to itself keeps the name
    EXPECT_STREQ(assigned.GetName(), L"Sky");

    c.SetName(L"");
    EXPECT_STREQ(c.GetName(), L"");
    // Gives the null call a name to clear. Without this step the colour would already be nameless
    // and the check would prove nothing.
    c.SetName(L"x");
    c.SetName(nullptr);
    EXPECT_STREQ(c.GetName(), L"");
}

TEST(ColourValue, ComparesComponentsExactlyAndNamesCaseSensitively)
{
    const qbILColor a(0.5, 0.25, 0.125, 1);
    qbILColor b(a);
    EXPECT_EQ(a == b, 1);
    // Moves blue to the next double above 0.125, the smallest change there is. Equality therefore
    // has no tolerance, and calculated colours can differ after rounding.
    b.SetBlue(std::nextafter(0.125, 1.0));
    EXPECT_EQ(a == b, 0);
    EXPECT_EQ(a != b, 1);

    qbILColor named1(a), named2(a);
    named1.SetName(L"Red");
    named2.SetName(L"red");
    EXPECT_EQ(named1 == named2, 0);
    named2.SetName(L"Red");
    EXPECT_EQ(named1 == named2, 1);
    // The components agree, but a named colour does not equal a nameless one.
    EXPECT_EQ(named1 == a, 0);
}

TEST(ColourValue, RecordFormCarriesTheNameAsAnAllocatedString)
{
    qbILColor c(0.1, 0.2, 0.3, 0.4);
    tagVEMTCOLORSTRUCT record = c; // nameless: an allocated empty name
    // Needed before the length check, since SysStringLen also returns 0 for a null string.
    ASSERT_NE(record.name, nullptr);
    EXPECT_EQ(SysStringLen(record.name), 0u);
    EXPECT_EQ(c == record, 1);
    // The record owns its string. It must be cleared before it is assigned again below, because a
    // plain structure assignment overwrites the pointer without freeing it.
    ClearColorStruct(record);

    // A record without a name equals a nameless colour: a missing name counts as "".
    const tagVEMTCOLORSTRUCT bare = {0.1, 0.2, 0.3, 0.4, nullptr};
    EXPECT_EQ(c == bare, 1);

    c.SetName(L"Dusk");
    record = c;
    EXPECT_STREQ(record.name, L"Dusk");
    const qbILColor back(record);
    // The comparison includes the name, so this also proves that "Dusk" survived the way through
    // the record.
    EXPECT_EQ(back == c, 1);
    qbILColor assigned;
    assigned = record;
    EXPECT_EQ(assigned == c, 1);
    record.red = 0.9;
    EXPECT_EQ(c != record, 1);
    ClearColorStruct(record);
}

TEST(ColourValue, PlainComponentsAreStoredAsGiven)
{
    qbILColor c;
    // No clamping happens on the way in: 1.7 and -3 come back exactly. Limits apply later, in
    // encoders and models that need them.
    c.SetRGBA(1.7, -3, 0.5, 2);
    double r, g, b, a;
    c.GetRGBA(r, g, b, a);
    EXPECT_EQ(r, 1.7);
    EXPECT_EQ(g, -3);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(a, 2);
    const double green = 0.25;
    // A null pointer leaves its component alone, so green becomes 0.25 while 1.7, 0.5 and 2 stay.
    c.SetColorAsRGBA(nullptr, &green, nullptr, nullptr);
    ExpectRGBA(c, 1.7, 0.25, 0.5, 2, 0);
    const float half = 0.5f;
    c.SetColorAsRGBA(&half, static_cast<const float*>(nullptr), nullptr, nullptr);
    ExpectRGBA(c, 0.5, 0.25, 0.5, 2, 0);
    const double grey = 0.75;
    c.SetColorAsMono(&grey); // the red component alone
    ExpectRGBA(c, 0.75, 0.25, 0.5, 2, 0);
}

// --- colour models -------------------------------------------------------------------

TEST(ColourModels, HLSOfNamedColours)
{
    double h, l, s;
    // Greys have no hue, and their hue and saturation must be exactly 0 rather than the result of
    // a division by a zero spread.
    for (double v : {0.0, 0.3, 1.0}) {
        qbILColor(v, v, v, 1).GetColorAsHLSA(&h, &l, &s, nullptr);
        EXPECT_EQ(h, 0);
        EXPECT_EQ(s, 0);
        EXPECT_DOUBLE_EQ(l, v);
    }
    qbILColor(1, 0, 0, 1).GetColorAsHLSA(&h, &l, &s, nullptr);
    EXPECT_DOUBLE_EQ(h, 0);
    EXPECT_DOUBLE_EQ(l, 0.5);
    EXPECT_DOUBLE_EQ(s, 1);
    qbILColor(0, 0, 1, 1).GetColorAsHLSA(&h, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(h, 2 * kOneThird);
    qbILColor(0, 1, 0, 1).GetColorAsHLSA(&h, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(h, kOneThird);
    // With red as the largest component the hue is (green - blue) / spread / 6 = -1/6, which has
    // to wrap round to 5/6 instead of staying negative.
    qbILColor(1, 0, 1, 1).GetColorAsHLSA(&h, nullptr, nullptr, nullptr); // magenta: green < blue
    EXPECT_DOUBLE_EQ(h, 5.0 / 6.0);
}

TEST(ColourModels, HLSSetters)
{
    qbILColor c(0.2, 0.4, 0.6, 1);
    const double h = 0.7, s = 0.9, zero = 0, one = 1, half = 0.5, alpha = 0.3;
    // Lightness 0 is black whatever the hue and saturation say, and alpha is still taken from the
    // call.
    c.SetColorAsHLSA(&h, &zero, &s, &alpha);
    ExpectRGBA(c, 0, 0, 0, 0.3);

    qbILColor a, b;
    a.SetColorAsHLSA(&zero, &half, &one, nullptr);
    b.SetColorAsHLSA(&one, &half, &one, nullptr);
    // Hue 0 and hue 1 are the same point on the circle. The comparison is exact, so both ends must
    // lead to identical components.
    EXPECT_TRUE(Same(a, b));
    ExpectRGBA(a, 1, 0, 0, 1);

    // Out-of-range hue: clamped by the plain setter, refused by the unclamped one.
    qbILColor d(0.2, 0.4, 0.6, 1);
    const double wide = 1.5, newAlpha = 0.25;
    // The refusal concerns the colour and not alpha: 0.2, 0.4, 0.6 stay, but alpha becomes 0.25.
    d.SetColorAsHLSANoClamp(&wide, &half, &one, &newAlpha);
    ExpectRGBA(d, 0.2, 0.4, 0.6, 0.25);
    // The hue of 1.5 is limited to 1, which is red again, and not wrapped to 0.5. The null alpha
    // keeps the 0.25 set before.
    d.SetColorAsHLSA(&wide, &half, &one, nullptr);
    ExpectRGBA(d, 1, 0, 0, 0.25);

    // The float setter takes a missing component as 0, alpha included.
    qbILColor e(0.2, 0.4, 0.6, 1);
    const float fl = 0.5f;
    // Hue and saturation count as 0 here, so lightness 0.5 gives a mid grey, and the alpha of 1 is
    // lost.
    e.SetColorAsHLSA(static_cast<const float*>(nullptr), &fl, nullptr, nullptr);
    ExpectRGBA(e, 0.5, 0.5, 0.5, 0);

    // A missing double component keeps the colour's own value in the model.
    qbILColor f(1, 0, 0, 1);
    const double darker = 0.25;
    // Red is hue 0, lightness 0.5, saturation 1 in this model. Changing lightness alone gives a
    // largest component of 0.25 x (1 + 1) = 0.5 and a smallest of 0.
    f.SetColorAsHLSA(nullptr, &darker, nullptr, nullptr);
    ExpectRGBA(f, 0.5, 0, 0, 1);
}

TEST(ColourModels, HSVWorksOnClampedComponents)
{
    double h, s, v;
    // The components are limited to 1, 0.5 and 0 first, so the hue is 0.5 / 6 = 1/12. Without the
    // limits saturation would be 1.5 and value 2.
    qbILColor(2, 0.5, -1, 1).GetColorAsHSVA(&h, &s, &v, nullptr);
    EXPECT_DOUBLE_EQ(h, 1.0 / 12.0);
    EXPECT_DOUBLE_EQ(s, 1);
    EXPECT_DOUBLE_EQ(v, 1);
    qbILColor(0, 0, 0, 1).GetColorAsHSVA(&h, &s, &v, nullptr);
    // Black has a largest component of 0, so saturation must not be divided by it. A NaN in one of
    // the three would make this sum fail.
    EXPECT_EQ(h + s + v, 0);

    qbILColor c;
    const double grey = 0.4, none = 0, hue = 0.3;
    // With saturation 0 the hue has no effect and the value becomes all three components.
    c.SetColorAsHSVA(&hue, &none, &grey, nullptr);
    ExpectRGBA(c, 0.4, 0.4, 0.4, 1);
}

TEST(ColourModels, CMYAndCMYK)
{
    const qbILColor c(0.8, 0.4, 0.2, 0.5);
    double cy, m, y, k, a;
    c.GetColorAsCMYA(&cy, &m, &y, &a);
    EXPECT_DOUBLE_EQ(cy, 0.2);
    EXPECT_DOUBLE_EQ(m, 0.6);
    EXPECT_DOUBLE_EQ(y, 0.8);
    EXPECT_EQ(a, 0.5);
    // Black is the smallest of the three inks, 0.2, and the rest is rescaled by 1 - 0.2: magenta
    // (0.6 - 0.2) / 0.8 = 0.5, yellow (0.8 - 0.2) / 0.8 = 0.75.
    c.GetColorAsCMYKA(&cy, &m, &y, &k, nullptr);
    EXPECT_DOUBLE_EQ(cy, 0);
    EXPECT_DOUBLE_EQ(m, 0.5);
    EXPECT_DOUBLE_EQ(y, 0.75);
    EXPECT_DOUBLE_EQ(k, 0.2);

    qbILColor black(0, 0, 0, 1);
    // With black at 1 the rescaling divisor is 0, so this case needs its own branch to avoid 0 /
    // 0.
    black.GetColorAsCMYKA(&cy, &m, &y, &k, nullptr);
    EXPECT_EQ(k, 1);
    EXPECT_FALSE(std::isnan(cy) || std::isnan(m) || std::isnan(y));

    qbILColor d(0.8, 0.4, 0.2, 1);
    const double noMagenta = 0;
    d.SetColorAsCMYA(nullptr, &noMagenta, nullptr, nullptr); // only green changes
    ExpectRGBA(d, 0.8, 1, 0.2, 1);
}

// Each model's getter and setter in one form for the round trip below.
struct Model {
    const char* name;
    // The member type with double pointers also selects the right overload when the table below
    // takes the address of a getter that has a float form too.
    void (qbILColor::*get)(double*, double*, double*, double*) const;
    void (qbILColor::*set)(const double*, const double*, const double*, const double*);
    double tolerance; // set by the precision of the model's stored constants
};

// Rows differ in tolerance because a round trip multiplies by two stored tables or formulas whose
// rounded constants are not exact inverses. A new model with four components can be added as
// another row.
const Model kModels[] = {
    {"HLS", &qbILColor::GetColorAsHLSA, &qbILColor::SetColorAsHLSA, 1e-12},
    {"HSV", &qbILColor::GetColorAsHSVA, &qbILColor::SetColorAsHSVA, 1e-12},
    {"CMY", &qbILColor::GetColorAsCMYA, &qbILColor::SetColorAsCMYA, 1e-12},
    // The stored BT.601 chroma constants derive from five-digit full-range ones.
    {"YCC", &qbILColor::GetColorAsYCCA, &qbILColor::SetColorAsYCCA, 1e-5},
    {"YCC709", &qbILColor::GetColorAsYCCA709, &qbILColor::SetColorAsYCCA709, 1e-6},
    {"RGB video", &qbILColor::GetColorAsRGBA_Video, &qbILColor::SetColorAsRGBA_Video, 1e-12},
    {"YUV", &qbILColor::GetColorAsYUVA, &qbILColor::SetColorAsYUVA, 1e-3},
    {"YIQ", &qbILColor::GetColorAsYIQA, &qbILColor::SetColorAsYIQA, 1e-3},
};

// Includes the edges where models lose information: black, white and grey have no hue, and one row
// has alpha 0, which must not influence the colour.
const std::array<std::array<double, 4>, 9> kColours = {{
    {0, 0, 0, 1},
    {1, 1, 1, 0.5},
    {1, 0, 0, 0},
    {0, 1, 0.5, 1},
    {0.2, 0.4, 0.6, 0.8},
    {0.9, 0.1, 0.3, 1},
    {0.25, 0.25, 0.75, 0.1},
    {0.66, 0.5, 0.01, 1},
    {0.5, 0.5, 0.5, 1},
}};

TEST(ColourModels, EveryModelRoundTripsWithinItsPrecision)
{
    for (const Model& model : kModels)
        for (const auto& rgba : kColours) {
            const qbILColor original(rgba[0], rgba[1], rgba[2], rgba[3]);
            double c[4];
            (original.*model.get)(&c[0], &c[1], &c[2], &c[3]);
            // Starts from values unlike a default colour, so a component that the setter leaves
            // out is not mistaken for a converted black.
            qbILColor back(0.3, 0.3, 0.3, 0.3);
            (back.*model.set)(&c[0], &c[1], &c[2], &c[3]);
            SCOPED_TRACE(model.name);
            ExpectRGBA(back, rgba[0], rgba[1], rgba[2], rgba[3], model.tolerance);
        }
    // CMYK takes five pointers and does not fit the Model signature, so it gets its own loop. The
    // black row passes through the case where the inks cannot be rescaled.
    for (const auto& rgba : kColours) {
        const qbILColor original(rgba[0], rgba[1], rgba[2], rgba[3]);
        double c[5];
        original.GetColorAsCMYKA(&c[0], &c[1], &c[2], &c[3], &c[4]);
        qbILColor back;
        back.SetColorAsCMYKA(&c[0], &c[1], &c[2], &c[3], &c[4]);
        ExpectRGBA(back, rgba[0], rgba[1], rgba[2], rgba[3], 1e-12);
    }
}

TEST(ColourModels, VideoLevelYCbCrReferenceValues)
{
    double y, cb, cr;
    using Getter = void (qbILColor::*)(double*, double*, double*, double*) const;
    // The casts choose the double overloads, which a braced list of bare member addresses could
    // not do.
    for (Getter get :
         {static_cast<Getter>(&qbILColor::GetColorAsYCCA), static_cast<Getter>(&qbILColor::GetColorAsYCCA709)}) {
        (qbILColor(0, 0, 0, 1).*get)(&y, &cb, &cr, nullptr);
        // Luma runs from 16 to 235 and chroma is centred on 128, expressed here as fractions of
        // 255. Black and white must therefore share the same chroma.
        EXPECT_NEAR(y, 16.0 / 255, 1e-7);
        EXPECT_NEAR(cb, 128.0 / 255, 1e-7);
        EXPECT_NEAR(cr, 128.0 / 255, 1e-7);
        (qbILColor(1, 1, 1, 1).*get)(&y, &cb, &cr, nullptr);
        EXPECT_NEAR(y, 235.0 / 255, 1e-7);
        EXPECT_NEAR(cb, 128.0 / 255, 1e-7);
        EXPECT_NEAR(cr, 128.0 / 255, 1e-7);
    }
    // BT.601 and BT.709 weigh red differently.
    double y601, y709;
    qbILColor(1, 0, 0, 1).GetColorAsYCCA(&y601, nullptr, nullptr, nullptr);
    qbILColor(1, 0, 0, 1).GetColorAsYCCA709(&y709, nullptr, nullptr, nullptr);
    // Red's luma is its weight scaled to the 219 steps between 16 and 235, plus the offset: about
    // 0.3195 with BT.601 and 0.2453 with BT.709.
    EXPECT_NEAR(y601, 0.299 * 219 / 255 + 16.0 / 255, 1e-7);
    EXPECT_NEAR(y709, 0.2126 * 219 / 255 + 16.0 / 255, 1e-7);

    double rv;
    qbILColor(0, 0, 0, 1).GetColorAsRGBA_Video(&rv, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(rv, 16.0 / 255);
    qbILColor(1, 0, 0, 1).GetColorAsRGBA_Video(&rv, nullptr, nullptr, nullptr);
    EXPECT_DOUBLE_EQ(rv, 235.0 / 255);

    // The float forms compute in double and round the results.
    float fy;
    qbILColor(1, 1, 1, 1).GetColorAsYCCA(&fy, nullptr, nullptr, nullptr);
    // The three luma weights and the offset add up to 235/255. Exact equality requires one
    // rounding at the end, since adding in float could end on a neighbouring value.
    EXPECT_EQ(fy, static_cast<float>(0.25678824 + 0.50412941 + 0.09790588 + 0.0627451));
}

// Multiplying two 4 by 4 tables.
std::array<double, 16> Multiply(const double* a, const double* b)
{
    // The tables are stored row by row, element (i, j) at i * 4 + j. The result must start at zero
    // because the innermost loop adds to it.
    std::array<double, 16> r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k)
                r[i * 4 + j] += a[i * 4 + k] * b[k * 4 + j];
    return r;
}

void ExpectIdentity(const std::array<double, 16>& m, double tolerance)
{
    // Indices 0, 5, 10 and 15 are the diagonal of a 4 by 4 table, and these are the multiples of 5
    // below 16.
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0 : 0.0, tolerance) << "element " << i;
}

TEST(ColourModels, StoredTablesArePairwiseInverse)
{
    struct Pair {
        const double* forward;
        const double* back;
    };
    // Covers full-range and offset forms on both sides. A table must be paired with the inverse of
    // the same form, or the offsets would not cancel.
    const Pair pairs[] = {
        {qbILColor::s_dfArrayRGBAtoYCCA, qbILColor::s_dfArrayYCCAtoRGBA},
        {qbILColor::s_dfArrayRGBAtoYCCAOffset, qbILColor::s_dfArrayYCCAOffsettoRGBA},
        {qbILColor::s_dfArrayRGBAOffsettoYCCAOffset, qbILColor::s_dfArrayYCCAOffsettoRGBAOffset},
        {qbILColor::s_dfArrayRGBAtoYCCA709, qbILColor::s_dfArrayYCCA709toRGBA},
        {qbILColor::s_dfArrayRGBAtoYCCA709Offset, qbILColor::s_dfArrayYCCA709OffsettoRGBA},
        {qbILColor::s_dfArrayRGBAOffsettoYCCA709Offset, qbILColor::s_dfArrayYCCA709OffsettoRGBAOffset},
        {qbILColor::s_dfArrayYCCA601toYCCA709, qbILColor::s_dfArrayYCCA709toYCCA601},
        {qbILColor::s_dfArrayYCCA601OffsettoYCCA709Offset, qbILColor::s_dfArrayYCCA709OffsettoYCCA601Offset},
    };
    for (const Pair& p : pairs) {
        // Both orders are checked, since rounded constants can leave different errors in the two
        // products. The tolerance allows for the limited digits of the stored values.
        ExpectIdentity(Multiply(p.forward, p.back), 2e-5);
        ExpectIdentity(Multiply(p.back, p.forward), 2e-5);
    }
    // RGB to BT.601 then BT.601 to BT.709 is RGB to BT.709.
    const auto via601 = Multiply(qbILColor::s_dfArrayRGBAtoYCCA, qbILColor::s_dfArrayYCCA601toYCCA709);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(via601[i], qbILColor::s_dfArrayRGBAtoYCCA709[i], 2e-5) << i;

    // This list and the double list below are matched by position. A table added to one needs its
    // partner at the same index in the other, and the loop bound of 8 has to follow.
    const float* floats[] = {qbILColor::s_fArrayYCCAtoRGBA,    qbILColor::s_fArrayYCCAOffsettoRGBA,
                             qbILColor::s_fArrayRGBAtoYCCA,    qbILColor::s_fArrayRGBAtoYCCAOffset,
                             qbILColor::s_fArrayYCCA709toRGBA, qbILColor::s_fArrayYCCA709OffsettoRGBA,
                             qbILColor::s_fArrayRGBAtoYCCA709, qbILColor::s_fArrayRGBAtoYCCA709Offset};
    const double* doubles[] = {qbILColor::s_dfArrayYCCAtoRGBA,    qbILColor::s_dfArrayYCCAOffsettoRGBA,
                               qbILColor::s_dfArrayRGBAtoYCCA,    qbILColor::s_dfArrayRGBAtoYCCAOffset,
                               qbILColor::s_dfArrayYCCA709toRGBA, qbILColor::s_dfArrayYCCA709OffsettoRGBA,
                               qbILColor::s_dfArrayRGBAtoYCCA709, qbILColor::s_dfArrayRGBAtoYCCA709Offset};
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 16; ++i)
            EXPECT_EQ(floats[t][i], static_cast<float>(doubles[t][i]));
}

// --- sample encodings ---------------------------------------------------------------

TEST(ColourEncodings, MonoBytesAndWordsRoundAndClampRed)
{
    BYTE b;
    // Half of 255 is 127.5 and rounds up to 128, and values outside 0 to 1 stop at the ends. The
    // nines in the other components would show if mono used more than red.
    for (auto [red, expected] : {std::pair{0.5, 128}, {1.7, 255}, {-3.0, 0}, {0.0, 0}}) {
        EXPECT_EQ(qbILColor(red, 9, 9, 9).GetColorAs8(&b, VEMT_CM_MONO), TRUE);
        EXPECT_EQ(b, expected) << red;
    }
    WORD w;
    EXPECT_EQ(qbILColor(0.5, 0, 0, 1).GetColorAs16(&w, VEMT_CM_MONO), TRUE);
    // 0.5 x 65535 = 32767.5, which rounds up.
    EXPECT_EQ(w, 32768);

    qbILColor c(0, 0.25, 0.5, 0.75);
    // 51 / 255 = 0.2 goes into red, while green, blue and alpha keep their values through this and
    // the following mono setters.
    const BYTE in8 = 51;
    EXPECT_EQ(c.SetColorAs8(&in8, VEMT_CM_MONO), TRUE);
    ExpectRGBA(c, 0.2, 0.25, 0.5, 0.75);
    const WORD in16 = 65535;
    EXPECT_EQ(c.SetColorAs16(&in16, VEMT_CM_MONO), TRUE);
    ExpectRGBA(c, 1, 0.25, 0.5, 0.75);
    const float inF = 0.125f;
    EXPECT_EQ(c.SetColorAsMonoFloat(&inF, VEMT_CM_MONO), TRUE);
    ExpectRGBA(c, 0.125, 0.25, 0.5, 0.75);
    SHORT s;
    EXPECT_EQ(c.GetColorAsMonoS2_14(&s, VEMT_CM_MONO), TRUE);
    // This signed format has 14 fraction bits, so 1.0 is 16384 and 0.125 x 16384 = 2048.
    EXPECT_EQ(s, 2048);
    const SHORT big = -32768;
    EXPECT_EQ(c.SetColorAsMonoS2_14(&big, VEMT_CM_MONO), TRUE);
    // -32768 / 16384 = -2, the lowest value of the format, is stored without clamping.
    EXPECT_EQ(c.GetRed(), -2.0);
}

TEST(ColourEncodings, RGBBytesAndAlpha)
{
    BYTE b[4];
    const qbILColor white(1, 1, 1, 0.5);
    EXPECT_EQ(white.GetColorAs32(b, VEMT_CM_RGB), TRUE);
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{255, 255, 255, 128}));
    EXPECT_EQ(white.GetColorAs24(b, VEMT_CM_RGB), TRUE);
    // The fourth byte was 128 after the 32-bit call and is 255 now, so the 24-bit getter writes it
    // too. Its buffer needs room for four bytes, while the 24-bit setter below is given three.
    EXPECT_EQ(std::vector<int>(b, b + 4), (std::vector<int>{255, 255, 255, 255}));

    qbILColor c(0, 0, 0, 0.3);
    const BYTE three[3] = {255, 51, 0};
    EXPECT_EQ(c.SetColorAs24(three, VEMT_CM_RGB), TRUE);
    ExpectRGBA(c, 1, 0.2, 0, 1); // the setter always sets alpha
    WORD w[4];
    EXPECT_EQ(qbILColor(1, 0.5, 0, 0.25).GetColorAs64(w, VEMT_CM_RGB), TRUE);
    // Alpha 0.25 x 65535 = 16383.75 rounds to 16384, and green's 32767.5 rounds to 32768.
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{65535, 32768, 0, 16384}));
    // 13107 / 65535 is exactly one fifth, hence the 0.2 expected for blue.
    const WORD back[4] = {0, 65535, 13107, 65535};
    EXPECT_EQ(c.SetColorAs64(back, VEMT_CM_RGB), TRUE);
    ExpectRGBA(c, 0, 1, 0.2, 1);
}

// One grey in each model-sample encoding that carries chroma.
TEST(ColourEncodings, NeutralChromaAndVideoRangeForEachSampleEncoding)
{
    for (vemtColorModel model : {VEMT_CM_YCC, VEMT_CM_YCC709}) {
        SCOPED_TRACE(model);
        for (double v : {0.0, 0.37, 1.0}) {
            const qbILColor grey(v, v, v, 1);
            BYTE b[4];
            ASSERT_EQ(grey.GetColorAs24(b, model), TRUE);
            // A grey has no colour difference, so both chroma samples sit at the centre for black,
            // mid grey and white alike.
            EXPECT_EQ(b[1], 128);
            EXPECT_EQ(b[2], 128);
            ASSERT_EQ(grey.GetColorAs32(b, model), TRUE);
            EXPECT_EQ(b[1], 128);
            EXPECT_EQ(b[2], 128);
            EXPECT_EQ(b[3], 255);
            WORD w[4];
            ASSERT_EQ(grey.GetColorAs64(w, model), TRUE);
            EXPECT_EQ(w[1], 32896); // 128/255 of 65535
            EXPECT_EQ(w[2], 32896);
            ASSERT_EQ(grey.GetColorAs10_6(w, model), TRUE);
            // The ten-bit code sits in the upper bits of the word, so a code is multiplied by 64:
            // 512 x 64 = 32768.
            EXPECT_EQ(w[1], 32768); // code 512
            EXPECT_EQ(w[2], 32768);
            // Alpha uses the full word, not the 64 to 940 code range of the luma.
            EXPECT_EQ(w[3], 65535);
            float f[4];
            ASSERT_EQ(grey.GetColorAsFloat(f, model), TRUE);
            // The float and signed forms drop the video offsets: luma equals the grey value itself
            // and neutral chroma is 0, not 128/255.
            EXPECT_NEAR(f[0], v, 1e-6);
            EXPECT_NEAR(f[1], 0.0f, 1e-6);
            EXPECT_NEAR(f[2], 0.0f, 1e-6);
            SHORT s[4];
            ASSERT_EQ(grey.GetColorAsS2_14(s, model), TRUE);
            EXPECT_EQ(s[1], 0);
            EXPECT_EQ(s[2], 0);
            EXPECT_EQ(s[3], 16384);
        }
        BYTE b[4];
        WORD w[4];
        qbILColor(0, 0, 0, 1).GetColorAs32(b, model);
        EXPECT_EQ(b[0], 16);
        qbILColor(1, 1, 1, 1).GetColorAs32(b, model);
        EXPECT_EQ(b[0], 235);
        qbILColor(0, 0, 0, 1).GetColorAs10_6(w, model);
        EXPECT_EQ(w[0], 4096); // code 64
        qbILColor(1, 1, 1, 1).GetColorAs10_6(w, model);
        EXPECT_EQ(w[0], 60160); // code 940
    }
    // RGB at video levels in 10.6 and in float.
    WORD w[4];
    qbILColor(1, 0, 0.5, 0).GetColorAs10_6(w, VEMT_CM_RGB_VIDEO);
    // Green at 0 is code 64. Blue at 0.5 is 64 + 0.5 x 876 = 502, and 502 x 64 = 32128. Alpha has
    // no offset, so 0 stays 0.
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{60160, 4096, 32128, 0}));
    float f[4];
    qbILColor(1, 0, 0, 1).GetColorAsFloat(f, VEMT_CM_RGB_VIDEO);
    // Unlike the YCbCr models, RGB video keeps its 16 to 235 levels in the float form.
    EXPECT_NEAR(f[0], 235.0 / 255, 1e-6);
    EXPECT_NEAR(f[1], 16.0 / 255, 1e-6);
}

TEST(ColourEncodings, SettersInvertTheGetters)
{
    const vemtColorModel nine[] = {VEMT_CM_RGB, VEMT_CM_HLS, VEMT_CM_HSV,    VEMT_CM_CMY,      VEMT_CM_YCC,
                                   VEMT_CM_YUV, VEMT_CM_YIQ, VEMT_CM_YCC709, VEMT_CM_RGB_VIDEO};
    // The components lie well inside 0 to 1 and differ from each other, so a swapped pair exceeds
    // the tolerance.
    const qbILColor original(0.62, 0.3, 0.15, 0.8);
    for (vemtColorModel model : nine) {
        SCOPED_TRACE(model);
        // The models with coarser stored constants need a wider margin, which is added below to
        // the rounding error of the sample type.
        const double modelTolerance = (model == VEMT_CM_YUV || model == VEMT_CM_YIQ) ? 1e-3
                                      : model == VEMT_CM_YCC                         ? 1e-5
                                                                                     : 1e-6;
        BYTE b[4];
        qbILColor c;
        ASSERT_EQ(original.GetColorAs32(b, model), TRUE);
        ASSERT_EQ(c.SetColorAs32(b, model), TRUE);
        // Two steps of the encoding are allowed instead of half a step, because converting back
        // can enlarge and combine the rounding errors of several samples.
        ExpectRGBA(c, 0.62, 0.3, 0.15, 0.8, 2.0 / 255 + modelTolerance);
        WORD w[4];
        ASSERT_EQ(original.GetColorAs64(w, model), TRUE);
        ASSERT_EQ(c.SetColorAs64(w, model), TRUE);
        ExpectRGBA(c, 0.62, 0.3, 0.15, 0.8, 2.0 / 65535 + modelTolerance);
        float f[4];
        ASSERT_EQ(original.GetColorAsFloat(f, model), TRUE);
        ASSERT_EQ(c.SetColorAsFloat(f, model), TRUE);
        ExpectRGBA(c, 0.62, 0.3, 0.15, 0.8, 1e-6 + modelTolerance);
        SHORT s[4];
        ASSERT_EQ(original.GetColorAsS2_14(s, model), TRUE);
        ASSERT_EQ(c.SetColorAsS2_14(s, model), TRUE);
        ExpectRGBA(c, 0.62, 0.3, 0.15, 0.8, 2.0 / 16384 + modelTolerance);
    }
    // The 10.6 encoding is checked apart with the models that have video levels; plain RGB is
    // refused by it, as a later test shows.
    for (vemtColorModel model : {VEMT_CM_YCC, VEMT_CM_YCC709, VEMT_CM_RGB_VIDEO}) {
        WORD w[4];
        qbILColor c;
        ASSERT_EQ(original.GetColorAs10_6(w, model), TRUE);
        ASSERT_EQ(c.SetColorAs10_6(w, model), TRUE);
        // 876 is the distance from code 64 to code 940, so this is again two steps of the
        // encoding.
        ExpectRGBA(c, 0.62, 0.3, 0.15, 0.8, 2.0 / 876);
    }
}

TEST(ColourEncodings, RefusedModelsZeroTheStartOrWriteNothing)
{
    const qbILColor c(0.5, 0.5, 0.5, 0.5);
    BYTE b[8];
    // The fill value marks untouched bytes, which lets the checks see exactly how far a refused
    // getter wrote.
    std::memset(b, 0xEE, sizeof b);
    EXPECT_EQ(c.GetColorAs8(b, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[1], 0xEE);

    std::memset(b, 0xEE, sizeof b);
    EXPECT_EQ(c.GetColorAs24(b, VEMT_CM_MONO), FALSE);
    // Four bytes are cleared even for the 24-bit form, so the caller's buffer must hold four on
    // refusal as well.
    EXPECT_EQ(std::vector<int>(b, b + 5), (std::vector<int>{0, 0, 0, 0, 0xEE}));
    for (int unsupported : {0, 32, 1024, 2048, 2}) {
        std::memset(b, 0xEE, sizeof b);
        EXPECT_EQ(c.GetColorAs32(b, static_cast<vemtColorModel>(unsupported)), FALSE);
        EXPECT_EQ(std::vector<int>(b, b + 5), (std::vector<int>{0, 0, 0, 0, 0xEE}));
    }

    WORD w[4] = {7, 7, 7, 7};
    EXPECT_EQ(c.GetColorAs16(w, VEMT_CM_YCC), FALSE);
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{0, 7, 7, 7}));
    w[0] = 7;
    EXPECT_EQ(c.GetColorAs64(w, VEMT_CM_MONO), FALSE);
    // A refusal clears two words here, the same four bytes as above, and not all four samples.
    // Callers must test the result before using the rest.
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{0, 0, 7, 7}));
    // Restores just the two words that were cleared; the other two still hold 7.
    w[0] = w[1] = 7;
    EXPECT_EQ(c.GetColorAs10_6(w, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(std::vector<int>(w, w + 4), (std::vector<int>{0, 0, 7, 7}));

    float f[4] = {7, 7, 7, 7};
    EXPECT_EQ(c.GetColorAsFloat(f, VEMT_CM_MONO), FALSE);
    // One float is cleared, which is again four bytes.
    EXPECT_EQ(std::vector<float>(f, f + 4), (std::vector<float>{0, 7, 7, 7}));
    f[0] = 7;
    EXPECT_EQ(c.GetColorAsMonoFloat(f, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(f[0], 0);

    SHORT s[4] = {7, 7, 7, 7};
    EXPECT_EQ(c.GetColorAsS2_14(s, VEMT_CM_MONO), FALSE);
    EXPECT_EQ(c.GetColorAsMonoS2_14(s, VEMT_CM_RGB), FALSE);
    // The signed getters write nothing when they refuse, so one check after both calls is enough.
    // Old values stay in the buffer, unlike with the getters above.
    EXPECT_EQ(std::vector<int>(s, s + 4), (std::vector<int>{7, 7, 7, 7}));
}

TEST(ColourEncodings, RefusedSettersAndNullPointersChangeNothing)
{
    qbILColor c(0.1, 0.2, 0.3, 0.4);
    // The name is part of the final comparison, so a refused call that dropped it would be noticed
    // too.
    c.SetName(L"kept");
    const qbILColor before(c);
    const BYTE b[4] = {1, 2, 3, 4};
    const WORD w[4] = {1, 2, 3, 4};
    const float f[4] = {1, 2, 3, 4};
    const SHORT s[4] = {1, 2, 3, 4};
    // Mono belongs to the single-sample setters, so the setters with several components refuse it
    // along with the unsupported numbers.
    for (int model : {0, 32, 1024, 2048, static_cast<int>(VEMT_CM_MONO)}) {
        const auto m = static_cast<vemtColorModel>(model);
        EXPECT_EQ(c.SetColorAs24(b, m), FALSE);
        EXPECT_EQ(c.SetColorAs32(b, m), FALSE);
        EXPECT_EQ(c.SetColorAs64(w, m), FALSE);
        EXPECT_EQ(c.SetColorAsFloat(f, m), FALSE);
        EXPECT_EQ(c.SetColorAsS2_14(s, m), FALSE);
        EXPECT_EQ(c.SetColorAs10_6(w, m), FALSE);
    }
    // The reverse case: the single-sample setters refuse models with several components.
    EXPECT_EQ(c.SetColorAs8(b, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.SetColorAs16(w, VEMT_CM_YCC), FALSE);
    EXPECT_EQ(c.SetColorAsMonoFloat(f, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.SetColorAsMonoS2_14(s, VEMT_CM_HLS), FALSE);
    EXPECT_EQ(c.SetColorAs10_6(w, VEMT_CM_RGB), FALSE);

    // The models from here on are ones these calls accept, so FALSE can come from the null pointer
    // alone.
    EXPECT_EQ(c.GetColorAs8(nullptr, VEMT_CM_MONO), FALSE);
    EXPECT_EQ(c.GetColorAs32(nullptr, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.GetColorAs10_6(nullptr, VEMT_CM_YCC), FALSE);
    EXPECT_EQ(c.GetColorAsS2_14(nullptr, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.SetColorAs32(nullptr, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.SetColorAsFloat(nullptr, VEMT_CM_RGB), FALSE);
    EXPECT_EQ(c.SetColorAsMonoS2_14(nullptr, VEMT_CM_MONO), FALSE);
    // One comparison at the end serves for the whole run, against a copy taken before the first
    // refused call.
    EXPECT_TRUE(Same(c, before));
}

TEST(ColourEncodings, NotANumberPacksAsZero)
{
    const qbILColor c(std::nan(""), 0.5, 0.5, std::nan(""));
    BYTE b[4];
    // A NaN is not a reason to refuse: the call succeeds and the other components are packed
    // normally.
    EXPECT_EQ(c.GetColorAs32(b, VEMT_CM_RGB), TRUE);
    // Converting NaN to an integer is undefined in C++, and comparisons with NaN are false, so a
    // simple clamp can let it through. The encoder has to turn it into 0 before converting.
    EXPECT_EQ(b[0], 0);
    EXPECT_EQ(b[3], 0);
    SHORT s[4];
    EXPECT_EQ(c.GetColorAsS2_14(s, VEMT_CM_RGB), TRUE);
    // The same rule holds for the signed format, whose range would also allow negative results.
    EXPECT_EQ(s[0], 0);
}

} // namespace
