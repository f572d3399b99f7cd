// The processing options dialog over a stand-in project and video and audio
// HALs with storages in the test's folder, answered offscreen.
#include "lut_fixture.h"
#include "modal_explorer.h"
#include "settings_access.h"
#include "processing_options_dialog.h"

#include <tamsk/control_ids.h>
#include <tamsk/processing_options.h>

#include <corbel/content.h>
#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <corbel/multi_display.h>
#include <corbel/notifier.h>

#include <pendra/busy.h>

#include <tovaline_testing/content_stand_in.h>
#include <tovaline_testing/fake_video_control.h>
#include <tovaline_testing/offscreen_app.h>

#include <kestral/pixel_format_ids.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QtTest/QTest>

#include <algorithm>
#include <fstream>
#include <utility>

namespace {

using tovaline_test::FakeStorages;
using tovaline_test::FakeVideoControl;
using tovaline_test::MakeFormat;

TEST(ProcessingTimeAvailable, HoursFromAnHourOnAndMinutesFromAMinuteOn)
{
    const struct {
        LONG seconds;
        const wchar_t* text;
    } cases[] = {{3600, L"1 hours, 0 minutes"}, {7200, L"2 hours, 0 minutes"}, {5430, L"1 hours, 30 minutes"},
                 {119, L"1 minutes, 59 seconds"}, {60, L"1 minutes, 0 seconds"}, {59, L"59 seconds"},
                 {0, L"0 seconds"}};
    for (const auto& c : cases)
        EXPECT_EQ(tamsk_detail::FormatTimeAvailable(c.seconds), c.text) << c.seconds;
}

// Records every notification sent.
class RecordingNotifier final : public IKQNotifier, public IKQGeneric {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IUnknown || iid == IID_IKQNotifier)
            *out = static_cast<IKQNotifier*>(this);
        else if (iid == IID_IKQGeneric)
            *out = static_cast<IKQGeneric*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Register(IKqNotifySink*, const wchar_t*, const tagKqDebugNotifySinkInfo*) override { return S_OK; }
    STDMETHODIMP Unregister(IKqNotifySink*, const wchar_t*) override { return S_OK; }
    STDMETHODIMP QueryRegister(const wchar_t*) override { return S_FALSE; }
    STDMETHODIMP Notify(const wchar_t* name, ULONG, const VARIANT*, const tagKqDebugNotifySourceInfo*) override
    {
        names.push_back(name ? name : L"");
        return S_OK;
    }
    std::vector<std::wstring> names;
};

class ProcessingOptions : public tovaline_test::OffscreenApplicationTest, protected tamsk_test::LutManagerEnvironment {
protected:
    void SetUp() override
    {
        OffscreenApplicationTest::SetUp();
        Start();
        ASSERT_EQ(KQCoCreateInstance(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, m_cpm.put_void()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, m_cpm.get()), S_OK);
        ASSERT_EQ(KQSetGenericObject(CLSID_KqNotifier, FALSE, static_cast<IKQNotifier*>(&m_notifier)), S_OK);
        m_content = tovaline_test::InstallHDContent();
        m_content->SetLong(L"Project Compression Type", 1);
        m_content->Set(L"Project Compression Ratio", 1.0);
        m_content->SetLong(L"Project Hardware AspectRatio Numerator", 16);
        m_content->SetLong(L"Project Hardware AspectRatio Denominator", 9);
        m_content->SetLong(L"Project Hardware Attributes", 0);
        m_content->writes.clear();

        const tagKQHwVideoFormat hd = MakeFormat(KQVC_HD, 25.0, 1920, 1080, MFIF_CbYCrY709_16, 2);
        m_video.formats = {hd};
        m_video.workingResolutions = {hd};
        m_video.storageBitDepths = {KQHwStorageType{sizeof(KQHwStorageType), MFIF_CbYCrY709_16, 8}};
        m_video.stores = &m_videoStores;
        m_videoStores.storages = {{Wide(m_folder), L"Media", 0x7, FALSE}};
        m_audioStores.storages = {{Wide(m_folder), L"Audio", 0x78, FALSE}};
    }
    void TearDown() override
    {
        KQContentSetContent(nullptr);
        KQSetGenericObject(CLSID_KqNotifier, FALSE, nullptr);
        KQSetGenericObject(CLSID_KQCurrentProperties, FALSE, nullptr);
        m_cpm.reset();
        Stop();
        OffscreenApplicationTest::TearDown();
    }
    static std::wstring Wide(const std::filesystem::path& path) { return platform::FromUtf8(path.string()); }
    static void Answer(std::function<void(CKQModalDlgProcOptions&)> answer)
    {
        whenShown<CKQModalDlgProcOptions>([answer](CKQModalDlgProcOptions& shown) {
            answer(shown);
            QTimer::singleShot(100, &shown, [&shown] {
                if (shown.isVisible())
                    shown.reject();
            });
        });
    }
    template <class T> static T* Control(QWidget& dialog, int id) { return qobject_cast<T*>(tamsk::FindControl(dialog, id)); }
    bool Wrote(const wchar_t* name) const
    {
        return std::find(m_content->writes.begin(), m_content->writes.end(), name) != m_content->writes.end();
    }

