/*
 * Runs the modal dialog that chooses what to process, in which format and onto which storages, and
 * writes the outcome back to the content properties and settings. The entry function at the end
 * reads the properties into the dialog's values, shows it and, after OK, writes only what differs
 * from its snapshots. Inside the dialog the choices are chained: resolution rebuilds colour
 * spaces, these rebuild bit depths, and each step ends by testing the storages again and
 * recomputing the time left. The dialog's video format is the shared state that these steps
 * change.
 */
#include <tamsk/processing_options.h>

#include "processing_options_dialog.h"
#include "settings_access.h"
#include "video_control_access.h"

#include <tamsk/compression_menu.h>
#include <tamsk/control_ids.h>
#include <tamsk/modal_browsers.h>
#include <tamsk/video_combo_boxes.h>

#include <corbel/content.h>
#include <corbel/hal.h>
#include <corbel/message_box.h>
#include <corbel/multi_display.h>
#include <corbel/notifier.h>
#include <corbel/os_access_helper.h>
#include <corbel/pixel_formats.h>
#include <corbel/running_mode.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>

#include <kestral/pixel_format.h>
#include <pendra/busy.h>
#include <vusk/media_roots.h>

#include <platform/file.h>
#include <platform/guid.h>
#include <platform/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QRadioButton>
#include <QVBoxLayout>

#include <sys/statvfs.h>

#include <cmath>
#include <cwchar>

namespace {

// Index i belongs to the process target i + 1, in the radio buttons, the mask bits and the
// returned enumeration value, so the order must not change.
constexpr int kTargetIds[4] = {IDC_PO_TIMELINE, IDC_PO_SELECTION, IDC_PO_OBJECT, IDC_PO_CACHE_LIST};
constexpr wchar_t kRealTime[] = L"Storage is realtime";
constexpr wchar_t kNotRealTime[] = L"Storage is not realtime";
constexpr wchar_t kReadOnly[] = L"Storage is read-only";
constexpr DWORD kVideoMediaBits = 0x7;
constexpr DWORD kAudioMediaBits = 0x78;
constexpr DWORD kNo10BitRGBBit = 0x1;

// ---- Content properties ----------------------------------------------------------------------

bool ReadProperty(const wchar_t* name, VARTYPE type, VARIANT& value)
{
    // Initialised before anything can fail, so callers may clear the value whatever the result.
    // The conversion is done in place and releases the former content.
    VariantInit(&value);
    if (FAILED(KQContentGetProperty(name, &value)))
        return false;
    return SUCCEEDED(VariantChangeType(&value, &value, 0, type));
}

LONG ReadLong(const wchar_t* name, LONG fallback)
{
    VARIANT v;
    // The fallback covers both a missing property and one that cannot be converted.
    const LONG result = ReadProperty(name, VT_I4, v) ? v.lVal : fallback;
    VariantClear(&v);
    return result;
}

double ReadDouble(const wchar_t* name, double fallback)
{
    VARIANT v;
    const double result = ReadProperty(name, VT_R8, v) ? v.dblVal : fallback;
    VariantClear(&v);
    return result;
}

HRESULT WriteLong(const wchar_t* name, LONG number, VARTYPE type = VT_I4)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_I4;
    v.lVal = number;
    // A VT_I2 property takes its number from iVal, so the type and that member are set together;
    // the number must fit 16 bits.
    if (type == VT_I2) {
        v.vt = VT_I2;
        v.iVal = static_cast<SHORT>(number);
    }
    return KQContentSetProperty(name, &v);
}

HRESULT WriteDouble(const wchar_t* name, double number)
{
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = number;
    return KQContentSetProperty(name, &v);
}

HRESULT WriteGuid(const wchar_t* name, const GUID& guid)
{
    // A GUID in text form takes 38 characters and a terminator, so 80 leaves ample room.
    wchar_t text[80] = {};
    StringFromGUID2(guid, text, 80);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocString(text);
    const HRESULT hr = KQContentSetProperty(name, &v);
    // Frees the string allocated above, whether or not the property was set.
    VariantClear(&v);
    return hr;
}

LONG ReadSettingLong(const wchar_t* name, LONG fallback)
{
    LONG value = fallback;
    // Anything other than S_OK, including S_FALSE, yields the fallback, even if value was written
    // to.
    return tamsk_detail::ReadLongSetting(name, value) == S_OK ? value : fallback;
}

std::wstring ReadSettingText(const wchar_t* name, const wchar_t* fallback)
{
    std::wstring text;
    return tamsk_detail::ReadTextSetting(name, text) == S_OK ? text : std::wstring(fallback);
}

// ---- Storages ---------------------------------------------------------------------------------

platform::ComPtr<IKQHwMediaStores> StoresOf(IUnknown* control)
{
    // An empty result is a normal state: FillStorages then counts no stores and leaves that list
    // empty.
    platform::ComPtr<IKQHwMediaStores> stores;
    if (!control || FAILED(control->QueryInterface(IID_IKQHwStorage, stores.put_void())))
        stores.reset();
    return stores;
}

// Bytes the storage's volume still has, from the file system of its root.
double FreeBytes(const std::wstring& root)
{
    // An unknown root or a failing query counts as no free space. Both factors become double
    // before they are multiplied, so large volumes do not overflow: 250,000 blocks of 4,096 bytes
    // give 1,024,000,000.
    struct statvfs info {};
    if (root.empty() || statvfs(platform::ToUtf8(root).c_str(), &info) != 0)
        return 0;
    return static_cast<double>(info.f_bavail) * static_cast<double>(info.f_frsize);
}

struct StorageEntry {
    DWORD index = 0;
    std::wstring root;
    bool fits = false;
    bool blocked = false;
};

void ShowIndicator(QLabel* led, QLabel* status, bool ok, const wchar_t* text)
{
    // The two bitmaps of the indicator, by name.
    led->setObjectName(ok ? QStringLiteral("LEDD") : QStringLiteral("LEDX"));
    led->setText(ok ? QStringLiteral("\u25CF") : QStringLiteral("\u2716"));
    status->setText(QString::fromWCharArray(text));
}

} // namespace

