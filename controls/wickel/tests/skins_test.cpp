// Skin image lists on synthetic skins: nine-part stretching keeps the ends,
// the draw flags, the state fallbacks, the shared images and the render cache.
#include "wickel_test_support.h"

#include <wickel/image_list.h>

#include <QCoreApplication>
#include <QPainter>
#include <QResizeEvent>

#include <array>

using namespace wickel_test;

namespace {

// Every pixel tells its own position.
QImage Skin(int width, int height, int shade = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 6, y * 10, shade, 255));
    return image;
}

QImage DrawnAt(CKqImageList& list, int width, int height, DWORD flags, int state = 0)
{
    QImage target(width, height, QImage::Format_ARGB32);
    target.fill(Qt::black);
    QPainter painter(&target);
    list.Draw(painter, RECT{0, 0, width, height}, state, flags);
    painter.end();
    return target;
}

bool SameColumn(const QImage& a, int ax, const QImage& b, int bx)
{
    for (int y = 0; y < a.height(); ++y)
        if (a.pixel(ax, y) != b.pixel(bx, y))
            return false;
    return true;
}

constexpr RECT kBand{10, 0, 30, 0};

class Skins : public ControlTest {};

TEST_F(Skins, ABandStretchedSkinKeepsBothEndsAndRepeatsTheBand)
{
    const QImage source = Skin(40, 20);
    CKqImageList list;
    ASSERT_TRUE(list.Create(1, &source, &kBand));
    const QImage drawn = DrawnAt(list, 100, 20, 0);
    for (int x = 0; x < 10; ++x)
        EXPECT_TRUE(SameColumn(drawn, x, source, x)) << x;
    for (int x = 90; x < 100; ++x)
        EXPECT_TRUE(SameColumn(drawn, x, source, x - 60)) << x;
    for (int x = 10; x < 90; ++x)
        EXPECT_TRUE(SameColumn(drawn, x, source, 10 + (x - 10) % 20)) << x;

    // Both bands: the corners keep their pixels, the edges repeat.
    const QImage square = Skin(30, 30);
    const RECT both{10, 10, 20, 20};
    CKqImageList nine;
    nine.Create(1, &square, &both);
    const QImage big = DrawnAt(nine, 50, 45, 0);
    EXPECT_EQ(big.pixel(0, 0), square.pixel(0, 0));
    EXPECT_EQ(big.pixel(49, 44), square.pixel(29, 29));
    EXPECT_EQ(big.pixel(49, 0), square.pixel(29, 0));
    EXPECT_EQ(big.pixel(0, 44), square.pixel(0, 29));
    EXPECT_EQ(big.pixel(25, 3), square.pixel(15, 3));   // top edge, band repeated
    EXPECT_EQ(big.pixel(3, 27), square.pixel(3, 17));   // left edge
    EXPECT_EQ(big.pixel(25, 25), square.pixel(15, 15)); // centre
    EXPECT_EQ(big.pixel(25, 40), square.pixel(15, 25)); // bottom edge

    // No band: the skin at its own size in the corner.
    CKqImageList plain;
    plain.Create(1, &source, nullptr);
    const QImage corner = DrawnAt(plain, 60, 30, 0);
    EXPECT_TRUE(SameColumn(corner.copy(0, 0, 40, 20), 39, source, 39));
    EXPECT_EQ(corner.pixel(50, 25), qRgba(0, 0, 0, 255));
}

