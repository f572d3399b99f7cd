// The colour chip: its packed value, the kinds of chip as drawn, pick
// sessions over a test image, drags between chips and the refused drops,
// the display mode and the picker options.
#include "colour_test_support.h"

#include <wickel/colour_chip.h>
#include <wickel/dual_colour_chip.h>

#include <corbel/color_display_mode.h>

#include <QDrag>
#include <QDropEvent>
#include <QImage>
#include <QMimeData>

#include <cmath>
#include <limits>

namespace {

using namespace colour_test;

// Chip tests run without a real screen or a real drag. The services installed in SetUp answer
// reads from m_image, report m_busy as the host's state and copy a drag's data into m_dragged. A
// test steers a pick by changing m_noScreen or m_busy between two mouse events.
class ColourChipTest : public ColourTest {
protected:
    void SetUp() override
    {
        ColourTest::SetUp();
        // The test image lies right of the chip, from its client point (70, 0).
        m_image = QImage(64, 36, QImage::Format_RGB32);
        // Columns 0 to 19 are red and the rest is blue, so OnImage(5, 5) reads red and OnImage(40,
        // 5) reads blue. The picks below rely on these places.
        m_image.fill(QColor(0, 0, 255));
        for (int y = 0; y < 36; ++y)
            for (int x = 0; x < 20; ++x)
                m_image.setPixel(x, y, qRgb(255, 0, 0));
        m_image.setPixel(30, 10, qRgb(90, 90, 90)); // a grey dot in white
        // Eight pixels of 180 surround the 90 at (30, 10). A pick there tells a single read (90)
        // from an average of nine (170).
        for (int y = 9; y <= 11; ++y)
            for (int x = 29; x <= 31; ++x)
                if (x != 30 || y != 10)
                    m_image.setPixel(x, y, qRgb(180, 180, 180));
        // The call hands back the services that were in force, which TearDown needs. The new ones
        // capture this, so they must not stay installed after the fixture is gone.
        m_previous = KQCtlSetColorChipServices(
            {[this](const POINT& screen, float& r, float& g, float& b, float& a) -> HRESULT {
                 ++m_picks;
                 // Turns a screen point into an image point. With the chip's corner at screen
                 // (100, 200), the point (175, 205) becomes (5, 5). The 70 has to match the one in
                 // OnImage.
                 const QPoint p = QPoint(screen.x, screen.y) - m_origin - QPoint(70, 0);
                 a = 1.0f;
                 // A failed read still writes black with alpha 1. A chip that ignored the result
                 // would turn black, which the tests for unreadable points would notice.
                 if (m_noScreen || !m_image.rect().contains(p)) {
                     r = g = b = 0.0f;
                     return E_INVALIDARG;
                 }
                 const QRgb c = m_image.pixel(p);
                 r = static_cast<float>(qRed(c) / 255.0);
                 g = static_cast<float>(qGreen(c) / 255.0);
                 b = static_cast<float>(qBlue(c) / 255.0);
                 return S_OK;
             },
             [this] { return m_busy; },
             [this](QDrag& drag) {
                 // Records the block in place of running a drag, which would wait for real mouse
                 // input. A drag without mime data leaves an empty array.
                 const QString format = QString::fromLatin1(kKQColorChipMimeFormat);
                 m_dragged = drag.mimeData() ? drag.mimeData()->data(format) : QByteArray();
             }});
    }
    void TearDown() override
    {
        KQCtlSetColorChipServices(m_previous);
        ColourTest::TearDown();
    }
    // Makes a chip and notes where its client corner lies on the screen. m_origin belongs to the
    // chip made last, so a test with several chips must pick from one before it makes the next.
    // The result is null if the window's control is not a chip.
    CKQColorChipCtrl* MakeChip(LPCWSTR text, int w = 40, int h = 30, int id = 7)
    {
        HWND window = MakeSized(L"kqnewcolorchip", text, w, h, id);
        auto* chip = dynamic_cast<CKQColorChipCtrl*>(Control(window));
        if (chip)
            m_origin = chip->GetWidget()->mapToGlobal(QPoint(0, 0));
        return chip;
    }
    static IKQColorChipControl* Face(CKQColorChipCtrl* chip)
    {
        return FaceOf<IKQColorChipControl>(chip->GetCtlWindow(), IID_IKQColorChipControl);
    }
    // Gives the chip's client point for an image pixel. These points lie right of a chip up to 70
    // pixels wide, so they count as off the chip.
    static QPoint OnImage(int x, int y) { return QPoint(70 + x, y); }
    // The codes of the chip's own notifications (hover left out).
    std::vector<LPARAM> Codes() const
    {
        std::vector<LPARAM> codes;
        for (LPARAM code : NotifyCodes())
            if (code != KQCTLN_HOVERENTER && code != KQCTLN_HOVERLEAVE)
                codes.push_back(code);
        return codes;
    }
    // A click on the swatch starts a pick.
    void StartPick(CKQColorChipCtrl* chip, QPoint at = QPoint(10, 10))
    {
        // Press and release share one point, so the mouse covers no distance that could count as a
        // drag.
        Mouse(chip->GetWidget(), QEvent::MouseButtonPress, at);
        Mouse(chip->GetWidget(), QEvent::MouseButtonRelease, at);
    }
    // Sends the same two events as StartPick. During a pick, with a point on the image, they are
    // the second click that ends the session.
    void ClickAt(CKQColorChipCtrl* chip, QPoint at)
    {
        Mouse(chip->GetWidget(), QEvent::MouseButtonPress, at);
        Mouse(chip->GetWidget(), QEvent::MouseButtonRelease, at);
    }
    // Reads the stored doubles through the interface, without going through bytes. This lets tests
    // compare exactly where the chip should keep a value as given.
    static std::vector<double> Colour(CKQColorChipCtrl* chip)
    {
        double r = 0, g = 0, b = 0, a = 0;
        Face(chip)->GetColor(&r, &g, &b, &a);
        return {r, g, b, a};
    }