namespace tamsk_detail {

std::wstring FormatTimeAvailable(LONG seconds)
{
    wchar_t text[128] = {};
    // An hour or more reads in hours and minutes, a minute or more in minutes
    // and seconds: 3,600 s is "1 hours, 0 minutes", 119 s "1 minutes, 59 seconds".
    if (seconds >= 3600)
        std::swprintf(text, 128, L"%ld hours, %ld minutes", seconds / 3600, (seconds / 60) % 60);
    else if (seconds >= 60)
        std::swprintf(text, 128, L"%ld minutes, %ld seconds", seconds / 60, seconds % 60);
    else
        std::swprintf(text, 128, L"%ld seconds", seconds);
    return text;
}

} // namespace tamsk_detail

// ---- The dialog ---------------------------------------------------------------------------------

CKQModalDlgProcOptions::CKQModalDlgProcOptions(const tagKQHwVideoStorageFormat& format, ULONG localMask,
                                               ULONG remoteMask, IKQHwVideoControl* video, IUnknown* audio,
                                               QWidget* parent)
    : QDialog(parent), m_format(format), m_localMask(localMask), m_remoteMask(remoteMask)
{
    setWindowTitle(QStringLiteral("Processing Options"));
    // Without a video control the video stores stay empty, and OnInitDialog then ends with its
    // message about missing storage.
    if (SUCCEEDED(tamsk_detail::TakeVideoControl(video, m_video)))
        m_videoStores = StoresOf(m_video.get());
    platform::ComPtr<IUnknown> audioControl;
    // The caller's audio control has priority; only without one is the hardware layer asked, and a
    // failure there leaves the audio stores empty.
    if (audio)
        audioControl = platform::ComPtr<IUnknown>(audio);
    else if (FAILED(KQHWGetHwAudioControl(IID_IKQHwAudioControl, audioControl.put_void())))
        audioControl.reset();
    m_audioStores = StoresOf(audioControl.get());
}

CKQModalDlgProcOptions::~CKQModalDlgProcOptions()
{
    // The combo boxes exist only once Build has run, and DoModal can return before that. They are
    // closed down here, while they are still alive: Qt deletes child widgets after this body.
    if (m_resolution)
        KQTermResolutionComboBox(m_resolution);
    if (m_bitDepth)
        KQTermBitDepthComboBox(m_bitDepth);
}

