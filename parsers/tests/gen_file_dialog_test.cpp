// The codec dialog of the video media files over a stand-in project and video HAL.
#include "ui/parser_dialogs.h"

#include "qt_test_app.h"

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/fake_video_control.h>

#include <corbel/video_compression.h>
#include <corbel/video_formats.h>

#include <kestral/video_compression_id.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>


namespace {

using harlen::CDialogGenFile;

using tovaline_test::MakeCompression;

class GenFileDialog : public WithUser {
protected:
    void SetUp() override
    {
        WithUser::SetUp();
        m_content = tovaline_test::InstallHDContent();
        m_content->SetLong(L"Project Hardware AspectRatio Numerator", 16);
        m_content->SetLong(L"Project Hardware AspectRatio Denominator", 9);
        m_content->SetLong(L"Project Hardware Attributes", 0);
        m_hal.compressions = {
            MakeCompression(1, 0, 0, L"Uncompressed", L""),
            MakeCompression(500, 0x30, 4, L"DV", L"DV 25"),
            MakeCompression(600, 0x38, 5, L"HD codec", L"220", 5.5),
        };
    }
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        WithUser::TearDown();
    }
    void ProjectCompression(ULONG vcid, double ratio)
    {
        m_content->Set(L"Project Compression Type", static_cast<double>(vcid));
        m_content->Set(L"Project Compression Ratio", ratio);
    }
    // Picks a top-level entry of the open popup menu by keyboard.
    static void whenMenuChoose(const QString& caption)
    {
        whenPopupShown<QMenu>([caption](QMenu& menu) {
            for (QAction* action : menu.actions()) {
                if (action->text() == caption) {
                    menu.setActiveAction(action);
                    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
                    QApplication::sendEvent(&menu, &enter);
                    return;
                }
            }
            ADD_FAILURE() << "no entry " << caption.toStdString();
            menu.close();
        });
    }

    tovaline_test::StandInContent* m_content = nullptr;
    tovaline_test::FakeVideoControl m_hal;
};

TEST_F(GenFileDialog, StartsFromTheProjectsCompressionAndHandsTheChoiceBack)
{
    ProjectCompression(500, 1.0);
    {
        CDialogGenFile dialog(nullptr, nullptr, &m_hal);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("GEN/OMF/MXF Compression Codec"));
        EXPECT_EQ(dialog.codecButton->text(), QStringLiteral("Uncompressed"));
        ASSERT_TRUE(dialog.OnInitDialog());
        EXPECT_EQ(dialog.codecButton->text(), QStringLiteral(" DV "));
        tagKQHwVideoCompressionFormat out{};
        ASSERT_TRUE(dialog.GetCompressionFormat(&out));
        EXPECT_EQ(out.vcid, 500u);

        // A codec with a ratio shows its interface name.
        whenMenuChoose(QStringLiteral("HD codec"));
        dialog.codecButton->click();
        wchar_t name[97] = {};
        const auto hd = m_hal.compressions[2];
        KQHWGetUICodecName(&hd, name, 96);
        EXPECT_EQ(dialog.codecButton->text(), QString::fromWCharArray(name));
        ASSERT_TRUE(dialog.GetCompressionFormat(&out));
        EXPECT_EQ(out.vcid, 600u);

        whenMenuChoose(QStringLiteral("Uncompressed"));
        dialog.codecButton->click();
        EXPECT_EQ(dialog.codecButton->text(), QStringLiteral(" Uncompressed "));
        out = tagKQHwVideoCompressionFormat{};
        ASSERT_TRUE(dialog.GetCompressionFormat(&out));
        EXPECT_EQ(out.vcid, 1u);
    }
    EXPECT_EQ(m_hal.refs, 1u);
}

TEST_F(GenFileDialog, UncompressedAskedAsPackedIsTheProjectsPackedCompression)
{
    tagKQHwVideoFormat video{};
    video.dwSize = sizeof video;
    ASSERT_EQ(KQContentGetCurrentVideoFormat(&video), S_OK);
    ULONG packed = 0;
    ASSERT_EQ(KQHWGetPackedVcID(&video, &packed, FALSE), S_OK);
    ASSERT_TRUE(KSIsVcIDPacked(packed));
    // The HAL knows the packed compression but does not offer it in the menu.
    m_hal.compressions.push_back(MakeCompression(packed, 0x10, 9, L"Packed", L"10-bit"));
    ProjectCompression(1, 1.0);

    CDialogGenFile dialog(nullptr, nullptr, &m_hal);
    ASSERT_TRUE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.codecButton->text(), QStringLiteral(" Uncompressed "));
    tagKQHwVideoCompressionFormat out{};
    out.vcid = packed;
    ASSERT_TRUE(dialog.GetCompressionFormat(&out));
    EXPECT_EQ(out.vcid, packed);
    EXPECT_EQ(std::wstring(out.szName), L"Packed");
}

TEST_F(GenFileDialog, ACompressionTheHalDoesNotOfferFallsBackToUncompressed)
{
    ProjectCompression(777, 2.0);
    CDialogGenFile dialog(nullptr, nullptr, &m_hal);
    bool shown = false;
    whenShown<CDialogGenFile>([&shown](CDialogGenFile& d) {
        shown = true;
        EXPECT_EQ(d.codecButton->text(), QStringLiteral(" Uncompressed "));
        d.buttons->button(QDialogButtonBox::Ok)->click();
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    EXPECT_TRUE(shown);
}

TEST_F(GenFileDialog, WithoutAProjectNothingIsChosen)
{
    KQContentSetContent(nullptr);
    CDialogGenFile dialog(nullptr, nullptr, &m_hal);
    EXPECT_FALSE(dialog.OnInitDialog());
    EXPECT_EQ(dialog.codecButton->text(), QStringLiteral("Uncompressed"));
    tagKQHwVideoCompressionFormat out{};
    EXPECT_FALSE(dialog.GetCompressionFormat(&out));
    EXPECT_FALSE(dialog.GetCompressionFormat(nullptr));
}

} // namespace