    QImage m_image;
    QPoint m_origin;
    // What the busy service returns. In these tests 2 cancels a running pick at the next move,
    // while 4 lets it go on.
    ULONG m_busy = 0;
    bool m_noScreen = false;
    // Counts calls to the screen service, failed ones included, since it goes up before the bounds
    // are checked.
    int m_picks = 0;
    QByteArray m_dragged;
    KQCOLORCHIPSERVICES m_previous;
};

TEST_F(ColourChipTest, APackedValueRoundTripsWithAlphaInTheTopByte)
{
    CKQColorChipCtrl* chip = MakeChip(L"");
    ASSERT_NE(chip, nullptr);
    // From the top byte down this is alpha 0x80, blue 0xFF, green 0 and red 0. It therefore reads
    // back as 0, 0, 1 and 128/255.
    VARIANT v = VarI4(static_cast<LONG>(0x80FF0000u));
    Face(chip)->SetValue(&v);
    const std::vector<double> c = Colour(chip);
    EXPECT_EQ(c, (std::vector<double>{0, 0, 1, 128 / 255.0}));
    VARIANT out = VarI4(0);
    Face(chip)->GetValue(&out);
    EXPECT_EQ(static_cast<DWORD>(out.lVal), 0x80FF0000u);

    // The channels become 51 (0x33), 102 (0x66), 153 (0x99) and 255 (0xFF). With red in the lowest
    // byte that packs to 0xFF996633.
    Face(chip)->SetColor(0.2, 0.4, 0.6, 1.0);
    Face(chip)->GetValue(&out);
    EXPECT_EQ(static_cast<DWORD>(out.lVal), 0xFF996633u);

    // An empty value makes it undefined; a request of another type is left alone.
    VARIANT empty;
    VariantInit(&empty);
    Face(chip)->SetValue(&empty);
    EXPECT_TRUE(chip->IsValueUndefined());
    // The variant goes in as a VT_I4 holding 5, so the VT_EMPTY that comes out must have been
    // written by GetValue.
    out = VarI4(5);
    Face(chip)->GetValue(&out);
    EXPECT_EQ(out.vt, VT_EMPTY);
    // Setting a colour ends the undefined state. It comes before the VT_R8 request so that the
    // untouched variant is due to the requested type and not to a missing colour.
    Face(chip)->SetColorRGBA8(255, 0, 0, 255);
    EXPECT_FALSE(chip->IsValueUndefined());
    VARIANT other = Var(3.0);
    Face(chip)->GetValue(&other);
    EXPECT_EQ(other.vt, VT_R8);
    EXPECT_EQ(other.dblVal, 3.0);
}

TEST_F(ColourChipTest, ChannelsAreStoredAsGivenAndReadAsBytesWithinRange)
{
    CKQColorChipCtrl* chip = MakeChip(L"");
    // Storage keeps 1.5 and -0.2, and the limits apply when bytes are made: 1.5 gives 255 and -0.2
    // gives 0. The fraction is cut off, not rounded, so 0.5 * 255 = 127.5 gives 127.
    Face(chip)->SetColor(1.5, -0.2, 0.5, 1.0);
    EXPECT_EQ(Colour(chip), (std::vector<double>{1.5, -0.2, 0.5, 1.0}));
    // Packed leaves the top byte zero even though alpha is 1, unlike GetValue, which puts alpha
    // there.
    EXPECT_EQ(CKQColorChipCtrl::Packed(chip->Color()), RGB(255, 0, 127));
    int r = 0, g = 0, b = 0, a = 0;
    Face(chip)->GetColorRGBA8(&r, &g, &b, &a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{255, 0, 127, 255}));
    // Null outputs are allowed. The call has no result to compare; it just has to return.
    Face(chip)->GetColorRGBA8(nullptr, nullptr, nullptr, nullptr);

    // 51 / 255 is 0.2, and the way back must give 51 again. As fractions are cut off, a stored
    // value slightly too small would show up as 50.
    Face(chip)->SetSecondColorRGBA8(0, 51, 102, 255);
    double sr = 0, sg = 0, sb = 0, sa = 0;
    Face(chip)->GetSecondColor(&sr, &sg, &sb, &sa);
    EXPECT_DOUBLE_EQ(sg, 0.2);
    Face(chip)->GetSecondColorRGBA8(&r, &g, &b, &a);
    EXPECT_EQ((std::vector<int>{r, g, b, a}), (std::vector<int>{0, 51, 102, 255}));
    EXPECT_EQ(Face(chip)->Reserved10(0), E_NOTIMPL);
    EXPECT_EQ(Face(chip)->Reserved15(0), E_NOTIMPL);
}