// Creates the widgets and their connections but no list contents except the fixed type entries;
// OnInitDialog fills the rest and must therefore call this first.
void CKQModalDlgProcOptions::Build()
{
    auto* layout = new QVBoxLayout(this);
    // Sets the identifier and hands the widget back with its own type, so that creating, storing
    // and placing it fit in one expression.
    auto control = [this](auto* widget, int id) {
        tamsk::SetControlId(widget, id);
        return widget;
    };
    auto* process = new QGroupBox(QStringLiteral("Process"), this);
    auto* processLayout = new QVBoxLayout(process);
    // Radio buttons with the same parent exclude each other. The targets and the two modes sit in
    // separate group boxes, so choosing a mode does not clear the target.
    const wchar_t* targetTexts[4] = {L"Current Timeline", L"Duration of Selection", L"Selected Object", L"Cache List"};
    for (int i = 0; i < 4; ++i)
        processLayout->addWidget(m_targets[i] = control(new QRadioButton(QString::fromWCharArray(targetTexts[i])),
                                                        kTargetIds[i]));
    processLayout->addWidget(m_yellow = control(new QCheckBox(QStringLiteral("Potentially Real-Time Effects ( Yellow )")),
                                                IDC_PO_YELLOW));
    processLayout->addWidget(m_green = control(new QCheckBox(QStringLiteral("Guaranteed Real-Time Effects ( Green )")),
                                               IDC_PO_GREEN));
    processLayout->addWidget(m_missing = control(new QCheckBox(QStringLiteral("Missing Media and Effects")),
                                                 IDC_PO_MISSING));
    layout->addWidget(process);

    auto* options = new QGroupBox(QStringLiteral("Mode and Options"), this);
    auto* grid = new QGridLayout(options);
    grid->addWidget(m_modes[0] = control(new QRadioButton(QStringLiteral("Minimal")), IDC_PO_MINIMAL), 0, 0);
    grid->addWidget(m_modes[1] = control(new QRadioButton(QStringLiteral("Complete")), IDC_PO_COMPLETE), 0, 1);
    grid->addWidget(m_type = control(new QComboBox, IDC_PO_TYPE), 1, 0);
    // The order is the stored code: entry 0 is type 0 and entry 1 is type 1, as OnOK reads them.
    m_type->addItems({QStringLiteral("Frame Processing"), QStringLiteral("Field Processing")});
    grid->addWidget(m_precision = control(new QComboBox, IDC_PO_PRECISION), 1, 1);
    grid->addWidget(m_dither = control(new QCheckBox(QStringLiteral(" Dither when Converting to Lower Precision")),
                                       IDC_PO_DITHER),
                    2, 0, 1, 2);
    grid->addWidget(m_resolution = control(new QComboBox, IDC_PO_RESOLUTION), 3, 0);
    grid->addWidget(m_colorSpace = control(new CKQColorSpaceComboBox, IDC_PO_COLOR_SPACE), 3, 1);
    grid->addWidget(m_bitDepth = control(new QComboBox, IDC_PO_BIT_DEPTH), 4, 0);
    layout->addWidget(options);

    auto* location = new QGroupBox(QStringLiteral("Location"), this);
    auto* where = new QGridLayout(location);
    where->addWidget(m_remote = control(new QCheckBox(QStringLiteral("Process Remotely")), IDC_PO_REMOTE), 0, 0);
    where->addWidget(m_background = control(new QCheckBox(QStringLiteral("Send in Background")), IDC_PO_BACKGROUND),
                     0, 1);
    where->addWidget(new QLabel(QStringLiteral("Process Video To:")), 1, 0);
    where->addWidget(m_videoStorage = control(new QComboBox, IDC_PO_VIDEO_STORAGE), 1, 1);
    where->addWidget(m_videoLed = control(new QLabel, IDC_PO_VIDEO_LED), 1, 2);
    where->addWidget(m_videoStatus = control(new QLabel, IDC_PO_VIDEO_STATUS), 1, 3);
    where->addWidget(m_videoTime = control(new QLabel, IDC_PO_VIDEO_TIME), 2, 1);
    where->addWidget(new QLabel(QStringLiteral("Process Audio To:")), 3, 0);
    where->addWidget(m_audioStorage = control(new QComboBox, IDC_PO_AUDIO_STORAGE), 3, 1);
    where->addWidget(m_audioLed = control(new QLabel, IDC_PO_AUDIO_LED), 3, 2);
    where->addWidget(m_audioStatus = control(new QLabel, IDC_PO_AUDIO_STATUS), 3, 3);
    where->addWidget(new QLabel(QStringLiteral("Time Available (per stream):")), 4, 0);
    where->addWidget(m_audioTime = control(new QLabel, IDC_PO_AUDIO_TIME), 4, 1);
    layout->addWidget(location);

    auto* notices = new QGroupBox(QStringLiteral("Notifications"), this);
    auto* notify = new QGridLayout(notices);
    notify->addWidget(m_email = control(new QCheckBox(QStringLiteral("Send email to:")), IDC_PO_EMAIL), 0, 0);
    notify->addWidget(m_recipients = control(new QLineEdit, IDC_PO_RECIPIENTS), 0, 1);
    notify->addWidget(m_sound = control(new QCheckBox(QStringLiteral("Play sound:")), IDC_PO_SOUND), 1, 0);
    notify->addWidget(m_soundPath = control(new QLineEdit, IDC_PO_SOUND_PATH), 1, 1);
    auto* browse = control(new QPushButton(QStringLiteral("...")), IDC_PO_BROWSE_SOUND);
    notify->addWidget(browse, 1, 2);
    layout->addWidget(notices);
    layout->addWidget(m_updateViewer = control(new QCheckBox(QStringLiteral("Update Viewer While Processing")),
                                               IDC_PO_UPDATE_VIEWER));

    auto* buttons = new QHBoxLayout;
    auto* ok = control(new QPushButton(QStringLiteral("OK")), IDC_PO_OK);
    ok->setDefault(true);
    auto* cancel = control(new QPushButton(QStringLiteral("Cancel")), IDC_PO_CANCEL);
    auto* refresh = control(new QPushButton(QStringLiteral("Refresh")), IDC_PO_REFRESH);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addWidget(refresh);
    auto* help = control(new QPushButton(QStringLiteral("Help")), IDC_PO_HELP);
    buttons->addWidget(help);
    layout->addLayout(buttons);

    connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(refresh, &QPushButton::clicked, this, [this] { RefreshTimeAvailable(); });
    // toggled also fires for changes made in code, so the two fields follow their check boxes in
    // either case.
    connect(m_email, &QCheckBox::toggled, m_recipients, &QWidget::setEnabled);
    connect(m_sound, &QCheckBox::toggled, m_soundPath, &QWidget::setEnabled);
    connect(browse, &QPushButton::clicked, this, [this] { OnBrowseSound(); });
    connect(help, &QPushButton::clicked, this, [] { KQDisplayHelp(nullptr, 7020, 1000); });
    // clicked, unlike toggled, comes only from the user. OnInitDialog can therefore set the box
    // without starting this chain before the lists are filled.
    connect(m_remote, &QCheckBox::clicked, this, [this](bool remote) {
        m_updateViewer->setEnabled(!remote);
        m_background->setEnabled(remote);
        ApplyTargetMasks(remote);
        RefreshTimeAvailable();
    });
    // activated is not sent for selections made in code. FillStorages sets the current entry
    // itself and would otherwise call itself again through this connection.
    connect(m_videoStorage, &QComboBox::activated, this, [this] {
        FillStorages(false);
        RefreshTimeAvailable();
    });
    connect(m_audioStorage, &QComboBox::activated, this, [this] {
        FillStorages(false);
        RefreshTimeAvailable();
    });
    connect(m_resolution, &QComboBox::activated, this, [this] { OnResolutionChosen(); });
    connect(m_colorSpace, &QComboBox::activated, this, [this] { OnColorSpaceChosen(); });
    connect(m_bitDepth, &QComboBox::activated, this, [this] { OnBitDepthChosen(); });
}

// Enables the targets that the local or remote mask allows and moves the selection if it is no
// longer allowed. Without a remote mask the local one applies even when remote is set.
void CKQModalDlgProcOptions::ApplyTargetMasks(bool remote)
{
    const ULONG mask = m_remoteMask ? (remote ? m_remoteMask : m_localMask) : m_localMask;
    for (int i = 0; i < 4; ++i)
        m_targets[i]->setEnabled((mask & KQProcessTargetBit(i + 1)) != 0);
    int current = -1;
    for (int i = 0; i < 4; ++i)
        if (m_targets[i]->isChecked())
            current = i;
    // A choice that is still allowed stays, so switching between local and remote does not reset
    // it needlessly.
    if (current >= 0 && m_targets[current]->isEnabled())
        return;
    // The radio of the mask's lowest target.
    for (int i = 0; i < 4; ++i) {
        // If the mask allows none of the four, the loop ends without a change and the disabled
        // choice remains.
        if (mask & KQProcessTargetBit(i + 1)) {
            m_targets[i]->setChecked(true);
            return;
        }
    }
}

