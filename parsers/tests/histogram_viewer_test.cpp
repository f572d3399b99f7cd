#include "ui/histogram_viewer.h"

#include "flat_image.h"
#include "qt_test_app.h"

#include <kestral/pixel_format_ids.h>

#include <QAction>
#include <QMenu>

namespace {

using namespace harlen;

using HistogramViewer = WithUser;

// A viewer placed over a 200 x 50 placeholder at (20, 30) of a shown parent.
struct Placed {
    QWidget parent;
    QWidget* placeholder = new QWidget(&parent);
    CHistogramViewer* viewer = new CHistogramViewer;

    Placed()
    {
        parent.resize(300, 200);
        placeholder->setGeometry(20, 30, 200, 50);
        parent.show();
        EXPECT_EQ(viewer->Create(&parent, placeholder), S_OK);
    }

    QAction* action(const QPoint& global, const QString& text)
    {
        menu = viewer->ContextMenuAt(global);
        if (!menu)
            return nullptr;
        for (QAction* a : menu->actions())
            if (a->text() == text)
                return a;
        return nullptr;
    }
    QPoint inside() const { return viewer->mapToGlobal(QPoint(10, 10)); }

    std::unique_ptr<QMenu> menu;
};

TEST_F(HistogramViewer, SitsOverThePlaceholderAndPaintsTheRenderedHistogram)
{
    Placed p;
    EXPECT_EQ(p.viewer->geometry(), QRect(20, 30, 200, 50));
    EXPECT_TRUE(p.viewer->isVisible());
    EXPECT_EQ(p.viewer->Renderer().Width(), 200);
    EXPECT_EQ(p.viewer->Renderer().Height(), 50);
    EXPECT_EQ(p.viewer->SetImage(nullptr), E_FAIL);

    Image image = flatImage(MFIF_RGBA_RAW_32, 128);
    ASSERT_EQ(p.viewer->SetImage(image.get()), S_OK);
    const QImage bitmap = p.viewer->Bitmap();
    const auto& canvas = p.viewer->Renderer().Canvas();
    // The bitmap holds the canvas, and painting shows the bitmap.
    for (QPoint at : {QPoint(0, 0), QPoint(100, 49), QPoint(199, 25)}) {
        const std::uint8_t* px = canvas.data() + (at.y() * 200 + at.x()) * 4;
        EXPECT_EQ(bitmap.pixel(at) & 0xFFFFFF, static_cast<QRgb>(px[0] | px[1] << 8 | px[2] << 16));
    }
    const QImage painted = p.viewer->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(painted.size(), bitmap.size());
    EXPECT_EQ(painted, bitmap);
    QImage black(bitmap.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    EXPECT_NE(bitmap, black);
}

TEST_F(HistogramViewer, TheContextMenuZoomsAndSwitchesChannels)
{
    Placed p;
    Image image = flatImage(MFIF_RGBA_RAW_32, 128);
    ASSERT_EQ(p.viewer->SetImage(image.get()), S_OK);
    const float peak = p.viewer->Renderer().VerticalMax();

    auto menu = p.viewer->ContextMenuAt(p.inside());
    ASSERT_TRUE(menu);
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts, (QStringList{"Zoom In", "Zoom Out", "Reset Zoom", "-", "Red", "Green", "Blue"}));

    p.action(p.inside(), "Zoom In")->trigger();
    p.action(p.inside(), "Zoom In")->trigger();
    EXPECT_FLOAT_EQ(p.viewer->Renderer().Zoom(), 4.0f);
    EXPECT_FLOAT_EQ(p.viewer->Renderer().VerticalMax(), peak / 4);
    p.action(p.inside(), "Reset Zoom")->trigger();
    p.action(p.inside(), "Zoom Out")->trigger();
    EXPECT_FLOAT_EQ(p.viewer->Renderer().Zoom(), 0.5f);

    QAction* red = p.action(p.inside(), "Red");
    EXPECT_TRUE(red->isCheckable() && red->isChecked());
    red->trigger();
    EXPECT_EQ(p.viewer->Renderer().Channels(), CHistogramRenderer::kGreen | CHistogramRenderer::kBlue);
    EXPECT_FALSE(p.action(p.inside(), "Red")->isChecked());
    p.action(p.inside(), "Green")->trigger();
    p.action(p.inside(), "Blue")->trigger();
    EXPECT_EQ(p.viewer->Renderer().Channels(), 0u);
    // With every channel off the scale is 1 over the zoom.
    EXPECT_FLOAT_EQ(p.viewer->Renderer().VerticalMax(), 2.0f);
    p.action(p.inside(), "Blue")->trigger();
    EXPECT_EQ(p.viewer->Renderer().Channels(), CHistogramRenderer::kBlue);
}

TEST_F(HistogramViewer, NoMenuOutsideTheViewer)
{
    Placed p;
    EXPECT_EQ(p.viewer->ContextMenuAt(p.viewer->mapToGlobal(QPoint(-1, 10))), nullptr);
    EXPECT_EQ(p.viewer->ContextMenuAt(p.viewer->mapToGlobal(QPoint(200, 10))), nullptr);
    EXPECT_NE(p.viewer->ContextMenuAt(p.viewer->mapToGlobal(QPoint(199, 49))), nullptr);
}

} // namespace