TEST_F(ColourChipTest, TheWindowTextGivesTheFirstColourAndTheType)
{
    CKQColorChipCtrl* chip = MakeChip(L";r=255;g=51;type=2");
    // The text gives channels as bytes, so 51 becomes 0.2. Blue is not named and becomes 0, while
    // alpha, also not named, becomes 1.
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(Colour(chip), (std::vector<double>{1.0, 0.2, 0.0, 1.0}));
    EXPECT_EQ(chip->m_nType, CKQColorChipCtrl::Readout);
    // The window is 40 by 30, yet the read-out's swatch ends at 62 and 38. Its size does not
    // follow the client area.
    EXPECT_EQ(chip->SwatchRect().right, 62);
    EXPECT_EQ(chip->SwatchRect().bottom, 38);
    // The subclassing name makes the same control.
    CKqBase* made = KQCtlCreateByClassName(L"kqnewcolorchipctrl", TRUE);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<CKQColorChipCtrl*>(made), nullptr);
    // The object comes from the class name without a window, and the caller holds a reference that
    // it has to give back.
    made->Release();
}

TEST_F(ColourChipTest, ASwatchChipDrawsItsColourInsideTheFrameAndBackgroundElsewhere)
{
    CKQColorChipCtrl* chip = MakeChip(L"", 40, 34);
    Face(chip)->SetColorRGBA8(10, 200, 30, 255);
    const QImage picture = chip->Render();
    // COLORREF has red in its lowest byte and QRgb has blue there, so the colour is rebuilt
    // channel by channel before pixels are compared.
    const QRgb background = QColor(GetRValue(KQCtlGetBackgroundColor()), GetGValue(KQCtlGetBackgroundColor()),
                                   GetBValue(KQCtlGetBackgroundColor()))
                                .rgb();
    // The colour fills 4 to 23 in both directions, 20 by 20 pixels. The points at 3 and 24 are the
    // first ones outside it, so a shift by one pixel in either direction fails.
    for (QPoint p : {QPoint(4, 4), QPoint(23, 23), QPoint(14, 10)})
        EXPECT_EQ(picture.pixel(p), qRgb(10, 200, 30)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(3, 3), QPoint(24, 24), QPoint(0, 0)})
        EXPECT_NE(picture.pixel(p), qRgb(10, 200, 30)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(30, 5), QPoint(5, 30), QPoint(39, 33)})
        EXPECT_EQ(picture.pixel(p), background) << p.x() << "," << p.y();

    // Undefined: the frame without a colour.
    VARIANT empty;
    VariantInit(&empty);
    chip->SetValue(&empty);
    EXPECT_NE(chip->Render().pixel(14, 10), qRgb(10, 200, 30));
    // The middle of an undefined chip must also differ from the pixel at (1, 14) near the left
    // edge, so the frame's edge is not simply spread over the swatch.
    EXPECT_NE(chip->Render().pixel(14, 10), picture.pixel(1, 14));
}

TEST_F(ColourChipTest, TheComparisonChipSplitsTheClientAreaWithTheOddPixelOnTheRight)
{
    CKQColorChipCtrl* chip = MakeChip(L";type=1", 41, 20);
    Face(chip)->SetColorRGBA8(255, 255, 0, 255);
    Face(chip)->SetSecondColorRGBA8(0, 0, 255, 255);
    // Right edges are exclusive. Of 41 columns the left half takes 0 to 19 and the right half 20
    // to 40, which is one more.
    EXPECT_EQ(chip->LeftHalf().right, 20);
    EXPECT_EQ(chip->RightHalf().left, 20);
    EXPECT_EQ(chip->RightHalf().right, 41);
    const QImage picture = chip->Render();
    // The second colour is on the left and the first one, which SetColor changes, is on the right.
    EXPECT_EQ(picture.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(19, 19), qRgb(0, 0, 255));
    EXPECT_EQ(picture.pixel(20, 0), qRgb(255, 255, 0));
    EXPECT_EQ(picture.pixel(40, 19), qRgb(255, 255, 0));
    // No drag from it.
    Mouse(chip->GetWidget(), QEvent::MouseButtonPress, QPoint(25, 5));
    Mouse(chip->GetWidget(), QEvent::MouseMove, QPoint(35, 15));
    EXPECT_EQ(chip->DragCount(), 0);
}