// Fills both storage lists, picks an entry in each and sets the indicators and the two real-time
// flags that OnOK tests. With fromSettings the saved storage is wanted; otherwise the entry now
// selected is kept. It runs again after each format change, because the video format decides which
// storages qualify.
void CKQModalDlgProcOptions::FillStorages(bool fromSettings)
{
    // The two kinds differ only in this data, so one loop serves both. realTime points at the
    // dialog's own flag.
    struct Kind {
        QComboBox* combo;
        IKQHwMediaStores* stores;
        DWORD mediaType;
        DWORD mediaBits;
        const wchar_t* setting;
        QLabel* led;
        QLabel* status;
        bool* realTime;
    } kinds[2] = {{m_videoStorage, m_videoStores.get(), 1, kVideoMediaBits, L"KQ Project Video Cache Storage",
                   m_videoLed, m_videoStatus, &m_videoRealTime},
                  {m_audioStorage, m_audioStores.get(), 2, kAudioMediaBits, L"KQ Project Audio Cache Storage",
                   m_audioLed, m_audioStatus, &m_audioRealTime}};
    for (Kind& k : kinds) {
        // The starting state, which stands if no entry can be selected or the selected one is
        // neither blocked nor fast enough.
        ShowIndicator(k.led, k.status, false, kNotRealTime);
        *k.realTime = false;
        LONG wanted = -1;
        if (fromSettings)
            wanted = ReadSettingLong(k.setting, -1);
        else if (k.combo->currentIndex() >= 0)
            wanted = k.combo->currentData().toInt();
        // Clearing drops the item data, which is why the wanted storage is read before this line.
        k.combo->clear();
        DWORD count = 0;
        if (!k.stores || FAILED(k.stores->GetStoreCount(&count)))
            count = 0;
        int firstRealTime = -1;
        int selected = -1;
        // Storage numbers start at 1 and are kept as item data, since rows can differ: if storage
        // 1 is skipped, storage 2 sits in row 0.
        for (DWORD i = 1; i <= count; ++i) {
            tagKQHalStorageDesc desc{};
            desc.dwFieldMask = k.mediaType == 1 ? 0x8113 : 0x113;
            desc.dwMediaType = k.mediaType;
            desc.dwStorageId = i;
            // Leaves out storages that cannot be described, do not take this medium or have no
            // root. The description owns strings, so each way out of the loop body frees it.
            if (FAILED(k.stores->GetStoreInfo(&desc)) || !(desc.dwCapabilities & k.mediaBits) || !desc.pszRootPath) {
                KQDeallocateHalStorageDesc(&desc);
                continue;
            }
            wchar_t local[260] = {};
            wchar_t unc[260] = {};
            bool accessible = false;
            bool readOnly = false;
            const HRESULT valid = VUSKValidateRoot(k.mediaType == 1 ? KQ_MT_IMAGE : KQ_MT_AUDIO, desc.pszRootPath,
                                                   local, unc, 260, accessible, readOnly, false);
            // An unreachable root is left out of the list altogether, whereas a read-only one is
            // listed and marked as blocked below.
            if (FAILED(valid) || !accessible) {
                KQDeallocateHalStorageDesc(&desc);
                continue;
            }
            // Blocked entries remain visible but cannot pass OnOK: excluded or read-only storages
            // and, for video in a 10-bit RGB format, those whose capabilities carry the bit that
            // rules it out.
            const bool blocked =
                desc.bExcluded || readOnly ||
                (k.mediaType == 1 && vemtIsFormatRGB10(m_format.format.idImageFormat) && (desc.dwCapabilities & kNo10BitRGBBit));
            // Real time as the dialog's video HAL tests it (the active HAL's test, over this control).
            BOOL fits = k.mediaType != 1;
            BOOL second = FALSE;
            if (k.mediaType == 1 && m_video &&
                FAILED(m_video->TestStorage(desc.dwStorageValue1, desc.dwStorageValue2, &m_format, &fits, &second)))
                fits = FALSE;
            const QString name = QString::fromWCharArray(desc.pszText1 && *desc.pszText1 ? desc.pszText1
                                                                                          : desc.pszRootPath);
            // Four values travel with each row: the storage number as plain data, then under the
            // next roles the root path, the real-time result and the blocked mark.
            // RefreshTimeAvailable and OnOK rely on these roles.
            k.combo->addItem(name, static_cast<int>(i));
            k.combo->setItemData(k.combo->count() - 1, QString::fromWCharArray(desc.pszRootPath), Qt::UserRole + 1);
            k.combo->setItemData(k.combo->count() - 1, fits && !blocked, Qt::UserRole + 2);
            k.combo->setItemData(k.combo->count() - 1, blocked, Qt::UserRole + 3);
            if (fits && !blocked && firstRealTime < 0)
                firstRealTime = k.combo->count() - 1;
            if (static_cast<LONG>(i) == wanted)
                selected = k.combo->count() - 1;
            KQDeallocateHalStorageDesc(&desc);
        }
        // A saved storage that no longer qualifies gives way to the first real-time one, or to row
        // 0 if there is none. A storage the user picked stays even if it fails, so that the
        // indicator can show the reason.
        if (selected < 0 || (fromSettings && !k.combo->itemData(selected, Qt::UserRole + 2).toBool()))
            selected = firstRealTime >= 0 ? firstRealTime : (k.combo->count() ? 0 : -1);
        k.combo->setCurrentIndex(selected);
        if (selected >= 0) {
            const bool blocked = k.combo->itemData(selected, Qt::UserRole + 3).toBool();
            *k.realTime = k.combo->itemData(selected, Qt::UserRole + 2).toBool();
            // Blocked is tested first and shows the read-only text for each of its causes, an
            // excluded storage included.
            if (blocked)
                ShowIndicator(k.led, k.status, false, kReadOnly);
            else if (*k.realTime)
                ShowIndicator(k.led, k.status, true, kRealTime);
        }
    }
}

// Estimates how long each chosen volume lasts at the current rates. A label stays empty when no
// storage is selected or the rate is not positive.
void CKQModalDlgProcOptions::RefreshTimeAvailable()
{
    m_videoTime->clear();
    m_audioTime->clear();
    const tagKQHwVideoFormat& f = m_format.format;
    if (m_videoStorage->currentIndex() >= 0 && f.dFrameRate > 0) {
        // Four channels per pixel, each rounded up to whole bytes: 8 bits take 1 byte, 10 bits
        // take 2. At 1920 x 1080, 8 bits and 25 frames that is 207,360,000 bytes per second, so
        // 1e12 free bytes last 4,822 seconds, shown as "1 hours, 20 minutes".
        ULONG bits = m_bitsPerChannel ? m_bitsPerChannel : 8;
        const double bytesPerSecond = static_cast<double>(f.dwWidth) * f.dwHeight * 4.0 * std::ceil(bits / 8.0) *
                                      f.dFrameRate;
        const double free = FreeBytes(m_videoStorage->currentData(Qt::UserRole + 1).toString().toStdWString());
        // The quotient is capped at 2.0e9 before the cast, which keeps it within even a 32-bit
        // LONG on a huge volume or at a tiny rate.
        if (bytesPerSecond > 0)
            m_videoTime->setText(QString::fromStdWString(
                tamsk_detail::FormatTimeAvailable(static_cast<LONG>(std::min(free / bytesPerSecond, 2.0e9)))));
    }
    if (m_audioStorage->currentIndex() >= 0) {
        // One stream at the fallback values needs 48,000 x 16 / 8 = 96,000 bytes per second, so
        // 1e9 free bytes give 10,416 seconds, or "2 hours, 53 minutes".
        const double rate = ReadDouble(L"Project Audio Sample Rate", 48000.0);
        const double depth = ReadDouble(L"Project Audio Playback Bit Depth", 16.0);
        const double bytesPerSecond = rate * depth / 8.0;
        const double free = FreeBytes(m_audioStorage->currentData(Qt::UserRole + 1).toString().toStdWString());
        if (bytesPerSecond > 0)
            m_audioTime->setText(QString::fromStdWString(
                tamsk_detail::FormatTimeAvailable(static_cast<LONG>(std::min(free / bytesPerSecond, 2.0e9)))));
    }
}

