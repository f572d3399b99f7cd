/*
 * Draws small pictures through KQDrawGDI onto a QImage and reads pixels back to check position,
 * orientation and clipping, then checks how the internal bitmap grows and which errors are
 * reported. Pictures are stored bottom row first, so RowGreys gives each buffer row its own grey
 * and a pixel's colour tells which row landed there. An image and a painter must both be set
 * before drawing. The last test calls the row converters and the multiplication table directly.
 */
#include "drawing_support.h"

#include <pendra/draw_gdi.h>

#include <oskel/dib_rows.h>

#include <kestral/pixel_format_ids.h>
#include <platform/hresult.h>

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using pendra_test::Bytes;
using pendra_test::MakeImage;

namespace {

// A picture whose buffer row r (counted from the bottom) is grey 10 * (r + 1).
platform::ComPtr<IKQImage> RowGreys(LONG w, LONG h)
{
    auto image = MakeImage(MFIF_MONO_RAW_8, w, h);
    BYTE* p = Bytes(image.get());
    // Rows are packed at one byte per pixel, w bytes apart. In a 5 by 4 picture bytes 0 to 4 hold
    // 10 and bytes 15 to 19 hold 40. Beyond 25 rows the grey would no longer fit in a byte.
    for (LONG r = 0; r < h; ++r)
        std::memset(p + r * w, 10 * (r + 1), static_cast<std::size_t>(w));
    return image;
}

class DrawGDITest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_surface = QImage(40, 30, QImage::Format_RGB32);
        // The three channels differ, so no grey from RowGreys can be mistaken for an untouched
        // pixel.
        m_surface.fill(QColor(1, 2, 3));
    }
    QImage m_surface;
};

TEST_F(DrawGDITest, DrawsUprightAtThePosition)
{
    auto image = RowGreys(5, 4);
    QPainter painter(&m_surface);
    KQDrawGDI draw;
    draw.SetInputImg(image.get());
    draw.SetPos(qbILVector2l{10, 6});
    draw.SetDC(&painter);
    EXPECT_EQ(draw.Verify(), VEMT_STATUS_OK);
    EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
    painter.end();
    // The picture's top (buffer row 3) at surface line 6, its bottom at line 9.
    EXPECT_EQ(m_surface.pixelColor(10, 6), QColor(40, 40, 40));
    EXPECT_EQ(m_surface.pixelColor(14, 9), QColor(10, 10, 10));
    EXPECT_EQ(m_surface.pixelColor(15, 9), QColor(1, 2, 3));
    EXPECT_EQ(m_surface.pixelColor(10, 10), QColor(1, 2, 3));
}

TEST_F(DrawGDITest, PartlyClippedImageDrawsOnlyItsVisiblePartInPlace)
{
    auto image = RowGreys(6, 6);
    QPainter painter(&m_surface);
    // The clip covers 3 to 22 in both directions and the picture 0 to 5, which leaves 3 to 5, a 3
    // by 3 part.
    painter.setClipRect(QRect(3, 3, 20, 20));
    KQDrawGDI draw;
    draw.SetInputImg(image.get());
    draw.SetPos(qbILVector2l{0, 0});
    draw.SetDC(&painter);
    EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
    painter.end();
    // The bitmap is sized for the visible part, 3 by 3, and not for the whole 6 by 6 picture.
    EXPECT_EQ(draw.GetDIBRect().right, 3);
    EXPECT_EQ(draw.GetDIBRect().bottom, 3);
    EXPECT_EQ(m_surface.pixelColor(2, 2), QColor(1, 2, 3));
    // Surface line 3 shows picture line 3 from the top, buffer row 2.
    EXPECT_EQ(m_surface.pixelColor(3, 3), QColor(30, 30, 30));
    EXPECT_EQ(m_surface.pixelColor(5, 5), QColor(10, 10, 10));
}

TEST_F(DrawGDITest, NothingVisibleDrawsNothingAndMakesNoBitmap)
{
    auto image = RowGreys(5, 5);
    QPainter painter(&m_surface);
    KQDrawGDI draw;
    draw.SetInputImg(image.get());
    draw.SetDC(&painter);
    // Lies outside the 40 by 30 surface, so the picture misses it altogether.
    draw.SetPos(qbILVector2l{100, 100});
    EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
    // An empty clip hides everything, although the position set next is on the surface.
    painter.setClipRect(QRect());
    draw.SetPos(qbILVector2l{0, 0});
    EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
    // Zero width shows that neither call made a bitmap; drawing nothing still counts as success.
    EXPECT_EQ(draw.GetDIBRect().right, 0);
    painter.end();
    EXPECT_EQ(m_surface.pixelColor(0, 0), QColor(1, 2, 3));
}