TEST(SkinParts, BreakRectsSplitsTheDestinationIntoTheNineParts)
{
    using Box = std::array<LONG, 4>;
    struct Case {
        RECT d;
        int w, h;
        RECT r;
        std::array<Box, 9> parts;
    };
    constexpr Box e{0, 0, 0, 0};
    const Case cases[] = {
        // A horizontal band: left, middle and right only.
        {{0, 0, 100, 20},
         40,
         20,
         {10, 0, 30, 0},
         {{{0, 0, 10, 20}, {90, 0, 100, 20}, e, e, {10, 0, 90, 20}, e, e, e, e}}},
        // A vertical band: top, middle and bottom only.
        {{0, 0, 20, 50},
         20,
         30,
         {0, 10, 0, 20},
         {{{0, 0, 20, 10}, e, {0, 40, 20, 50}, e, e, e, {0, 10, 20, 40}, e, e}}},
        // Both: corners, edges and centre cover the destination once.
        {{0, 0, 100, 60},
         40,
         30,
         {10, 5, 30, 25},
         {{{0, 0, 10, 5},
           {90, 0, 100, 5},
           {0, 55, 10, 60},
           {90, 55, 100, 60},
           {10, 0, 90, 5},
           {10, 55, 90, 60},
           {0, 5, 10, 55},
           {90, 5, 100, 55},
           {10, 5, 90, 55}}}},
        // No band, or a band with neither width nor height: nothing.
        {{0, 0, 100, 60}, 40, 30, {0, 0, 0, 0}, {{e, e, e, e, e, e, e, e, e}}},
        {{0, 0, 100, 60}, 40, 30, {10, 5, 10, 5}, {{e, e, e, e, e, e, e, e, e}}},
    };
    for (const Case& c : cases) {
        RECT parts[9];
        for (RECT& part : parts)
            part = RECT{-1, -1, -1, -1}; // every part is set, also the empty ones
        CKqImageList::BreakRects(parts, c.d, c.w, c.h, c.r);
        for (int i = 0; i < 9; ++i)
            EXPECT_EQ((Box{parts[i].left, parts[i].top, parts[i].right, parts[i].bottom}), c.parts[i])
                << "band " << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom << " part " << i;
    }
}

TEST_F(Skins, AControlTakesItsSkinFromImagesAndDropsItForNone)
{
    CKqBase* control = Control(Make(L""));
    const QImage states[] = {Skin(40, 20, 1), Skin(40, 20, 2)};
    ASSERT_TRUE(control->LoadSkinFromHandles(2, states, &kBand));
    CKqImageList* list = control->GetImageList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetStateCount(), 2);
    RECT repeat{};
    list->GetRepeatRect(&repeat);
    EXPECT_EQ(repeat.left, kBand.left);
    EXPECT_EQ(repeat.right, kBand.right);
    EXPECT_EQ(list->GetState(1)->pixel(3, 4), states[1].pixel(3, 4));
    // The band applies when drawn: both ends keep their pixels at 100 wide.
    const QImage drawn = DrawnAt(*list, 100, 20, 0, 1);
    EXPECT_TRUE(SameColumn(drawn, 0, states[1], 0));
    EXPECT_TRUE(SameColumn(drawn, 99, states[1], 39));
    // No images: the owned skin is dropped and the control has none again.
    EXPECT_TRUE(control->LoadSkinFromHandles(0, nullptr, nullptr));
    EXPECT_EQ(control->GetImageList(), nullptr);
}