// Takes a precision code: 0 for 8 bits, 1 for 16 bits, 2 for 32-bit float. RGB formats offer no
// 8-bit entry, so there the rows are shifted by one, and code 0 lands on "16 Bits".
void CKQModalDlgProcOptions::FillPrecision(int precision)
{
    m_precision->clear();
    if (vemtIsFormatRGB(m_chosenColor)) {
        m_precision->addItems({QStringLiteral("16 Bits"), QStringLiteral("32 Bits Float")});
        m_precision->setCurrentIndex(precision == 2 ? 1 : 0);
    } else {
        m_precision->addItems({QStringLiteral("8 Bits"), QStringLiteral("16 Bits"), QStringLiteral("32 Bits Float")});
        m_precision->setCurrentIndex(precision == 1 || precision == 2 ? precision : 0);
    }
}

// The inverse of FillPrecision: row 0 means code 1 for an RGB colour and code 0 otherwise. It
// depends on m_chosenColor matching the list on display, so call it before that member changes.
int CKQModalDlgProcOptions::PrecisionCode() const
{
    // An empty list has index -1 and is read as its first row.
    const int entry = std::max(0, m_precision->currentIndex());
    return vemtIsFormatRGB(m_chosenColor) ? entry + 1 : entry;
}

void CKQModalDlgProcOptions::OnResolutionChosen()
{
    tagKQRESOLUTION resolution{};
    if (FAILED(KQGetSelectedResolution(m_resolution, &resolution)))
        return;
    // Only the size is replaced here; the lookup then completes the format to a known one. If it
    // finds nothing, the new size is kept with the other fields unchanged.
    m_format.format.dwWidth = static_cast<DWORD>(resolution.width);
    m_format.format.dwHeight = static_cast<DWORD>(resolution.height);
    tagKQHwVideoFormat found{};
    BOOL ambiguous = FALSE;
    if (SUCCEEDED(KQHWFindVideoFormat(&m_format.format, 0x59E, &found, &ambiguous, m_video.get())))
        m_format.format = found;
    // The list is rebuilt for the new size but asked for the colour chosen earlier, since the
    // lookup may have put another image format into m_format.
    tagKQHwVideoFormat colour = m_format.format;
    colour.idImageFormat = m_chosenColor;
    m_colorSpace->Rebuild(&colour, m_video.get());
    m_colorSpace->SetSelection(colour);
    // Selecting in code sends no activated signal, so the next link of the chain is called
    // directly.
    OnColorSpaceChosen();
}

void CKQModalDlgProcOptions::OnColorSpaceChosen()
{
    // Read first: the row has to be decoded with the old colour. "16 Bits" is row 1 and code 1 for
    // a colour that is not RGB; decoded after a switch to RGB it would become code 2, 32-bit
    // float.
    const int precision = PrecisionCode();
    tagKQHwVideoFormat chosen{};
    if (SUCCEEDED(m_colorSpace->GetSelection(&chosen)))
        m_format.format.idImageFormat = chosen.idImageFormat;
    // The colour choice is remembered apart from m_format, whose image format OnBitDepthChosen
    // overwrites with that of the chosen depth.
    m_chosenColor = m_format.format.idImageFormat;
    RebuildBitDepths();
    FillPrecision(precision);
    FillStorages(false);
    RefreshTimeAvailable();
}

void CKQModalDlgProcOptions::RebuildBitDepths()
{
    KQTermBitDepthComboBox(m_bitDepth);
    KQInitBitDepthComboBox(m_bitDepth, &m_format.format, KQBDCOMBOFILTER_NONE, m_video.get());
    KQHwStorageType current{};
    // The depth in use is asked for again, so a change of colour space keeps it where the new list
    // offers it.
    current.dwBitDepth = m_bitsPerChannel;
    // On S_FALSE the entry that the combo box ended up with is read back into m_format; on S_OK
    // the format is left as it is.
    if (KQSetSelectedBitDepth(m_bitDepth, &current) == S_FALSE)
        OnBitDepthChosen();
}

void CKQModalDlgProcOptions::OnBitDepthChosen()
{
    KQHwStorageType chosen{};
    if (FAILED(KQGetSelectedBitDepth(m_bitDepth, &chosen)))
        return;
    // The chosen depth carries its own image format, which replaces the one from the colour space
    // in m_format only.
    m_format.format.idImageFormat = chosen.idImageFormat;
    m_bitsPerChannel = chosen.dwBitDepth;
    tagKQHwVideoFormat found{};
    BOOL ambiguous = FALSE;
    // If no full format is found, the matching alpha format is unknown. Setting it to null makes
    // KQDoModalProcessingOptions look it up before it compares and writes.
    if (SUCCEEDED(KQHWFindVideoFormat(&m_format.format, 0x5BE, &found, &ambiguous, m_video.get())))
        m_format.format = found;
    else
        m_format.format.idImageFormatAlpha = GUID_NULL;
    // Only 10-bit formats ask for a packed identifier; other depths, or a failed query, use 1. The
    // ratio is reset to 1.0 with it.
    ULONG packed = 1;
    if (m_bitsPerChannel == 10 && SUCCEEDED(KQHWGetPackedVcID(&m_format.format, &packed, FALSE)))
        m_format.vcid = packed;
    else
        m_format.vcid = 1;
    m_format.dRatio = 1.0;
    // The storage test takes the whole m_format, so it has to follow the changes above.
    FillStorages(false);
    RefreshTimeAvailable();
}

