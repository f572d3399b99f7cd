/*
 * Builds the modal settings dialogs and moves their values between widgets and the caller's data.
 * Each constructor loads the widgets from the settings it is given or, for the codec dialog,
 * leaves that to the first show. The overridden accept() methods store the widgets' values before
 * closing, while the codec dialog records its choice as soon as the menu has been used. The export
 * dialog is also reachable through a function that checks its arguments and whether a user can
 * answer.
 */
#include "ui/parser_dialogs.h"

#include <corbel/content.h>
#include <corbel/image_files.h>
#include <corbel/os_access_helper.h>
#include <corbel/running_mode.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>

#include <kestral/video_compression_id.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <cstdint>
#include <cstring>

namespace harlen {

namespace {

constexpr DWORD kStillExportHelpTopic = 7043;
constexpr UINT kStillExportHelpCommand = 1000;

// A null result makes the export dialog leave that table entry out of its list.
const char* pixelFormatItem(DWORD code)
{
    switch (code) {
    case kExport8Bit: return "8-Bit RGB(A)";
    case kExport16Bit: return "16-Bit RGB(A)";
    case kExportFloat: return "Float RGB(A)";
    case kExport10Bit: return "10-Bit RGB(A)";
    default: return nullptr;
    }
}

struct CompressionItem {
    DWORD code;
    const char* text;
};
// The order here is the order in the combo box, so the first item a format allows is also the
// fallback choice. The codes are single bits, tested against a table entry's mask.
constexpr CompressionItem kCompressionItems[] = {{kExportNone, "None"},         {kExportRLE, "RLE"},
                                                 {kExportLZW, "LZW"},           {kExportJPEG, "JPEG"},
                                                 {kExportPackBits, "PackBits"}, {kExportZIP, "ZIP"}};

QString percentText(int value)
{
    return QStringLiteral("%1%").arg(value);
}

} // namespace

// The table and settings are kept as pointers and must outlive the dialog. The table needs at
// least one entry, because entry 0 supplies the default format.
CDialogGeneric::CDialogGeneric(const ExportChoice* table, ULONG count, CExportCompression* settings, QWidget* parent)
    : QDialog(parent), m_table(table), m_count(count), m_settings(settings)
{
    setWindowTitle(QStringLiteral("Still Image Export"));
    pixelFormats = new QComboBox(this);
    compressions = new QComboBox(this);
    quality = new QSlider(Qt::Horizontal, this);
    qualityLabel = new QLabel(QStringLiteral("Quality"), this);
    qualityText = new QLabel(percentText(100), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Pixel Format"), this), 0, 0);
    grid->addWidget(pixelFormats, 0, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Compression"), this), 1, 0);
    grid->addWidget(compressions, 1, 1, 1, 2);
    grid->addWidget(qualityLabel, 2, 0);
    grid->addWidget(quality, 2, 1);
    grid->addWidget(qualityText, 2, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);

    // The item data holds the table index because skipped entries shift the positions: if the
    // second of three entries has no text, combo position 1 refers to table index 2.
    for (ULONG i = 0; i < count; ++i)
        if (const char* text = pixelFormatItem(table[i].pixelFormat))
            pixelFormats->addItem(QString::fromLatin1(text), static_cast<uint>(i));
    pixelFormats->setEnabled(count != 1);
    quality->setRange(1, 100);
    quality->setTickInterval(25);
    quality->setTickPosition(QSlider::TicksBelow);
    quality->setValue(100);

    // Zero means that no format was chosen yet. The default goes into the caller's settings at
    // once, so it remains there after Cancel.
    if (settings->pixelFormat == 0)
        settings->pixelFormat = table[0].pixelFormat;
    for (int i = 0; i < pixelFormats->count(); ++i)
        if (table[pixelFormats->itemData(i).toUInt()].pixelFormat == settings->pixelFormat)
            pixelFormats->setCurrentIndex(i);
    // The current compression is kept when the pixel format allows it.
    fillCompressions(static_cast<uint>(settings->compression));
    // The label is set by hand because the slider's signal is not connected yet.
    if (jpegAllowed()) {
        quality->setValue(settings->quality);
        qualityText->setText(percentText(settings->quality));
    }

    // The current compression is read here, before fillCompressions clears the list, so that the
    // choice can survive a change of pixel format.
    connect(pixelFormats, &QComboBox::currentIndexChanged, this,
            [this] { fillCompressions(compressions->currentData()); });
    connect(compressions, &QComboBox::currentIndexChanged, this, [this] { compressionChanged(); });
    connect(quality, &QSlider::valueChanged, this,
            [this](int value) { qualityText->setText(percentText(value & 0xFF)); });
    // accept() is virtual, so this connection reaches the override that stores the choice.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { KQDisplayHelp(nullptr, kStillExportHelpTopic, kStillExportHelpCommand); });
}

// Tells whether the selected pixel format offers JPEG at all, not whether JPEG is the selected
// compression.
bool CDialogGeneric::jpegAllowed() const
{
    int item = pixelFormats->currentIndex();
    return item >= 0 && (m_table[pixelFormats->itemData(item).toUInt()].compressions & kExportJPEG);
}

void CDialogGeneric::fillCompressions(const QVariant& previous)
{
    const DWORD mask = pixelFormats->currentIndex() >= 0
                           ? m_table[pixelFormats->itemData(pixelFormats->currentIndex()).toUInt()].compressions
                           : 0;
    // Clearing and refilling would otherwise fire the change signal for half-built lists. As the
    // signal stays blocked to the end of the method, compressionChanged is called directly there.
    QSignalBlocker quiet(compressions);
    compressions->clear();
    for (const CompressionItem& item : kCompressionItems)
        if (mask & item.code)
            compressions->addItem(QString::fromLatin1(item.text), static_cast<uint>(item.code));
    // If LZW was selected and the new format lacks it, findData gives -1 and the first allowed
    // item is taken instead.
    int keep = previous.isValid() ? compressions->findData(previous) : -1;
    compressions->setCurrentIndex(keep >= 0 ? keep : 0);
    compressions->setEnabled(compressions->count() > 1);
    const bool jpeg = (mask & kExportJPEG) != 0;
    // The quality row is shown whenever the format allows JPEG, but compressionChanged enables it
    // only while JPEG is selected.
    quality->setVisible(jpeg);
    qualityLabel->setVisible(jpeg);
    qualityText->setVisible(jpeg);
    compressionChanged();
}

void CDialogGeneric::compressionChanged()
{
    const bool jpeg = compressions->currentData().toUInt() == kExportJPEG;
    quality->setEnabled(jpeg);
    qualityLabel->setEnabled(jpeg);
    qualityText->setEnabled(jpeg);
}

// Quality is stored whenever the format allows JPEG, even if another compression is selected: LZW
// with the slider at 80 still saves 80. If either list has no selection, the settings stay as they
// are and the dialog closes as accepted.
void CDialogGeneric::accept()
{
    if (pixelFormats->currentIndex() >= 0 && compressions->currentIndex() >= 0) {
        m_settings->pixelFormat = m_table[pixelFormats->currentData().toUInt()].pixelFormat;
        m_settings->compression = compressions->currentData().toUInt();
        if (jpegAllowed())
            m_settings->quality = static_cast<BYTE>(quality->value());
    }
    QDialog::accept();
}

// Cancel gives S_FALSE, which SUCCEEDED also accepts, so callers must compare with S_OK to know
// that the user agreed. Without a user to answer, no dialog is built and the result is E_NOTIMPL.
HRESULT AskUserForExportCompression(const ExportChoice* table, ULONG count, CExportCompression* settings)
{
    if (!table || !settings)
        return E_POINTER;
    if (count == 0)
        return E_INVALIDARG;
    if (!UserCanAnswerDialogs())
        return E_NOTIMPL;
    CDialogGeneric dialog(table, count, settings, QApplication::activeWindow());
    return dialog.exec() == QDialog::Accepted ? S_OK : S_FALSE;
}

namespace {
// The compressions the writer offers: the HAL's capability bits it accepts.
constexpr ULONG kGenFileCompressionMask = 24;
constexpr ULONG kUncompressedVcid = 1;
} // namespace

// Takes its own references to the parser and the video control, either of which may be null. The
// menu is not filled here, so the button's text is provisional until OnInitDialog has run.
CDialogGenFile::CDialogGenFile(IUnknown* videoParser, QWidget* parent, IKQHwVideoControl* control)
    : QDialog(parent), m_parser(videoParser), m_control(control)
{
    if (m_parser)
        m_parser->AddRef();
    if (m_control)
        m_control->AddRef();
    setWindowTitle(QStringLiteral("GEN/OMF/MXF Compression Codec"));
    codecButton = new QPushButton(QStringLiteral("Uncompressed"), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Choose a Compression Codec"), this));
    layout->addWidget(codecButton);
    layout->addWidget(buttons);
    connect(codecButton, &QPushButton::clicked, this, [this] { chooseCodec(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CDialogGenFile::~CDialogGenFile()
{
    // The menu was initialised with m_control, so it is cleaned up while that reference is still
    // held.
    m_menu.CleanupMenu();
    if (m_control)
        m_control->Release();
    if (m_parser)
        m_parser->Release();
}

// The flag limits the setup to the first show; hiding and showing the dialog again keeps the
// user's selection.
void CDialogGenFile::showEvent(QShowEvent* event)
{
    if (!m_initDone) {
        m_initDone = true;
        OnInitDialog();
    }
    QDialog::showEvent(event);
}

bool CDialogGenFile::OnInitDialog()
{
    // Set here as well, so that a direct call before the first show is not repeated by showEvent.
    // It is set before the steps that can fail, so showing the dialog does not retry a failed
    // setup.
    m_initDone = true;
    tagKQHwVideoStorageFormat storage{};
    // The outer structure and the format nested in it each carry their own size field, and both
    // are filled in before the call.
    storage.dwSize = sizeof storage;
    storage.format.dwSize = sizeof storage.format;
    if (FAILED(KQContentGetCurrentVideoStorageFormat(&storage)))
        return false;
    // A compression given through SetCompressionFormat before this point wins over the project's.
    if (!m_chosen) {
        // The project's compression: its type and ratio.
        m_chosen = std::make_unique<tagKQHwVideoCompressionFormat>();
        m_chosen->dwSize = sizeof *m_chosen;
        m_chosen->vcid = storage.vcid;
        m_chosen->dValue = storage.dRatio;
    }
    if (FAILED(m_menu.InitMenu(&storage.format, kGenFileCompressionMask, m_control)))
        return false;
    m_menu.SetSelectedCompression(*m_chosen, 1);
    updateButtonText();
    return true;
}

void CDialogGenFile::chooseCodec()
{
    m_menu.PopMenuAt(codecButton->rect(), codecButton);
    tagKQHwVideoCompressionFormat selected{};
    // With nothing selected in the menu, m_chosen keeps its former value and the button shows the
    // error text.
    if (m_menu.GetSelectedCompression(&selected))
        SetCompressionFormat(selected);
    updateButtonText();
}

void CDialogGenFile::updateButtonText()
{
    tagKQHwVideoCompressionFormat selected{};
    if (!m_menu.GetSelectedCompression(&selected)) {
        codecButton->setText(QStringLiteral("Error Setting Codec"));
        return;
    }
    // A value above 1.0 takes the name from the codec name call, while 1.0 or less uses the name
    // stored in the format. For example, 2.0 takes the first path.
    if (selected.dValue > 1.0) {
        // One element more than the length passed below, so the zeroed last element always ends
        // the string.
        wchar_t name[97] = {};
        KQHWGetUICodecName(&selected, name, 96);
        codecButton->setText(QString::fromWCharArray(name));
        return;
    }
    // Forces an end to the name before it is read as a terminated string.
    selected.szName[63] = L'\0';
    codecButton->setText(QStringLiteral(" %1 ").arg(QString::fromWCharArray(selected.szName)));
}

// The format is input as well as output: its vcid must be set before the call, since it decides
// whether an uncompressed selection is replaced by the project's packed one. With no selection,
// the structure is left untouched.
BOOL CDialogGenFile::GetCompressionFormat(tagKQHwVideoCompressionFormat* format)
{
    tagKQHwVideoCompressionFormat selected{};
    if (!format || !m_menu.GetSelectedCompression(&selected))
        return FALSE;
    if (selected.vcid == kUncompressedVcid && KSIsVcIDPacked(format->vcid)) {
        // The project's own packed compression stands for "uncompressed".
        tagKQHwVideoFormat video{};
        video.dwSize = sizeof video;
        ULONG packed = 0;
        if (FAILED(KQContentGetCurrentVideoFormat(&video)) || FAILED(KQHWGetPackedVcID(&video, &packed, FALSE)))
            return FALSE;
        return SUCCEEDED(KQHWGetInfoFromVcID(packed, format, video.dFrameRate, m_control, 0)) ? TRUE : FALSE;
    }
    *format = selected;
    return TRUE;
}

// Stores the choice for OnInitDialog to apply, so it has to be called before the first show to
// affect the menu. Later calls change the stored copy but not the menu's selection, which is what
// GetCompressionFormat reads.
void CDialogGenFile::SetCompressionFormat(const tagKQHwVideoCompressionFormat& format)
{
    if (!m_chosen)
        m_chosen = std::make_unique<tagKQHwVideoCompressionFormat>();
    *m_chosen = format;
}

CDialogHDRImport::CDialogHDRImport(IUnknown* object, DWORD flags, const DWORD settings[4], QWidget* parent)
    : QDialog(parent), m_object(object), m_readOnly((flags & 1) != 0)
{
    if (m_object)
        m_object->AddRef();
    // An array parameter is really a pointer, so the size comes from the member; the caller must
    // supply four full DWORDs.
    std::memcpy(m_settings, settings, sizeof m_settings);
    setWindowTitle(QStringLiteral("HDR Import"));
    exposure = new QDoubleSpinBox(this);
    keepSettings = new QCheckBox(QStringLiteral("Keep settings for remaining captures"), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* row = new QGridLayout;
    row->addWidget(new QLabel(QStringLiteral("Exposure"), this), 0, 0);
    row->addWidget(exposure, 0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(keepSettings);
    layout->addWidget(buttons);

    // The range is set before the value because a spin box starts with a minimum of 0 and would
    // clamp a negative exposure.
    exposure->setRange(-12.0, 12.0);
    exposure->setDecimals(2);
    exposure->setValue(Exposure());
    if (m_readOnly) {
        buttons->button(QDialogButtonBox::Ok)->hide();
        exposure->setEnabled(false);
    }
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

CDialogHDRImport::~CDialogHDRImport()
{
    if (m_object)
        m_object->Release();
}

// Reads the stored settings, not the spin box, so an edit shows up here after OK. An exposure of
// 1.0 has the bits 0x3FF0000000000000, held as 0 in element 2 and 0x3FF00000 in element 3.
double CDialogHDRImport::Exposure() const
{
    const std::uint64_t bits = m_settings[2] | (static_cast<std::uint64_t>(m_settings[3]) << 32);
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The caller's array needs room for four DWORDs. The first two come back just as they were passed
// to the constructor.
void CDialogHDRImport::GetSettings(DWORD settings[4]) const
{
    std::memcpy(settings, m_settings, sizeof m_settings);
}

void CDialogHDRImport::accept()
{
    // A read-only dialog changes nothing, whatever triggers its OK.
    if (m_readOnly)
        return;
    // Ticking the box passes 0, which turns the parser dialogs off for the captures that follow;
    // leaving it clear passes 1.
    KQSetShowParserUI(keepSettings->isChecked() ? 0 : 1);
    // The spin box holds two decimals within -12 to 12, so OK stores the rounded value even if
    // nothing was edited: 1.234 becomes 1.23.
    const double value = exposure->value();
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    m_settings[2] = static_cast<DWORD>(bits);
    m_settings[3] = static_cast<DWORD>(bits >> 32);
    QDialog::accept();
}

CDialogYUVSettings::CDialogYUVSettings(LONG colorModel, QWidget* parent)
    : QDialog(parent), m_model(static_cast<KQColorModel>(colorModel))
{
    setWindowTitle(QStringLiteral("YUV Raw Settings"));
    colorSpace = new QComboBox(this);
    colorSpace->addItem(QStringLiteral("ITU 601"));
    colorSpace->addItem(QStringLiteral("ITU 709"));
    // Any model other than YCC601 is shown as ITU 709. ColorModel() still returns the value passed
    // in until OK replaces it.
    colorSpace->setCurrentIndex(m_model == KQCM_YCC601 ? 0 : 1);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* row = new QGridLayout;
    row->addWidget(new QLabel(QStringLiteral("Color Space"), this), 0, 0);
    row->addWidget(colorSpace, 0, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CDialogYUVSettings::accept()
{
    // The indices follow the order in which the constructor added the items: 0 is ITU 601 and 1 is
    // ITU 709.
    m_model = colorSpace->currentIndex() == 1 ? KQCM_YCC709 : KQCM_YCC601;
    QDialog::accept();
}

} // namespace harlen