TEST_F(Skins, TheClipBoxIsCutToTheClientRectangle)
{
    HWND window = Make(L"");
    QWidget* widget = KQCtlWidgetFromWindow(window);
    QResizeEvent resize(widget->size(), QSize());
    QCoreApplication::sendEvent(widget, &resize); // client 60 x 20
    const CKqBase* control = Control(window);
    QImage target(100, 50, QImage::Format_ARGB32);
    using Box = std::array<LONG, 4>;
    struct Case {
        QRegion clip; // empty: no clipping
        bool clipped;
        BOOL inside;
        Box out;
    };
    const Case cases[] = {
        {QRegion(), false, TRUE, {0, 0, 60, 20}},
        {QRegion(50, 10, 30, 30), true, TRUE, {50, 10, 60, 20}},
        {QRegion(70, 0, 10, 10), true, FALSE, {0, 0, 0, 0}},
        {QRegion(), true, FALSE, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        QPainter painter(&target);
        if (c.clipped)
            painter.setClipRegion(c.clip);
        RECT out{-1, -1, -1, -1};
        EXPECT_EQ(control->ClipBoxInClient(painter, &out), c.inside);
        EXPECT_EQ((Box{out.left, out.top, out.right, out.bottom}), c.out);
    }
    EXPECT_FALSE(control->ClipBoxInClient(QPainter(&target), nullptr));
}

TEST_F(Skins, TheDrawFlagsShrinkFillAndRenderIntoTheCacheOnly)
{
    const QImage source = Skin(40, 20);
    CKqImageList list;
    list.Create(1, &source, &kBand);

    // 0x400: rendered at the skin's width without repeat, then shrunk.
    EXPECT_EQ(DrawnAt(list, 30, 20, KQIL_SHRINKX),
              source.scaled(30, 20, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    // 0x800: the same for the height.
    EXPECT_EQ(DrawnAt(list, 40, 10, KQIL_SHRINKY),
              source.scaled(40, 10, Qt::IgnoreAspectRatio, Qt::FastTransformation));

    // 0x1000 fills first: with a hollow centre the fill shows there.
    list.SetFillColour(RGB(1, 2, 3));
    const QImage hollow = DrawnAt(list, 100, 20, KQIL_FILL | KQIL_HOLLOW);
    EXPECT_EQ(hollow.pixel(50, 5), qRgba(1, 2, 3, 255));
    EXPECT_EQ(hollow.pixel(5, 5), source.pixel(5, 5));

    // 0x100 draws nothing and leaves the rendering in the cache.
    CKqImageList cached;
    cached.Create(1, &source, &kBand);
    const RECT wide{0, 0, 100, 20};
    EXPECT_EQ(cached.GetBitmap(&wide, 0), nullptr);
    const QImage untouched = DrawnAt(cached, 100, 20, KQIL_CACHEONLY);
    EXPECT_EQ(untouched.pixel(5, 5), qRgba(0, 0, 0, 255));
    const QImage* rendered = cached.GetBitmap(&wide, 0);
    ASSERT_NE(rendered, nullptr);
    EXPECT_EQ(rendered->pixel(95, 5), source.pixel(35, 5));
    // A state beyond the list draws nothing.
    EXPECT_EQ(DrawnAt(cached, 100, 20, 0, 1).pixel(5, 5), qRgba(0, 0, 0, 255));
}

TEST_F(Skins, MissingStatesFallBackAndNamedSkinsAreSharedProcessWide)
{
    static int moduleTag = 0;
    auto* module = static_cast<HINSTANCE>(&moduleTag);
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, L"KNOB_U", Skin(8, 8, 1)));
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, L"KNOB_D", Skin(8, 8, 2)));
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, L"HOT_U", Skin(8, 8, 3)));
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, L"HOT_D", Skin(8, 8, 4)));
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, L"HOT_HU", Skin(8, 8, 5)));
    static const LPCWSTR suffixes[] = {L"U", L"D", L"HU", L"HD", L"XU", L"XD", nullptr};

    CKqImageList knob;
    ASSERT_TRUE(knob.Create(L"KNOB_", suffixes, nullptr, module));
    ASSERT_EQ(knob.GetStateCount(), 6);
    EXPECT_EQ(knob.GetState(2), knob.GetState(0));
    EXPECT_EQ(knob.GetState(4), knob.GetState(0));
    EXPECT_EQ(knob.GetState(3), knob.GetState(1));
    EXPECT_EQ(knob.GetState(5), knob.GetState(1));
    CKqImageList hot;
    ASSERT_TRUE(hot.Create(L"HOT_", suffixes, nullptr, module));
    EXPECT_EQ(hot.GetState(4), hot.GetState(2));
    EXPECT_EQ(qBlue(hot.GetState(4)->pixel(0, 0)), 5);

    // Two lists of the same resource hold the same image.
    CKqImageList again;
    again.Create(L"KNOB_", suffixes, nullptr, module);
    EXPECT_EQ(again.GetState(0), knob.GetState(0));
    // By id: the id's hexadecimal text is the name.
    ASSERT_TRUE(KQCtlRegisterSkinImage(module, 31, Skin(4, 4)));
    EXPECT_EQ(KQCtlSkinKey(reinterpret_cast<HINSTANCE>(0x400000), L"1f"), L"400000:1f");
    const int ids[] = {31, 32};
    CKqImageList byId;
    byId.Create(2, ids, nullptr, module);
    EXPECT_NE(byId.GetState(0), nullptr);
    EXPECT_EQ(byId.GetState(1), nullptr); // a missing resource is an empty state

    // Refused: a missing first state, over-long names.
    CKqImageList missing;
    EXPECT_FALSE(missing.Create(L"NONE_", suffixes, nullptr, module));
    const std::wstring longName(300, L'A');
    EXPECT_FALSE(KQCtlRegisterSkinImage(module, longName.c_str(), Skin(2, 2)));
    EXPECT_FALSE(missing.Create(longName.c_str(), suffixes, nullptr, module));

    // A control's skin by ids; dropping it brings the earlier one back.
    HWND byIds = Make(L"", 9);
    CKqBase* holder = Control(byIds);
    ASSERT_TRUE(holder->LoadSkinById(2, ids, nullptr, module));
    CKqImageList* owned = holder->GetImageList();
    ASSERT_NE(owned, nullptr);
    EXPECT_EQ(owned->GetState(0), byId.GetState(0));
    EXPECT_TRUE(holder->LoadSkinById(0, nullptr, nullptr, module));
    EXPECT_EQ(holder->GetImageList(), nullptr);
    EXPECT_FALSE(holder->LoadSkinImageList(L"NONE_", suffixes, nullptr, module));
    EXPECT_EQ(holder->GetImageList(), nullptr);

    // A control's "states" names a skin of its parent's module.
    KQCtlSetWindowInstance(m_dialogWindow, module);
    HWND skinned = Make(L";states=KNOB_");
    ASSERT_NE(Control(skinned)->GetImageList(), nullptr);
    EXPECT_EQ(Control(skinned)->GetImageList()->GetState(0), knob.GetState(0));
}

