/*
 * Renders groups of burn-in text into images and checks where the block sits, how large it is, how
 * bright its letters are and which face draws it. Group builds the object under test, Render runs
 * it against one fixed set of keyword values, and Pixels copies the picture out for comparison.
 * Each test builds its own groups, so the tests share no state and can run in any order.
 */
#include <quaymark/burnin_group.h>

#include <kestral/pixel_format_ids.h>
#include <oskel/oskel.h>
#include <pendra/image_dc.h>

#include <tovaline_testing/gui_application.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace Quaymark;

namespace {

using ValueMap = std::map<QZKeyword::QZKeywordID, std::wstring>;

// KW_SKIP maps to a line break instead of visible text, and KW_NEW_GROUP has no entry; the tests
// on line breaks and on text without extent build on this.
ValueMap FrameValues()
{
    return ValueMap{{QZKeyword::KW_KEY_NUMBER, L"KJ 23 1234 5678+00"},
                    {QZKeyword::KW_TIMECODE, L"01:00:00:00"},
                    {QZKeyword::KW_TAPE_NAME, L"A001"},
                    {QZKeyword::KW_SKIP, L"\r\n"}};
}

CBurnInGroup Group(std::initializer_list<QZKeyword::QZKeywordID> ids, int x, int y, BI_JUSTIFY_H h, BI_JUSTIFY_V v,
                   std::wstring font = L"Courier New", int height = 30)
{
    std::list<QZKeyword> keywords;
    for (auto id : ids)
        keywords.emplace_back(id, QZKeyword::KT_SIMPLE);
    return CBurnInGroup(x, y, h, v, keywords, font, height, L"-");
}

struct TextImage {
    long result = E_FAIL;
    platform::ComPtr<IKQImage> image;
    RECT rect{};
};

// The anchor test repeats the default frame size as plain numbers, so a change here must be made
// there too.
TextImage Render(CBurnInGroup& group, int luminance = 100, SIZE frame = SIZE{640, 360})
{
    CKQImageDC measuring(frame);
    ValueMap values = FrameValues();
    TextImage out;
    IKQImage* image = nullptr;
    out.result = group.CreateTextImg(0, measuring, values, luminance, &image, out.rect);
    // Attaching hands the reference from CreateTextImg to the smart pointer; a null left by a
    // failed call stays null, so tests can check for a missing picture.
    out.image.attach(image);
    return out;
}

// Reads the picture as four bytes per pixel with no padding between rows. The width is widened
// first so that the product is not computed in LONG, and the copy does not depend on the image
// staying alive.
std::vector<BYTE> Pixels(IKQImage* image)
{
    LONG w = 0, h = 0;
    image->GetSize(&w, &h);
    void* p = nullptr;
    image->GetPixels(&p);
    const BYTE* b = static_cast<const BYTE*>(p);
    return std::vector<BYTE>(b, b + static_cast<std::size_t>(w) * h * 4);
}

TEST(BurnInText, OneLineBlockSitsAtItsJustifiedAnchorWithEvenEdges)
{
    struct Case {
        int x, y;
        BI_JUSTIFY_H h;
        BI_JUSTIFY_V v;
    };
    for (const Case c :
         {Case{10, 20, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP}, Case{50, 100, BI_JUSTIFY_CENTER, BI_JUSTIFY_BOTTOM},
          Case{100, 50, BI_JUSTIFY_RIGHT, BI_JUSTIFY_MIDDLE}}) {
        auto group = Group({QZKeyword::KW_KEY_NUMBER, QZKeyword::KW_TIMECODE}, c.x, c.y, c.h, c.v);
        const TextImage t = Render(group);
        ASSERT_EQ(t.result, S_OK);
        ASSERT_TRUE(t.image);
        const LONG width = t.rect.right - t.rect.left;
        const LONG height = t.rect.bottom - t.rect.top;
        EXPECT_EQ(width % 2, 0);
        EXPECT_EQ(t.rect.left % 2, 0);
        LONG iw = 0, ih = 0;
        t.image->GetSize(&iw, &ih);
        EXPECT_EQ(iw, width);
        EXPECT_EQ(ih, height);
        // Positions are percentages of the frame: x 50 and y 100 give the anchor (320, 360), x 100
        // and y 50 give (640, 180).
        const LONG anchorX = c.x * 640 / 100;
        const LONG anchorY = c.y * 360 / 100;
        // The block's edge or middle that each justification puts on the anchor.
        const LONG h[] = {t.rect.left, (t.rect.left + t.rect.right) / 2, t.rect.right};
        const LONG v[] = {t.rect.top, (t.rect.top + t.rect.bottom) / 2, t.rect.bottom};
        // The justification itself is the index, so the array order must follow the enum values.
        // Centre and right may be off by two pixels because the width and the left edge are kept
        // even; the left case has x 64, which is even already.
        EXPECT_NEAR(h[c.h], anchorX, c.h == BI_JUSTIFY_LEFT ? 0 : 2);
        EXPECT_NEAR(v[c.v], anchorY, c.v == BI_JUSTIFY_MIDDLE ? 1 : 0);
    }
}

TEST(BurnInText, LineBreakMakesTwoLinesAsWideAsTheWiderOne)
{
    auto one = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    auto two = Group({QZKeyword::KW_TIMECODE, QZKeyword::KW_SKIP, QZKeyword::KW_TAPE_NAME}, 0, 0, BI_JUSTIFY_LEFT,
                     BI_JUSTIFY_TOP);
    const TextImage a = Render(one);
    const TextImage b = Render(two);
    ASSERT_EQ(a.result, S_OK);
    ASSERT_EQ(b.result, S_OK);
    EXPECT_EQ(b.rect.bottom - b.rect.top, 2 * (a.rect.bottom - a.rect.top));
    // The tape name A001 is shorter than the timecode, so the first line sets the width.
    EXPECT_EQ(b.rect.right - b.rect.left, a.rect.right - a.rect.left);
}

TEST(BurnInText, TextWithoutExtentMakesNoImage)
{
    auto onlyBreaks = Group({QZKeyword::KW_SKIP, QZKeyword::KW_NEW_GROUP}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
    const TextImage t = Render(onlyBreaks);
    EXPECT_EQ(t.result, E_FAIL);
    EXPECT_FALSE(t.image);
}

TEST(BurnInText, GreyLevelFollowsTheLuminanceOnBlackBoxes)
{
    struct Case {
        int luminance;
        BYTE grey;
    };
    // Half luminance gives 127 because 50 * 255 / 100 is 127.5 and the fraction is dropped.
    for (const Case c : {Case{100, 255}, Case{50, 127}, Case{0, 0}}) {
        auto group = Group({QZKeyword::KW_TIMECODE, QZKeyword::KW_SKIP, QZKeyword::KW_KEY_NUMBER}, 0, 0,
                           BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP);
        const TextImage t = Render(group, c.luminance);
        ASSERT_EQ(t.result, S_OK);
        const auto px = Pixels(t.image.get());
        // One byte per pixel is enough for the maximum, as the loop also requires the three colour
        // bytes to be equal.
        BYTE brightest = 0;
        for (std::size_t i = 0; i < px.size(); i += 4) {
            EXPECT_EQ(px[i], px[i + 1]);
            EXPECT_EQ(px[i], px[i + 2]);
            brightest = std::max(brightest, px[i]);
        }
        EXPECT_EQ(brightest, c.grey) << c.luminance;
        // The short first line leaves a part of the block outside its box: cleared.
        EXPECT_EQ(px[px.size() - 4], 0);
    }
}

TEST(BurnInText, FontHeights)
{
    auto zero = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, L"Courier New", 0);
    auto negative = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, L"Courier New", -8);
    auto forty = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, L"Courier New", 40);
    const TextImage a = Render(zero);
    const TextImage b = Render(negative);
    const TextImage c = Render(forty);
    // Zero and negative heights must end in the same line height; the exact value is left open and
    // only has to be 20 or more.
    EXPECT_EQ(a.rect.bottom - a.rect.top, b.rect.bottom - b.rect.top);
    EXPECT_GE(a.rect.bottom - a.rect.top, 20);
    EXPECT_NEAR(c.rect.bottom - c.rect.top, 40, 2);
}

TEST(BurnInText, UninstalledFaceDrawsWithTheFallback)
{
    auto unknown = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, L"No Such Face At All");
    auto fallback = Group({QZKeyword::KW_TIMECODE}, 0, 0, BI_JUSTIFY_LEFT, BI_JUSTIFY_TOP, L"");
    const TextImage a = Render(unknown);
    const TextImage b = Render(fallback);
    ASSERT_EQ(a.result, S_OK);
    ASSERT_EQ(b.result, S_OK);
    EXPECT_EQ(Pixels(a.image.get()), Pixels(b.image.get()));
}

} // namespace