TEST_F(ColourChipTest, TheReadoutFollowsTheDisplayModeInATextColourByBrightness)
{
    struct Case {
        double r, g, b;
        COLORREF text;
    };
    CKQColorChipCtrl* chip = MakeChip(L";type=2", 66, 42);
    // In these four cases the text is black where two channels reach 0.42 and white where just one
    // does. The sum does not decide: (0.41, 0.41, 1.0) adds up to more than (0.42, 0.0, 0.42) and
    // still gets white.
    for (const Case& c : {Case{0.5, 0.5, 0.3, RGB(0, 0, 0)}, Case{0.5, 0.3, 0.3, RGB(255, 255, 255)},
                          Case{0.41, 0.41, 1.0, RGB(255, 255, 255)}, Case{0.42, 0.0, 0.42, RGB(0, 0, 0)}}) {
        chip->SetColor(c.r, c.g, c.b, 1);
        EXPECT_EQ(chip->ReadoutTextColour(), c.text) << c.r << " " << c.g << " " << c.b;
    }
    // Hidden mode: the plain colour; visible: dark text in the swatch.
    chip->SetColor(0.8, 0.8, 0.8, 1);
    LONG mode = KQColorDisplayMode::kDefaultMode;
    // SetVisibility changes the local mode value. The chip learns of it through the SetDisplayMode
    // call that follows.
    KQColorDisplayMode::SetVisibility(false, mode);
    chip->SetDisplayMode(mode);
    // Counts pixels darker than 100 within columns 1 to 61 and rows 1 to 37. The fill of 0.8 is
    // about 204 and is not counted, so what remains is the text.
    auto darkPixels = [](const QImage& picture) {
        int count = 0;
        for (int y = 1; y < 38; ++y)
            for (int x = 1; x < 62; ++x)
                count += qGray(picture.pixel(x, y)) < 100;
        return count;
    };
    EXPECT_EQ(darkPixels(chip->Render()), 0);
    KQColorDisplayMode::SetVisibility(true, mode);
    chip->SetDisplayMode(mode);
    // The bound is low because the number of dark pixels depends on the font and its smoothing.
    EXPECT_GT(darkPixels(chip->Render()), 10);
}

TEST_F(ColourChipTest, ThePickSessionTracksTheImageAndCommitsWhereTheButtonGoesUp)
{
    CKQColorChipCtrl* chip = MakeChip(L";syncscrub=1");
    chip->SetColor(0, 1, 0, 1);
    QWidget* widget = chip->GetWidget();
    StartPick(chip);
    ASSERT_TRUE(chip->IsPicking());
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB}));

    // Off the chip the colour follows the image; back on the chip it is the saved one.
    Mouse(widget, QEvent::MouseMove, OnImage(5, 5), {}, Qt::NoButton);
    // Exact comparison works here because red is 1, 0, 0 and survives the step through float
    // unchanged.
    EXPECT_EQ(Colour(chip), (std::vector<double>{1, 0, 0, 1}));
    Mouse(widget, QEvent::MouseMove, QPoint(12, 12), {}, Qt::NoButton);
    EXPECT_EQ(Colour(chip), (std::vector<double>{0, 1, 0, 1}));
    // A plain move sends nothing; a press off the chip makes live changes.
    EXPECT_EQ(Codes().size(), 1u);
    // The press does not end the pick. It marks the button as down, and from then on the chip
    // reports changes as it tracks, because syncscrub is on.
    Mouse(widget, QEvent::MouseButtonPress, OnImage(5, 5));
    BOOL down = FALSE;
    Face(chip)->IsPickButtonDown(&down);
    EXPECT_TRUE(down);
    Mouse(widget, QEvent::MouseMove, OnImage(40, 5));
    EXPECT_EQ(Colour(chip), (std::vector<double>{0, 0, 1, 1}));
    Mouse(widget, QEvent::MouseButtonRelease, OnImage(40, 5));
    EXPECT_FALSE(chip->IsPicking());
    EXPECT_EQ(Colour(chip), (std::vector<double>{0, 0, 1, 1}));
    // One change comes before the end of the scrub, from the tracking with the button held, and
    // one after it for the committed colour. The order matters to a dialog that acts on the last
    // change.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_CHANGED, KQCTLN_ENDSCRUB, KQCTLN_CHANGED}));
}

TEST_F(ColourChipTest, EscapeAndABusyHostRestoreTheSavedColour)
{
    CKQColorChipCtrl* chip = MakeChip(L"");
    chip->SetColor(0, 1, 0, 1);
    QWidget* widget = chip->GetWidget();
    StartPick(chip);
    Mouse(widget, QEvent::MouseMove, OnImage(5, 5), {}, Qt::NoButton);
    Key(widget, QEvent::KeyPress, Qt::Key_Escape);
    // Runs the posted messages before the state is checked, so that work the Escape key left in
    // the queue is done by then.
    KQCtlDispatchPosted();
    EXPECT_FALSE(chip->IsPicking());
    EXPECT_EQ(Colour(chip), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));

    m_messages.clear();
    StartPick(chip);
    // The host turns busy after the pick has begun, and the next move discovers it. The move lies
    // over red, so the green that follows shows that the colour was restored and not read.
    m_busy = 2;
    Mouse(widget, QEvent::MouseMove, OnImage(5, 5), {}, Qt::NoButton);
    EXPECT_FALSE(chip->IsPicking());
    EXPECT_EQ(Colour(chip), (std::vector<double>{0, 1, 0, 1}));
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));
    // Other busy kinds do not cancel.
    m_busy = 4;
    m_messages.clear();
    StartPick(chip);
    Mouse(widget, QEvent::MouseMove, OnImage(5, 5), {}, Qt::NoButton);
    EXPECT_TRUE(chip->IsPicking());
}