    platform::ComPtr<IKqCurrentProperties> m_cpm;
    RecordingNotifier m_notifier;
    tovaline_test::StandInContent* m_content = nullptr;
    FakeVideoControl m_video;
    FakeStorages m_videoStores;
    FakeStorages m_audioStores;
};

TEST_F(ProcessingOptions, ConfirmingWithoutChangesWritesNothingAndOffersOnlyTheAllowedTargets)
{
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_SELECTION_DURATION;
    bool enabledAsAllowed = false;
    bool selectionChosen = false;
    QString videoTime;
    Answer([&](CKQModalDlgProcOptions& shown) {
        enabledAsAllowed = Control<QRadioButton>(shown, IDC_PO_TIMELINE)->isEnabled() &&
                           Control<QRadioButton>(shown, IDC_PO_SELECTION)->isEnabled() &&
                           !Control<QRadioButton>(shown, IDC_PO_OBJECT)->isEnabled() &&
                           !Control<QRadioButton>(shown, IDC_PO_CACHE_LIST)->isEnabled();
        selectionChosen = Control<QRadioButton>(shown, IDC_PO_SELECTION)->isChecked();
        videoTime = Control<QLabel>(shown, IDC_PO_VIDEO_TIME)->text();
        EXPECT_EQ(Control<QLabel>(shown, IDC_PO_VIDEO_LED)->objectName(), QStringLiteral("LEDD"));
        Control<QPushButton>(shown, IDC_PO_OK)->click();
    });
    ASSERT_EQ(KQDoModalProcessingOptions(&target, 0x06, 0, &m_video, &m_audioStores), S_OK);
    EXPECT_TRUE(enabledAsAllowed);
    EXPECT_TRUE(selectionChosen);
    EXPECT_FALSE(videoTime.isEmpty());
    EXPECT_EQ(target, KQOBJECT2PROCESS_SELECTION_DURATION);
    EXPECT_TRUE(m_content->writes.empty());
    EXPECT_TRUE(m_notifier.names.empty());
}

TEST_F(ProcessingOptions, ChangingOnlyThePrecisionWritesItAndNotifiesOnce)
{
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
    Answer([](CKQModalDlgProcOptions& shown) {
        auto* precision = Control<QComboBox>(shown, IDC_PO_PRECISION);
        ASSERT_EQ(precision->count(), 3); // a YCC colour space: 8, 16 and 32 bits
        precision->setCurrentIndex(2);
        Control<QPushButton>(shown, IDC_PO_OK)->click();
    });
    ASSERT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_OK);
    EXPECT_EQ(m_content->writes, (std::vector<std::wstring>{L"Project Rendering Precision"}));
    ASSERT_EQ(m_notifier.names.size(), 1u);
    EXPECT_NE(m_notifier.names[0].find(L"Content Properties Changed"), std::wstring::npos);
    VARIANT value;
    VariantInit(&value);
    ASSERT_EQ(KQContentGetProperty(L"Project Rendering Precision", &value), S_OK);
    EXPECT_EQ(value.lVal, 2);
    EXPECT_EQ(target, KQOBJECT2PROCESS_TIMELINE);
}

TEST_F(ProcessingOptions, CancelReturnsFalseAndLeavesTheTarget)
{
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_CACHE_LIST;
    Answer([](CKQModalDlgProcOptions& shown) { Control<QPushButton>(shown, IDC_PO_CANCEL)->click(); });
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_FALSE);
    EXPECT_EQ(target, KQOBJECT2PROCESS_CACHE_LIST);
    EXPECT_TRUE(m_content->writes.empty());
}

TEST_F(ProcessingOptions, ReadOnlyStorageIsMarkedAndCannotBeConfirmed)
{
    m_videoStores.storages = {{Wide(m_folder), L"Locked", 0x7, TRUE}};
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
    QString refused;
    QString status;
    Answer([&](CKQModalDlgProcOptions& shown) {
        EXPECT_EQ(Control<QLabel>(shown, IDC_PO_VIDEO_LED)->objectName(), QStringLiteral("LEDX"));
        status = Control<QLabel>(shown, IDC_PO_VIDEO_STATUS)->text();
        whenShown<QMessageBox>([&refused](QMessageBox& box) {
            refused = box.text();
            box.buttons().front()->click();
        });
        Control<QPushButton>(shown, IDC_PO_OK)->click();
        EXPECT_TRUE(shown.isVisible());
        shown.reject();
    });
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_FALSE);
    EXPECT_EQ(status, QStringLiteral("Storage is read-only"));
    EXPECT_EQ(refused, QStringLiteral("Please select real-time, writable storages for processing."));
}