// Loads the dialog from settings and m_values. Returns false, after a message, when either medium
// has no usable storage, and DoModal then does not show the window. The caller must have filled
// m_values before.
bool CKQModalDlgProcOptions::OnInitDialog()
{
    Build();
    m_email->setChecked(ReadSettingLong(L"Email Notification", 0) != 0);
    m_recipients->setText(QString::fromStdWString(ReadSettingText(L"Email Notification Recipients", L"")));
    m_sound->setChecked(ReadSettingLong(L"Chime on render", 0) != 0);
    const std::wstring sound = ReadSettingText(L"Chime on render path", L"");
    m_soundPath->setText(QString::fromStdWString(sound.empty() ? L"chimes" : sound));
    // Set explicitly, because toggled is not sent when setChecked leaves the state as it was: a
    // box that starts and stays unchecked would leave its field enabled.
    m_recipients->setEnabled(m_email->isChecked());
    m_soundPath->setEnabled(m_sound->isChecked());

    // A remembered remote choice counts only if the caller allows remote targets at all.
    const bool remote = m_remoteMask && ReadSettingLong(L"Last Remote Render Machine", 0) != 0;
    // Selected before the masks are applied, so that ApplyTargetMasks can keep this target or move
    // to an allowed one.
    if (m_values.target >= 0 && m_values.target < 4)
        m_targets[m_values.target]->setChecked(true);
    ApplyTargetMasks(remote);
    m_remote->setChecked(remote);
    m_remote->setEnabled(m_remoteMask != 0);
    m_background->setChecked(ReadSettingLong(L"KQ_SZ_RP_SEND_IN_BACKGROUND", 0) != 0);
    m_updateViewer->setEnabled(!remote);
    m_background->setEnabled(remote);

    // Needed before the first precision or colour list is built, as both go by this member.
    m_chosenColor = m_format.format.idImageFormat;
    ULONG bits = 8;
    // On failure m_bitsPerChannel keeps its earlier value; RefreshTimeAvailable treats 0 as 8.
    if (SUCCEEDED(KQHWGetNumOfBitsPerChannel(m_format.format.idImageFormat, m_format.vcid, &bits)))
        m_bitsPerChannel = bits;

    // Comes before the format lists, so the dialog gives up early when a storage list is empty.
    // Blocked storages count as entries here; OnOK is what refuses them.
    FillStorages(true);
    if (m_videoStorage->count() == 0 || m_audioStorage->count() == 0) {
        const wchar_t* text = m_videoStorage->count() ? L"There is no valid audio storage for the project."
                              : m_audioStorage->count() ? L"There is no valid video storage for the project."
                                                        : L"There is no valid video and audio storage for the project.";
        KQMessageBox(text, KQGetWarningMessageBoxIcon());
        return false;
    }

    // The resolutions of the largest working format, then the chained lists.
    tagKQHwVideoStorageFormat largest = m_format;
    // If the query fails, largest is still a copy of the current format, so the resolution list
    // has something to go by.
    KQHWGetMaxWorkingResVideoFormat(&m_format.format, &largest.format, m_video.get());
    // A custom configuration has no standard frame, so its size comes from the user's frame size,
    // rounded to whole pixels.
    if (largest.format.videoConfig == KQVC_Custom) {
        double x = 0, y = 0;
        if (SUCCEEDED(KQContentGetFrameUserSize(&x, &y))) {
            largest.format.dwWidth = static_cast<DWORD>(std::lround(x));
            largest.format.dwHeight = static_cast<DWORD>(std::lround(y));
        }
    }
    KQInitResolutionComboBox(m_resolution, &largest, m_video.get());
    // Copied now, because the steps below may change the size held in m_format.
    const tagKQRESOLUTION working{static_cast<double>(m_format.format.dwWidth),
                                  static_cast<double>(m_format.format.dwHeight)};
    m_colorSpace->Rebuild(&m_format.format, m_video.get());
    m_colorSpace->SetSelection(m_format.format);
    RebuildBitDepths();
    // On S_FALSE the working size was not matched as asked, so the selected resolution is taken
    // over and the chain runs from the top.
    if (KQSetSelectedResolution(m_resolution, &working) == S_FALSE)
        OnResolutionChosen();
    // After the chain on purpose: OnResolutionChosen may already have filled the list from an
    // empty combo box, which would lose the saved precision.
    FillPrecision(m_values.precision);
    RefreshTimeAvailable();
    m_type->setEnabled(ReadLong(L"Project Field Dominance", 0) != 2);
    RestorePosition();

    m_modes[m_values.mode == 1 ? 1 : 0]->setChecked(true);
    m_type->setCurrentIndex(m_values.type == 1 ? 1 : 0);
    m_dither->setChecked(m_values.dither);
    m_updateViewer->setChecked(m_values.updateViewer);
    m_yellow->setChecked(m_values.yellow);
    m_green->setChecked(m_values.green);
    m_missing->setChecked(m_values.missing);
    return true;
}

void CKQModalDlgProcOptions::RestorePosition()
{
    LONG saved = 0;
    if (tamsk_detail::ReadLongSetting(L"KQ_SZ_PROCESSING_DIALOG_POSITION", saved) != S_OK)
        return;
    RECT primary{}, secondary{};
    // The second rectangle is used only when two monitors are reported.
    const bool dual = KQGetDualMonitorSpec(&primary, &secondary) != 0;
    // A RECT excludes its right and bottom edge, while QRect built from two points includes both:
    // 0 to 1920 becomes 0 to 1919.
    const auto area = [](const RECT& r) { return QRect(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1)); };
    QRect monitors = area(primary);
    // The union is the bounding rectangle of both monitors, including any gap that monitors of
    // different heights leave.
    if (dual)
        monitors = monitors.united(area(secondary));
    // x is in the low 16 bits and y in the high ones: 3,276,900 is 50 x 65,536 + 100, so x 100 and
    // y 50. The unsigned type keeps the shift from dragging in a sign.
    const auto bits = static_cast<ULONG>(saved);
    const QPoint corner(static_cast<int>(bits & 0xFFFF), static_cast<int>(bits >> 16));
    // Gives the dialog its final size first, as the test below needs it.
    adjustSize();
    // A position saved on a monitor that is gone would put the window out of reach. The
    // window system's frame is not known before the window is shown: the dialog's own size counts.
    if (monitors.contains(QRect(corner, size())))
        move(corner);
}