TEST_F(ColourChipTest, APickWhereNothingCanBeReadKeepsTheColour)
{
    CKQColorChipCtrl* chip = MakeChip(L"");
    chip->SetColor(0.3, 0.6, 0.9, 1);
    StartPick(chip);
    // Reading fails from here on, after the session has started. The click then ends the pick
    // without a change notice, since no new colour was found.
    m_noScreen = true;
    ClickAt(chip, OnImage(5, 5));
    EXPECT_FALSE(chip->IsPicking());
    EXPECT_EQ(Colour(chip), (std::vector<double>{0.3, 0.6, 0.9, 1}));
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_BEGINSCRUB, KQCTLN_ENDSCRUB}));
}

TEST_F(ColourChipTest, AveragingTakesTheNineNeighboursAndInversePicksTheOppositeHue)
{
    CKQColorChipCtrl* chip = MakeChip(L";pickertype=1");
    StartPick(chip);
    // Cleared after the starting click, so the count covers the second click alone. Press and
    // release together may cost nine reads and no more.
    m_picks = 0;
    ClickAt(chip, OnImage(30, 10));
    EXPECT_EQ(m_picks, 9);
    // (90 + 1440) / 9 is 170, and 170 / 255 is about 0.667. The comparisons allow 1e-6 because the
    // service delivers floats.
    const double mean = (90 + 8 * 180) / 9.0 / 255.0;
    const std::vector<double> c = Colour(chip);
    EXPECT_NEAR(c[0], mean, 1e-6);
    EXPECT_NEAR(c[1], mean, 1e-6);
    // At the image's edge the reads that fail are left out.
    StartPick(chip);
    ClickAt(chip, OnImage(0, 0));
    // Around (0, 0) four of the nine points lie on the image, and they are red. Dividing by the
    // reads that worked gives 1.0; dividing by nine would give 0.44.
    EXPECT_NEAR(Colour(chip)[0], 1.0, 1e-6);

    // Inverse on a swatch: red becomes cyan; on a read-out chip it does nothing.
    CKQColorChipCtrl* inverse = MakeChip(L";pickertype=2", 40, 30, 8);
    StartPick(inverse);
    ClickAt(inverse, OnImage(5, 5));
    const std::vector<double> cyan = Colour(inverse);
    EXPECT_NEAR(cyan[0], 0.0, 1e-6);
    EXPECT_NEAR(cyan[1], 1.0, 1e-6);
    EXPECT_NEAR(cyan[2], 1.0, 1e-6);
    CKQColorChipCtrl* readout = MakeChip(L";pickertype=2;type=2", 66, 42, 9);
    StartPick(readout);
    ClickAt(readout, OnImage(5, 5));
    EXPECT_EQ(Colour(readout), (std::vector<double>{1, 0, 0, 1}));
    // Tint only keeps hue and saturation at full value.
    CKQColorChipCtrl* tint = MakeChip(L";tintonly=1", 40, 30, 10);
    StartPick(tint);
    // The pixel is grey, 90 in every channel, so its saturation is 0. At full value that becomes
    // white, hence 1.0 in red and blue.
    ClickAt(tint, OnImage(30, 10));
    EXPECT_NEAR(Colour(tint)[0], 1.0, 1e-6);
    EXPECT_NEAR(Colour(tint)[2], 1.0, 1e-6);
}

TEST_F(ColourChipTest, ADragCarriesTheFourDoublesToAnotherChip)
{
    CKQColorChipCtrl* source = MakeChip(L"");
    CKQColorChipCtrl* target = MakeChip(L"", 40, 30, 8);
    // Two channels lie outside 0 to 1 on purpose: the block has to carry them as they are, without
    // limiting them.
    source->SetColor(0.25, -0.5, 2.0, 0.75);
    QWidget* widget = source->GetWidget();
    // Exactly the threshold (the system's, at least 5) does not start a drag; one pixel more does.
    const int threshold = std::max(5, QApplication::startDragDistance());
    // With a threshold of 10, the move to (5, 15) covers 10 pixels and starts nothing, and the
    // move to (5, 16) covers 11 and does.
    Mouse(widget, QEvent::MouseButtonPress, QPoint(5, 5));
    Mouse(widget, QEvent::MouseMove, QPoint(5, 5 + threshold));
    EXPECT_EQ(source->DragCount(), 0);
    Mouse(widget, QEvent::MouseMove, QPoint(5, 6 + threshold));
    EXPECT_EQ(source->DragCount(), 1);
    ASSERT_EQ(m_dragged.size(), kKQColorChipBlockSize);
    // Little-endian doubles field by field: 0.25 is 0x3FD0000000000000.
    EXPECT_EQ(static_cast<unsigned char>(m_dragged[7]), 0x3Fu);
    EXPECT_EQ(static_cast<unsigned char>(m_dragged[6]), 0xD0u);
    Mouse(widget, QEvent::MouseButtonRelease, QPoint(5, 6 + threshold));
    // The release after a drag is not taken as a click, so it starts no pick.
    EXPECT_FALSE(source->IsPicking());

    // What the drop hands the receiving chip (the widget's drop event passes the format's data on).
    EXPECT_TRUE(target->Drop(m_dragged));
    EXPECT_EQ(Colour(target), (std::vector<double>{0.25, -0.5, 2.0, 0.75}));
    EXPECT_EQ(Colour(source), (std::vector<double>{0.25, -0.5, 2.0, 0.75}));
    // The single change belongs to the receiving chip. The source keeps its colour and announces
    // nothing, as a drag copies.
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_CHANGED}));
}