TEST_F(DrawGDITest, BitmapGrowsPerDimensionAndIsReused)
{
    // Large enough that no step is clipped, since clipping would make the bitmap smaller than the
    // picture.
    QImage big(200, 200, QImage::Format_RGB32);
    QPainter painter(&big);
    KQDrawGDI draw;
    draw.SetDC(&painter);
    struct Step {
        LONG w, h, dibW, dibH;
    };
    // Each side keeps its maximum so far: 60 by 80 after 100 by 50 gives 100 by 80, and 40 by 40
    // then changes nothing.
    for (const Step s : {Step{100, 50, 100, 50}, Step{60, 80, 100, 80}, Step{40, 40, 100, 80}}) {
        auto image = MakeImage(MFIF_RGBA_RAW_32, s.w, s.h);
        draw.SetInputImg(image.get());
        EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
        EXPECT_EQ(draw.GetDIBRect().right, s.dibW);
        EXPECT_EQ(draw.GetDIBRect().bottom, s.dibH);
    }
}

TEST_F(DrawGDITest, FormatsAndMissingPieces)
{
    KQDrawGDI fresh;
    // Cleared so that the code read below comes from Verify and not from an earlier call.
    SetLastError(0);
    EXPECT_EQ(fresh.Verify(), VEMT_STATUS_FAILED);
    // Image and painter are both missing, and the image is the one reported.
    EXPECT_EQ(GetLastError(), KQDRAWGDI_ERR_NO_IMAGE);

    auto ycc = MakeImage(MFIF_CbYCrY_16, 4, 4);
    QPainter painter(&m_surface);
    KQDrawGDI draw;
    draw.SetInputImg(ycc.get());
    draw.SetDC(&painter);
    // An unsupported format makes Execute draw nothing and still return OK; only Verify reports
    // it.
    EXPECT_EQ(draw.Execute(), VEMT_STATUS_OK);
    EXPECT_EQ(draw.GetDIBRect().right, 0);
    EXPECT_EQ(draw.Verify(), VEMT_STATUS_FAILED);
    EXPECT_EQ(GetLastError(), KQDRAWGDI_ERR_FORMAT);

    auto rgba = MakeImage(MFIF_RGBA_RAW_64, 4, 4);
    // The image has a supported format, so the missing painter is the only fault. Unlike a wrong
    // format, it makes Execute fail too.
    KQDrawGDI noDc;
    noDc.SetInputImg(rgba.get());
    EXPECT_EQ(noDc.Verify(), VEMT_STATUS_FAILED);
    EXPECT_EQ(GetLastError(), KQDRAWGDI_ERR_NO_DC);
    EXPECT_EQ(noDc.Execute(), VEMT_STATUS_FAILED);
    painter.end();
}

TEST(DibRowsTest, ConvertersGiveBlueGreenRed)
{
    const BYTE rgba[] = {10, 20, 30, 40};
    // Each channel has its low byte first, and the converter keeps the high one: 0x01, 10 becomes
    // 10.
    const BYTE rgba64[] = {0x01, 10, 0x02, 20, 0x03, 30, 0, 0};
    // The value is 77 * 256 + 255. Rounding would give 78, so the expected 77 shows that the low
    // byte is cut off.
    const BYTE mono16[] = {0xFF, 77};
    const BYTE mono8[] = {99};
    BYTE out[3] = {};
    qbILRowRgba32ToDib24(rgba, out, 1);
    // Red, green, blue 10, 20, 30 come out in reverse order, and the fourth byte is dropped.
    EXPECT_EQ((std::vector<BYTE>(out, out + 3)), (std::vector<BYTE>{30, 20, 10}));
    qbILRowRgba64ToDib24(rgba64, out, 1);
    EXPECT_EQ((std::vector<BYTE>(out, out + 3)), (std::vector<BYTE>{30, 20, 10}));
    qbILRowMono16ToDib24(mono16, out, 1);
    EXPECT_EQ((std::vector<BYTE>(out, out + 3)), (std::vector<BYTE>{77, 77, 77}));
    qbILRowMono8ToDib24(mono8, out, 1);
    EXPECT_EQ((std::vector<BYTE>(out, out + 3)), (std::vector<BYTE>{99, 99, 99}));
    EXPECT_EQ(vemtNormMult[200][255], 200);
    EXPECT_EQ(vemtNormMult[255][128], 128);
    // The table holds a * b / 255: 128 * 128 / 255 is about 64.25, stored as 64. Dividing by 256
    // would break the first check, as 200 * 255 / 256 falls below 200.
    EXPECT_EQ(vemtNormMult[128][128], 64);
}

} // namespace