void CKQModalDlgProcOptions::OnBrowseSound()
{
    // The system's sounds stand in for the desktop's media folder.
    std::wstring start = m_soundPath->text().toStdWString();
    if (start.empty())
        start = L"/usr/share/sounds";
    // Only an existing folder serves as the starting point. The field may hold a file path or a
    // plain name, and then the browser starts without a folder.
    const DWORD attributes = GetFileAttributesW(start.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY))
        start.clear();
    wchar_t name[MAX_PATH] = {};
    wchar_t folder[MAX_PATH] = {};
    // Leaves space for the terminator; a longer path would run past folder in the copy below.
    if (start.size() >= MAX_PATH)
        start.clear();
    std::wcscpy(folder, start.c_str());
    if (SUCCEEDED(KQDoModalFileOpenSaveBrowser(0, L"Browse for .wav sound files", L"Wave sound files (*.wav)|*.wav||",
                                               name, folder, MAX_PATH, MAX_PATH, FALSE)))
        m_soundPath->setText(QString::fromStdWString(platform::JoinPath(folder, name)));
}

// Collects the controls into m_values, checks them, then saves. A failed check returns with the
// dialog still open; m_values has changed by then, but the caller reads it only after acceptance.
void CKQModalDlgProcOptions::OnOK()
{
    for (int i = 0; i < 4; ++i)
        if (m_targets[i]->isChecked())
            m_values.target = i;
    m_values.mode = m_modes[1]->isChecked() ? 1 : 0;
    m_values.type = m_type->currentIndex() == 1 ? 1 : 0;
    m_values.precision = PrecisionCode();
    m_values.dither = m_dither->isChecked();
    m_values.updateViewer = m_updateViewer->isChecked();
    m_values.yellow = m_yellow->isChecked();
    m_values.green = m_green->isChecked();
    m_values.missing = m_missing->isChecked();

    // Both flags come from the last FillStorages run, which covers the storage and format now
    // selected.
    if (!m_videoRealTime || !m_audioRealTime) {
        KQMessageBox(L"Please select real-time, writable storages for processing.", KQGetErrorMessageBoxIcon());
        return;
    }
    if (m_email->isChecked()) {
        if (m_recipients->text().trimmed().isEmpty()) {
            KQMessageBox(L"Please enter the name of an email recipient.", KQGetErrorMessageBoxIcon());
            return;
        }
        // The mail server is required only for local processing; a remote run is accepted without
        // one.
        if (!m_remote->isChecked() && ReadSettingText(L"SMTP Server Name", L"").empty()) {
            KQMessageBox(L"The SMTP server is not set. Enter it on the Notifications page of the User Preferences.",
                         KQGetErrorMessageBoxIcon());
            return;
        }
    }
    // Nothing is saved before this point, so a refused OK leaves the settings untouched.
    tamsk_detail::WriteLongSetting(L"Email Notification", m_email->isChecked() ? 1 : 0);
    tamsk_detail::WriteTextSetting(L"Email Notification Recipients", m_recipients->text().toStdWString().c_str());
    tamsk_detail::WriteLongSetting(L"Chime on render", m_sound->isChecked() ? 1 : 0);
    tamsk_detail::WriteTextSetting(L"Chime on render path", m_soundPath->text().toStdWString().c_str());
    // Saves the storage number rather than the row, which is what FillStorages looks for next
    // time.
    tamsk_detail::WriteLongSetting(L"KQ Project Video Cache Storage", m_videoStorage->currentData().toInt());
    tamsk_detail::WriteLongSetting(L"KQ Project Audio Cache Storage", m_audioStorage->currentData().toInt());
    // Sets the result and hides the window but does not leave this function; exec returns only
    // after the lines below have run.
    accept();
    // The remote choice is set as a runtime value. The entry function reads the name back after
    // the dialog closes to decide which mask applies.
    if (auto cpm = tamsk_detail::CurrentProperties()) {
        VARIANT remote;
        VariantInit(&remote);
        remote.vt = VT_I2;
        remote.iVal = m_remote->isChecked() ? 1 : 0;
        cpm->SetRuntimeValue(L"Last Remote Render Machine", &remote);
    }
    tamsk_detail::WriteLongSetting(L"KQ_SZ_RP_SEND_IN_BACKGROUND", m_background->isChecked() ? 1 : 0);
    // Packs the corner as RestorePosition unpacks it. Negative coordinates are raised to 0, since
    // they would spill into the other half.
    const QPoint at = pos();
    tamsk_detail::WriteLongSetting(L"KQ_SZ_PROCESSING_DIALOG_POSITION",
                                   static_cast<LONG>((std::max(0, at.y()) << 16) | (std::max(0, at.x()) & 0xFFFF)));
}

// Returns the dialog's result, Rejected when nobody can answer, or -1 when the initialisation gave
// up. KQDoModalProcessingOptions treats whatever is not Accepted as S_FALSE.
int CKQModalDlgProcOptions::DoModal()
{
    if (!KQUserCanAnswerDialogs())
        return QDialog::Rejected;
    if (!OnInitDialog())
        return -1;
    return exec();
}

// ---- The entry ----------------------------------------------------------------------------------