TEST_F(Skins, LockedRenderingsSurviveClearingAndCopiesShareTheCache)
{
    const QImage source = Skin(40, 20);
    CKqImageList list;
    list.Create(1, &source, &kBand);
    const RECT wide{0, 0, 100, 20}, narrow{0, 0, 60, 20};
    DrawnAt(list, 100, 20, 0);
    DrawnAt(list, 60, 20, 0);
    EXPECT_EQ(list.GetCacheSize(), 2);
    list.Lock(wide, 0);
    CKqImageList copy = list;
    copy.ClearCache(); // a resize of another control sharing the list
    EXPECT_NE(list.GetBitmap(&wide, 0), nullptr);
    EXPECT_EQ(list.GetBitmap(&narrow, 0), nullptr);
    list.Unlock(wide, 0);
    EXPECT_EQ(list.GetBitmap(&wide, 0), nullptr);
    // Unlock without a lock leaves the entry, its count below zero.
    DrawnAt(list, 60, 20, 0);
    list.Unlock(narrow, 0);
    EXPECT_EQ(list.GetLockCount(narrow, 0), -1);
    EXPECT_NE(copy.GetBitmap(&narrow, 0), nullptr);
    // Cut states and parts.
    const RECT part{10, 0, 20, 10};
    EXPECT_TRUE(list.AddStateFromRect(0, &part));
    EXPECT_FALSE(list.AddStateFromRect(5, &part));
    SIZE size{};
    list.GetSize(1, &size);
    EXPECT_EQ(size.cx, 10);
    EXPECT_EQ(size.cy, 10);
    EXPECT_EQ(list.GetState(1)->pixel(0, 0), source.pixel(10, 0));
}

} // namespace