TEST_F(ColourChipTest, DropsWithoutTheFormatOrWithABadBlockAreRefused)
{
    CKQColorChipCtrl* chip = MakeChip(L"");
    chip->SetColor(0.1, 0.2, 0.3, 1);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // An empty block, one a byte short, and three of full length with a NaN or an infinity in red,
    // alpha or green. Checking the length alone would let the last three through.
    for (const QByteArray& block :
         {QByteArray(), KQColorChipMakeBlock(1, 1, 1, 1).left(31), KQColorChipMakeBlock(nan, 0, 0, 1),
          KQColorChipMakeBlock(0, 0, 0, inf), KQColorChipMakeBlock(0, -inf, 0, 1)}) {
        EXPECT_FALSE(chip->Drop(block)) << block.size();
        // The sevens show whether a refused block has touched the output.
        double rgba[4] = {7, 7, 7, 7};
        EXPECT_FALSE(KQColorChipReadBlock(block, rgba));
        EXPECT_EQ(rgba[0], 7.0);
    }
    EXPECT_EQ(Colour(chip), (std::vector<double>{0.1, 0.2, 0.3, 1}));
    EXPECT_TRUE(Codes().empty());

    QMimeData text;
    text.setText(QStringLiteral("red"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(chip->GetWidget(), &enter);
    EXPECT_FALSE(enter.isAccepted());
    QMimeData ours;
    ours.setData(QString::fromLatin1(kKQColorChipMimeFormat), KQColorChipMakeBlock(1, 0, 0, 1));
    QDragEnterEvent enterOurs(QPoint(10, 10), Qt::CopyAction, &ours, Qt::LeftButton, {});
    QApplication::sendEvent(chip->GetWidget(), &enterOurs);
    EXPECT_TRUE(enterOurs.isAccepted());
    EXPECT_EQ(enterOurs.dropAction(), Qt::CopyAction);

    // The drop itself (each goes to the widget that took the drag's entry): a short block is
    // refused with the colour kept, a whole one is taken.
    QMimeData cut;
    cut.setData(QString::fromLatin1(kKQColorChipMimeFormat), KQColorChipMakeBlock(0, 1, 0, 1).left(31));
    QDropEvent refused(QPointF(10, 10), Qt::CopyAction, &cut, Qt::LeftButton, {});
    QApplication::sendEvent(chip->GetWidget(), &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_EQ(Colour(chip), (std::vector<double>{0.1, 0.2, 0.3, 1}));
    // QApplication forgets the drag's target once a drop has been delivered. Without another enter
    // event the next drop would not reach the chip.
    QDragEnterEvent again(QPoint(10, 10), Qt::CopyAction, &ours, Qt::LeftButton, {});
    QApplication::sendEvent(chip->GetWidget(), &again);
    QDropEvent taken(QPointF(10, 10), Qt::CopyAction, &ours, Qt::LeftButton, {});
    // Cleared by hand, so the accepted flag seen afterwards was set by the chip.
    taken.setAccepted(false);
    QApplication::sendEvent(chip->GetWidget(), &taken);
    EXPECT_TRUE(taken.isAccepted());
    EXPECT_EQ(taken.dropAction(), Qt::CopyAction);
    EXPECT_EQ(Colour(chip), (std::vector<double>{1, 0, 0, 1}));
}

TEST_F(ColourChipTest, TheDisplayModeAndPickerOptionsAreAnnouncedWhenTheyChange)
{
    CKQColorChipCtrl* chip = MakeChip(L";type=2", 66, 42);
    LONG mode = 0;
    EXPECT_EQ(Face(chip)->GetDisplayMode(nullptr), S_OK);
    // Setting the mode that is already in force is no change and is not announced.
    Face(chip)->SetDisplayMode(chip->DisplayMode());
    EXPECT_TRUE(Codes().empty());
    Face(chip)->SetDisplayMode(static_cast<LONG>(0x80007000u));
    Face(chip)->GetDisplayMode(&mode);
    // The top bit is set, so the LONG is negative. Both sides are compared as DWORD.
    EXPECT_EQ(static_cast<DWORD>(mode), 0x80007000u);
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{KQCTLN_SETTINGSCHANGED}));

    // "No display" hides the read-out; averaging toggles the option.
    chip->RunMenuCommand(kKQChipCmdNoDisplay);
    EXPECT_FALSE(KQColorDisplayMode::GetVisibility(chip->DisplayMode()));
    chip->RunMenuCommand(kKQChipCmdAverage);
    EXPECT_EQ(chip->m_nPickerType, 1);

    CKQColorChipCtrl* swatch = MakeChip(L"", 40, 30, 8);
    // Both chips report to the same dialog, so the first chip's messages are dropped before the
    // second one's are counted.
    m_messages.clear();
    swatch->RunMenuCommand(kKQChipCmdInverse);
    swatch->RunMenuCommand(kKQChipCmdAverage);
    // The options are separate bits, inverse 2 and averaging 1. The value goes 0, 2, 3 and, with
    // inverse switched off again, 1. Three commands give three notices.
    EXPECT_EQ(swatch->m_nPickerType, 3);
    swatch->RunMenuCommand(kKQChipCmdInverse);
    EXPECT_EQ(swatch->m_nPickerType, 1);
    EXPECT_EQ(Codes().size(), 3u);
}

TEST_F(ColourChipTest, NotificationsOfThePopupArePassedOnAndDisplayNarrowingLastsUntilTheNextLayout)
{
    CKQColorChipCtrl* chip = MakeChip(L";type=2", 66, 42);
    // The dialog hears 0, 3 and 4 in the order sent, while 15 and 1 stop at the chip.
    for (LPARAM code : {0, 3, 4, 15, 1})
        chip->WindowProc(KQCtlNotifyMessage(), 0, code);
    EXPECT_EQ(Codes(), (std::vector<LPARAM>{0, 3, 4}));

    VARIANT on;
    VariantInit(&on);
    on.vt = VT_BOOL;
    on.boolVal = VARIANT_TRUE;
    chip->SetCtlProperty(L"leftdisplay", -1, &on);
    EXPECT_EQ(chip->FrameRect().right, 63);
    chip->SetCtlProperty(L"rightdisplay", -1, &on);
    EXPECT_EQ(chip->SwatchRect().left, 0);
    EXPECT_EQ(chip->SwatchRect().right, 61);
    // A layout works out the rectangles afresh and does not apply the narrowing again, although
    // both properties are still set. Code that wants narrow chips has to set the properties after
    // sizing them.
    chip->OnSize(66, 42);
    EXPECT_EQ(chip->FrameRect().right, 66);
    EXPECT_EQ(chip->SwatchRect().left, 1);
}

TEST_F(ColourChipTest, TheEyedropperButtonShowsItsState)
{
    CKQColorChipCtrl* chip = MakeChip(L";type=4", 26, 26);
    RECT r{};
    EXPECT_TRUE(chip->GetRedrawRect(&r));
    const QRgb idle = chip->Render().pixel(10, 10);
    StartPick(chip);
    ASSERT_TRUE(chip->IsPicking());
    // The button looks different while a pick runs, and Cancel must bring back the very same
    // pixel, not just end the session.
    EXPECT_NE(chip->Render().pixel(10, 10), idle);
    chip->Cancel();
    EXPECT_EQ(chip->Render().pixel(10, 10), idle);
}

// Takes over the chip fixture's services and StartPick. MakeDual does not set m_origin, so OnImage
// points do not line up with the test image here; the pick below is just begun and cancelled.
class DualColourChipTest : public ColourChipTest {
protected:
    CKQDualColorChipCtrl* MakeDual(LPCWSTR text, int w = 200)
    {
        HWND window = MakeSized(L"kqnewdualcolorchip", text, w, 42, 30);
        return dynamic_cast<CKQDualColorChipCtrl*>(Control(window));
    }
    static CKQColorChipCtrl* Chip(HWND window) { return dynamic_cast<CKQColorChipCtrl*>(CKqBase::FromHandle(window)); }
    // The notifications the dialog heard, with the id they came under.
    std::vector<std::pair<WPARAM, LPARAM>> Heard() const
    {
        // Keeps the sender's id beside the code, since the id is what shows whether a notice came
        // under the dual chip's 30 or under a chip's own.
        std::vector<std::pair<WPARAM, LPARAM>> out;
        for (const Message& m : m_messages)
            if (m.message == KQCtlNotifyMessage() && m.lParam != KQCTLN_HOVERENTER && m.lParam != KQCTLN_HOVERLEAVE)
                out.emplace_back(m.wParam, m.lParam);
        return out;
    }
};

TEST_F(DualColourChipTest, TwoReadoutChipsSitAtFixedPlacesWhateverTheSize)
{
    CKQDualColorChipCtrl* dual = MakeDual(L"");
    ASSERT_NE(dual, nullptr);
    CKQColorChipCtrl* left = Chip(dual->LeftChip());
    CKQColorChipCtrl* right = Chip(dual->RightChip());
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_EQ(KQCtlGetDlgCtrlID(dual->LeftChip()), 200);
    EXPECT_EQ(KQCtlGetDlgCtrlID(dual->RightChip()), 201);
    // The chips take 62 and 66 columns, 128 together, of a window 200 wide. Column 150 below is
    // therefore bare background.
    EXPECT_EQ(left->GetWidget()->geometry(), QRect(0, 0, 62, 42));
    EXPECT_EQ(right->GetWidget()->geometry(), QRect(62, 0, 66, 42));
    EXPECT_EQ(left->m_nType, CKQColorChipCtrl::Readout);
    EXPECT_EQ(right->m_nType, CKQColorChipCtrl::Readout);
    EXPECT_TRUE(left->m_bLeftDisplay);
    EXPECT_TRUE(right->m_bRightDisplay);
    // The left frame ends at 63 in a widget 62 wide, so its last column is cut off. The right
    // swatch starts at 0, and the two colours meet without a line between them.
    EXPECT_EQ(left->FrameRect().right, 63);
    EXPECT_EQ(right->SwatchRect().left, 0);
    EXPECT_FALSE(left->m_bSyncScrub);

    // The chips draw themselves; the rest is the module background.
    left->SetColor(1, 1, 0, 1);
    const QImage picture = dual->GetWidget()->grab().toImage();
    const COLORREF bg = KQCtlGetBackgroundColor();
    EXPECT_EQ(QColor(picture.pixel(150, 20)), QColor(GetRValue(bg), GetGValue(bg), GetBValue(bg)));
    EXPECT_EQ(QColor(picture.pixel(20, 30)), QColor(255, 255, 0));

    // Each chip's faces are reached through the dual chip's.
    auto* face = FaceOf<IKQDualColorChipControl>(dual->GetCtlWindow(), IID_IKQDualColorChipControl);
    ASSERT_NE(face, nullptr);
    IKQColorChipControl* chipFace = nullptr;
    // A successful query hands out a reference of its own, so each one is paired with a Release.
    ASSERT_EQ(face->QueryRightChip(IID_IKQColorChipControl, reinterpret_cast<void**>(&chipFace)), S_OK);
    chipFace->SetColor(0, 0, 1, 1);
    chipFace->Release();
    EXPECT_EQ(right->Color().GetBlue(), 1.0);
    EXPECT_EQ(face->QueryLeftChip(IID_IKQColorChipControl, reinterpret_cast<void**>(&chipFace)), S_OK);
    chipFace->Release();

    // Without chips (no window) the queries fail and leave the output.
    auto* bare = new CKQDualColorChipCtrl;
    // A recognisable address, so the test can tell an output left alone from one set to null.
    void* untouched = &bare;
    EXPECT_EQ(bare->QueryLeftChip(IID_IKQColorChipControl, &untouched), E_FAIL);
    EXPECT_EQ(untouched, &bare);
    bare->Release();
}

TEST_F(DualColourChipTest, TheDisplayModeIsKeptTheSameAndNotificationsComeUnderItsOwnId)
{
    CKQDualColorChipCtrl* dual = MakeDual(L";syncscrub=1");
    CKQColorChipCtrl* left = Chip(dual->LeftChip());
    CKQColorChipCtrl* right = Chip(dual->RightChip());
    EXPECT_TRUE(left->m_bSyncScrub);
    EXPECT_TRUE(right->m_bSyncScrub);

    // A mode chosen on the right chip reaches the left one.
    right->SetDisplayMode(static_cast<LONG>(0x80007000u));
    EXPECT_EQ(static_cast<DWORD>(left->DisplayMode()), 0x80007000u);
    EXPECT_EQ(static_cast<DWORD>(dual->m_nDisplayType), 0x80007000u);
    // The left chip's change back was the same mode: no second round.
    EXPECT_EQ(Heard(), (std::vector<std::pair<WPARAM, LPARAM>>{{30, KQCTLN_SETTINGSCHANGED}}));

    // Other codes pass unchanged and change nothing.
    m_messages.clear();
    dual->OnChipNotify(201, KQCTLN_BEGINSCRUB);
    // Id 7 is neither 200 nor 201. The code is still passed on, but no mode is taken over from it.
    dual->OnChipNotify(7, KQCTLN_SETTINGSCHANGED);
    EXPECT_EQ(Heard(), (std::vector<std::pair<WPARAM, LPARAM>>{{30, KQCTLN_BEGINSCRUB}, {30, KQCTLN_SETTINGSCHANGED}}));
    EXPECT_EQ(static_cast<DWORD>(dual->m_nDisplayType), 0x80007000u);

    // A pick on a chip is heard from the dual chip.
    m_messages.clear();
    StartPick(left);
    EXPECT_EQ(Heard(), (std::vector<std::pair<WPARAM, LPARAM>>{{30, KQCTLN_BEGINSCRUB}}));
    left->Cancel();
}

TEST_F(DualColourChipTest, TheDisplayTypePropertyReachesBothChipsButTheWindowTextOnlyTheMember)
{
    CKQDualColorChipCtrl* dual = MakeDual(L";displaytype=3");
    EXPECT_EQ(dual->m_nDisplayType, 3);
    // The text's displaytype changes the member and leaves both chips at 0. Setting the property
    // later passes 5 on to both, so the two routes are not interchangeable.
    EXPECT_EQ(Chip(dual->LeftChip())->DisplayMode(), 0);
    EXPECT_EQ(Chip(dual->RightChip())->DisplayMode(), 0);

    auto* ui = FaceOf<IKQControlUI>(dual->GetCtlWindow(), IID_IKQControlUI);
    ASSERT_NE(ui, nullptr);
    const GUID displayType = {0xACBCF6A0, 0x7AFA, 0x494B, {0xAE, 0xED, 0x77, 0x87, 0xBF, 0x91, 0xA5, 0x8B}};
    VARIANT five = VarI4(5);
    EXPECT_EQ(ui->SetProperty(&displayType, &five), S_OK);
    EXPECT_EQ(dual->m_nDisplayType, 5);
    EXPECT_EQ(Chip(dual->LeftChip())->DisplayMode(), 5);
    EXPECT_EQ(Chip(dual->RightChip())->DisplayMode(), 5);
}

} // namespace