HRESULT KQDoModalProcessingOptions(tagKQOBJECT2PROCESS* target, ULONG localMask, ULONG remoteMask,
                                   IKQHwVideoControl* video, IUnknown* audio)
{
    // Tested before the arguments, so a busy system is reported even for a null target.
    if (KQBusyWith() & 1)
        return KQ_E_PROCESSING_BUSY;
    if (!target)
        return E_POINTER;
    if (*target < KQOBJECT2PROCESS_TIMELINE || *target > KQOBJECT2PROCESS_CACHE_LIST)
        return E_INVALIDARG;
    // A target the caller does not allow cannot be proposed.
    if (!(localMask & KQProcessTargetBit(*target)))
        return E_INVALIDARG;

    tagKQHwVideoStorageFormat format{};
    // Both the outer structure and the one inside it carry their own size, and both are set before
    // the query.
    format.dwSize = sizeof format;
    format.format.dwSize = sizeof format.format;
    if (FAILED(KQContentGetCurrentVideoStorageFormat(&format)))
        return S_FALSE;
    // The dialog works on its own format; this copy shows later which properties need writing.
    const tagKQHwVideoStorageFormat before = format;
    const double worldX = ReadDouble(L"Project Frame World Size (X)", 0);
    const double worldY = ReadDouble(L"Project Frame World Size (Y)", 0);

    CKQModalDlgProcOptions dialog(format, localMask, remoteMask, video, audio);
    CKQModalDlgProcOptions::Values& v = dialog.m_values;
    // Targets count from 1 in the enumeration and from 0 in the dialog; the way back adds 1 again.
    v.target = *target - 1;
    const LONG mode = ReadLong(L"Project Rendering Mode", 1);
    // The property knows modes 1 and 2, the dialog 0 and 1. A value other than 2 is shown as
    // minimal.
    v.mode = mode == 2 ? 1 : 0;
    const LONG type = ReadLong(L"Project Rendering Type", 0);
    v.type = type == 1 ? 1 : 0;
    v.dither = ReadLong(L"Project Dithering For Caches", 0) != 0;
    v.updateViewer = ReadLong(L"Project Viewer Processing Option", 0) != 0;
    // One number holds two switches: bit 0 for yellow, bit 1 for green, so 3 means both.
    const LONG force = ReadLong(L"Project Force Rendering Processing Option", 0);
    v.yellow = (force & 1) != 0;
    v.green = (force & 2) != 0;
    v.missing = ReadSettingLong(L"Process Missing Media", 0) != 0;
    v.precision = ReadLong(L"Project Rendering Precision", 0);
    // The state as read, against which the accepted values are compared below.
    const CKQModalDlgProcOptions::Values read = v;

    // Cancelling, or a dialog that could not open, leaves *target and the content properties as
    // they were.
    if (dialog.DoModal() != QDialog::Accepted)
        return S_FALSE;

    // Turns true for precision and format changes only. Mode, type, dithering, missing media,
    // forced effects and viewer updates are written without an announcement.
    bool notify = false;
    if (v.mode != read.mode)
        WriteLong(L"Project Rendering Mode", v.mode == 1 ? 2 : 1);
    if (v.type != read.type)
        WriteLong(L"Project Rendering Type", v.type);
    if (v.precision != read.precision) {
        WriteLong(L"Project Rendering Precision", v.precision);
        notify = true;
    }
    if (v.dither != read.dither)
        WriteLong(L"Project Dithering For Caches", v.dither ? 1 : 0, VT_I2);
    if (v.missing != read.missing)
        tamsk_detail::WriteLongSetting(L"Process Missing Media", v.missing ? 1 : 0);
    if (v.yellow != read.yellow || v.green != read.green)
        WriteLong(L"Project Force Rendering Processing Option", (v.yellow ? 1 : 0) | (v.green ? 2 : 0), VT_I2);
    if (v.updateViewer != read.updateViewer)
        WriteLong(L"Project Viewer Processing Option", v.updateViewer ? 1 : 0, VT_I2);

    tagKQHwVideoStorageFormat& after = dialog.m_format;
    // The factors are pixels per world unit: 1,920 pixels over a world width of 960 give 2.0. A
    // world size that could not be read is 0, and the test keeps it out of the division.
    if ((after.format.dwWidth != before.format.dwWidth || after.format.dwHeight != before.format.dwHeight) &&
        worldX > 0 && worldY > 0) {
        WriteDouble(L"Project Working W2F Factor (X)", after.format.dwWidth / worldX);
        WriteDouble(L"Project Working W2F Factor (Y)", after.format.dwHeight / worldY);
        notify = true;
    }
    // The ratio is a floating-point number, so differences up to 1e-9 count as equal.
    if (after.vcid != before.vcid || std::fabs(after.dRatio - before.dRatio) > 1e-9) {
        WriteLong(L"Project Compression Type", static_cast<LONG>(after.vcid));
        WriteDouble(L"Project Compression Ratio", after.dRatio);
        notify = true;
    }
    if (after.format.idImageFormat != before.format.idImageFormat) {
        WriteGuid(L"Image Format (GUID)", after.format.idImageFormat);
        notify = true;
    }
    // The dialog may have left the alpha format null; it is looked up from the final image format
    // before the comparison, so that a found match is what gets written.
    if (after.format.idImageFormatAlpha == GUID_NULL)
        KQHWFindAssociateImageFormatWithAlpha(after.format.idImageFormat, &after.format.idImageFormatAlpha);
    if (after.format.idImageFormatAlpha != before.format.idImageFormatAlpha) {
        WriteGuid(L"Image Format With Alpha (GUID)", after.format.idImageFormatAlpha);
        notify = true;
    }
    if (after.format.videoConfig != before.format.videoConfig) {
        WriteLong(L"Project Video Configuration", after.format.videoConfig);
        notify = true;
    }
    if (after.format.dwAttributes != before.format.dwAttributes) {
        WriteLong(L"Project Hardware Attributes", static_cast<LONG>(after.format.dwAttributes));
        notify = true;
    }
    HRESULT hr = S_OK;
    // Sent once, after the properties are written, so listeners see the complete new state. Its
    // result is also what the function returns.
    if (notify)
        hr = KQContentNotify(nullptr, L"Content Properties Changed", L"tamsk:KQDoModalProcessingOptions",
                             L"Content information");

    // Reads back what OnOK stored, as the dialog's values do not include the remote choice.
    const bool remote = ReadSettingLong(L"Last Remote Render Machine", 0) != 0;
    // The mask for the place of processing decides: a target it does not allow is returned as
    // KQOBJECT2PROCESS_NONE, with the function's result unchanged.
    const ULONG mask = remote ? remoteMask : localMask;
    *target = (mask & KQProcessTargetBit(v.target + 1)) ? static_cast<tagKQOBJECT2PROCESS>(v.target + 1)
                                                         : KQOBJECT2PROCESS_NONE;
    return hr;
}