TEST_F(ProcessingOptions, NoStorageWarnsAndClosesWithoutWriting)
{
    m_videoStores.storages.clear();
    m_audioStores.storages.clear();
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
    QString warning;
    whenShown<QMessageBox>([&warning](QMessageBox& box) {
        warning = box.text();
        box.buttons().front()->click();
    });
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_FALSE);
    EXPECT_EQ(warning, QStringLiteral("There is no valid video and audio storage for the project."));
    EXPECT_TRUE(m_content->writes.empty());
}

TEST_F(ProcessingOptions, BusyNullOutOfRangeAndDisallowedTargetsAreRefused)
{
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
    EXPECT_EQ(KQDoModalProcessingOptions(nullptr, 0x1E, 0, &m_video, &m_audioStores), E_POINTER);
    for (LONG bad : {0L, 5L, -1L}) {
        target = static_cast<tagKQOBJECT2PROCESS>(bad);
        EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), E_INVALIDARG) << bad;
    }
    target = KQOBJECT2PROCESS_SELECTED_OBJECT; // bit 0x08, not allowed by 0x06
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x06, 0, &m_video, &m_audioStores), E_INVALIDARG);
    EXPECT_EQ(target, KQOBJECT2PROCESS_SELECTED_OBJECT);

    ASSERT_EQ(KQBusyStartOnCondIfNotStarted(1, 0, 1000), S_OK);
    target = KQOBJECT2PROCESS_TIMELINE;
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), HRESULT_FROM_WIN32(170));
    KQBusyEnd(1);
    EXPECT_TRUE(m_content->writes.empty());
}


TEST_F(ProcessingOptions, TheSavedCornerIsUsedOnlyWhenTheWholeWindowFitsTheMonitors)
{
    RECT primary{};
    KQGetDualMonitorSpec(&primary, nullptr);
    const auto shownAt = [this](LONG saved) {
        EXPECT_TRUE(SUCCEEDED(tamsk_detail::WriteLongSetting(L"KQ_SZ_PROCESSING_DIALOG_POSITION", saved)));
        QPoint at(-1, -1);
        QSize size;
        Answer([&](CKQModalDlgProcOptions& shown) {
            at = shown.pos();
            size = shown.size();
        });
        tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
        EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_FALSE);
        return std::make_pair(at, size);
    };
    const QSize size = shownAt(0).second;
    ASSERT_TRUE(size.isValid());
    // The rightmost corner from which the window just fits, then one a pixel further.
    const int left = primary.right - size.width();
    const int top = primary.top;
    ASSERT_GE(left, primary.left) << "the monitor holds the dialog";
    ASSERT_GE(primary.bottom - top, size.height()) << "the monitor holds the dialog";
    EXPECT_EQ(shownAt((top << 16) | left).first, QPoint(left, top));
    EXPECT_NE(shownAt((top << 16) | (left + 1)).first, QPoint(left + 1, top)) << "partly outside: not restored";
    EXPECT_NE(shownAt((top << 16) | 0xFFF0).first.x(), 0xFFF0);
}

TEST_F(ProcessingOptions, TheSoundButtonBrowsesForAWaveFileAndTheHelpButtonIsThere)
{
    std::ofstream(m_folder / "chime.wav") << "RIFF";
    ASSERT_TRUE(SUCCEEDED(tamsk_detail::WriteTextSetting(L"Chime on render path", Wide(m_folder).c_str())));
    QString chosen;
    QString title;
    QString help;
    Answer([&](CKQModalDlgProcOptions& shown) {
        help = Control<QPushButton>(shown, IDC_PO_HELP)->text();
        whenShown<CKQBaseModalExplorer>([&title](CKQBaseModalExplorer& explorer) {
            title = explorer.windowTitle();
            auto* edit = qobject_cast<QLineEdit*>(tamsk::FindControl(explorer, IDC_EXPLORER_NAME));
            ASSERT_NE(edit, nullptr);
            edit->selectAll();
            QTest::keyClicks(edit, QStringLiteral("chime"));
            qobject_cast<QPushButton*>(tamsk::FindControl(explorer, IDC_EXPLORER_OK))->click();
        });
        Control<QPushButton>(shown, IDC_PO_BROWSE_SOUND)->click();
        chosen = Control<QLineEdit>(shown, IDC_PO_SOUND_PATH)->text();
    });
    tagKQOBJECT2PROCESS target = KQOBJECT2PROCESS_TIMELINE;
    EXPECT_EQ(KQDoModalProcessingOptions(&target, 0x1E, 0, &m_video, &m_audioStores), S_FALSE);
    EXPECT_EQ(chosen.toStdWString(), Wide(m_folder / "chime.wav"));
    EXPECT_EQ(title, QStringLiteral("Browse for .wav sound files"));
    EXPECT_EQ(help, QStringLiteral("Help"));
}

} // namespace
