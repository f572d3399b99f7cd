// The viewer LUT dialog: the user edits the viewer's LUT and the LUT manager
// keeps the result; nothing is asked for a project that shows no viewer LUT.
#include <glaver/viewer.h>
#include <glaver/viewer_automation.h>

#include <tamsk/control_ids.h>
#include <tamsk/rgb_lut_controls.h>
#include <tamsk/rgb_lut_dialog.h>

#include <kestral/pixel_format_ids.h>
#include <kestral/threads.h>

#include <zephal/lut.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/lut_manager_env.h>
#include <tovaline_testing/offscreen_app.h>
#include <tovaline_testing/temp_folder.h>

#include <QAbstractButton>
#include <QDoubleSpinBox>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class ViewerLutDialog : public tovaline_test::OffscreenApplicationTest {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        KQInitMainThreadId();
        m_folder = tovaline_test::MakeTempFolder("glaver_viewer_lut");
        ASSERT_TRUE(m_luts.Start(m_folder));
        content = tovaline_test::InstallHDContent();
        // The project's image format decides whether the dialog appears at all. This value permits
        // it, and the last test swaps in one that does not.
        content->SetGuid(L"Image Format (GUID)", MFIF_RGBA_RAW_32);
        ASSERT_EQ(m_luts.Manager()->CreateLUT(ZMBToGUID(CID_1DLinearLut), lut.put()), S_OK);
        ASSERT_TRUE(lut);
        lut->SetName(L"viewer");
        key = m_luts.Manager()->AddLUT(lut.get(), GUID_NULL);
        ASSERT_NE(key, GUID_NULL);
        viewer = new CKQViewer();
        viewer->SetFrameSize({64, 36}, {64, 36});
        viewer->Resize({64, 36});
        ASSERT_EQ(viewer->OnCreate(), S_OK);
        viewer->SetViewerLUT(key);
    }
    void TearDown() override
    {
        // The viewer and the LUT reference go before the manager stops, and the folder is deleted
        // only once the manager no longer runs on it.
        viewer->Detach();
        viewer->Release();
        lut.reset();
        KQContentSetContent(nullptr);
        m_luts.Stop();
        std::filesystem::remove_all(m_folder);
        OffscreenApplicationTest::TearDown();
    }
    GUID Shown() const
    {
        // The display state comes with a reference that has to be released. GUID_NULL is returned
        // both when there is no display state and when the display has no LUT format.
        CVWDisplay* display = viewer->GetDisplayState();
        const GUID format = display ? display->GetImageFormat() : GUID_NULL;
        if (display)
            display->Release();
        return format;
    }
    // Runs the dialog through the viewer's dispatch, letting `answer` work it.
    void Run(std::function<void(CRGBLUTDialog&)> answer)
    {
        // The handler is armed before Invoke because the dialog runs inside that call, leaving no
        // later point at which to answer it.
        whenShown<CRGBLUTDialog>([answer](CRGBLUTDialog& shown) {
            answer(shown);
            // If the answer did not close the dialog, this turns an endless wait into a failure
            // after 50 ms. Tying the timer to the dialog drops it when the dialog is destroyed
            // first.
            QTimer::singleShot(50, &shown, [&shown] {
                if (shown.isVisible()) {
                    ADD_FAILURE() << "the dialog stayed open";
                    shown.reject();
                }
            });
        });
        Invoke();
    }
    void Invoke()
    {
        auto* automation = new CKQViewerAutomation(viewer);
        DISPPARAMS none{};
        EXPECT_EQ(automation->Invoke(15606, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
        automation->Release();
    }
    static QAbstractButton* Control(CRGBLUTDialog& shown, int id)
    {
        // The result is null when the control is missing or is not a button.
        return qobject_cast<QAbstractButton*>(tamsk::FindControl(shown, id));
    }
    // The manager is private to the fixture and test bodies are subclasses of it, so they look
    // LUTs up through this helper.
    HRESULT FindLut(const GUID& uid, ZMBPtr<ILUT>& out) { return m_luts.Manager()->FindLUT(uid, out.put()); }
    static QDoubleSpinBox* White(CRGBLUTDialog& shown)
    {
        // The white point box is searched for within the dialog's inner controls, whereas the OK
        // and Cancel buttons are found from the dialog itself.
        return qobject_cast<QDoubleSpinBox*>(tamsk::FindControl(*shown.Controls(), IDC_LUT_WHITE));
    }

    tovaline_test::StandInContent* content = nullptr;
    CKQViewer* viewer = nullptr;
    ZMBPtr<ILUT> lut;
    GUID key = GUID_NULL;

private:
    std::filesystem::path m_folder;
    tovaline_test::LutManagerOfBuild m_luts;
};

TEST_F(ViewerLutDialog, OkHandsTheEditedLutToTheManagerAndTheViewerShowsIt)
{
    // Stays false if the dialog never appears or the handler returns early, since an ASSERT inside
    // the lambda leaves only the lambda.
    bool edited = false;
    Run([&edited](CRGBLUTDialog& shown) {
        QDoubleSpinBox* white = White(shown);
        ASSERT_NE(white, nullptr);
        white->setValue(650);
        // Lets work queued by the value change run before OK is clicked.
        QCoreApplication::processEvents();
        edited = true;
        Control(shown, CRGBLUTDialog::kIdOk)->click();
    });
    EXPECT_TRUE(edited);
    const GUID now = viewer->GetViewerLUT();
    EXPECT_NE(now, key); // an edited LUT is a new one
    ZMBPtr<ILUT> found;
    ASSERT_EQ(FindLut(now, found), S_OK);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetTag(), 4);
    CRGBLUTSettings settings;
    // Reading the stored LUT back through a separate settings object shows that the 650 typed into
    // the dialog reached the manager's copy.
    settings.SelectCurrentLut(found);
    EXPECT_DOUBLE_EQ(settings.WhitePoint(0), 650);
    EXPECT_EQ(Shown(), now);
}

TEST_F(ViewerLutDialog, CancelKeepsTheLutAndADisabledViewerLutStaysOff)
{
    // Disabling affects only what is displayed: the viewer still reports its key, while the
    // display's format becomes GUID_NULL.
    viewer->SetDisableViewerLUT(TRUE);
    Run([](CRGBLUTDialog& shown) { Control(shown, CRGBLUTDialog::kIdCancel)->click(); });
    EXPECT_EQ(viewer->GetViewerLUT(), key);
    EXPECT_EQ(Shown(), GUID_NULL);
}

TEST_F(ViewerLutDialog, AProjectShownWithoutAViewerLutAsksNothing)
{
    // Replaces the format chosen in SetUp. The command must still succeed, but without opening
    // anything and without touching the key.
    content->SetGuid(L"Image Format (GUID)", MFIF_CbYCrY709_16);
    Invoke(); // a dialog put up here would never be answered
    EXPECT_EQ(viewer->GetViewerLUT(), key);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
