/*
 * Runs the modal import and export dialogs for DPX and Cineon stills, each editing a DpxSettings
 * record and a CRGBLUTSettings. The import dialog opens a parser for the selected frame, reads
 * histogram, timecode and header facts from it, and sends the combined settings to the operator
 * m_op, whose output feeds the preview. The export dialog copies its record into the widgets,
 * keeps their enabled states in step through updateEnabling, and writes them back only at an
 * accepted OK. Both hand their LUT to the LUT manager at OK and report kDialogOk or kDialogCancel
 * from RunModal.
 */
#include "ui/dpx_dialogs.h"

#include "still/dpx_dump.h"
#include "still/dpx_parser.h"
#include "ui/curve_plot.h"
#include "ui/dialog_text_view.h"
#include "ui/graph_preview.h"
#include "ui/parser_dialogs.h"

#include <corbel/parser_interfaces.h>

#include <tamsk/control_ids.h>

#include <corbel/content.h>
#include <corbel/file_list.h>
#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <corbel/multi_display.h>
#include <corbel/os_access_helper.h>

#include <platform/text.h>
#include <platform/variant.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QVBoxLayout>

#include <bit>
#include <cmath>

namespace harlen {

namespace {

// LutPlaceholder puts this id on its empty widget and both dialogs pass the same id to
// CreateControls, so the two uses must agree.
constexpr int kLutPlaceholder = 499;
constexpr DWORD kImportHelpTopic = 7044;
constexpr DWORD kExportHelpTopic = 7043;
constexpr UINT kHelpCommand = 1000;
constexpr std::int32_t kManagedLutMark = 4;
constexpr std::size_t kDumpCharacters = 8192;
const char* const kUnsupported3DLut = "The provide 3D LUT file is not supported";

QWidget* LutPlaceholder(QWidget* parent)
{
    auto* placeholder = new QWidget(parent);
    tamsk::SetControlId(placeholder, kLutPlaceholder);
    return placeholder;
}

// The largest value a channel of that depth holds, as the LUT panel shows it.
double MaxWhite(std::uint32_t bits)
{
    // Integer channels end at 2^bits - 1, so 10 bits give 1023 and 16 bits 65535. From 32 bits on
    // the samples count as float, with white at 1.0.
    return bits >= 32 ? 1.0 : std::ldexp(1.0, static_cast<int>(bits)) - 1.0;
}

// The LUT goes to the manager so that later clips can choose it again.
void HandLutToManager(const CRGBLUTSettings& settings)
{
    ZMBPtr<ILUT> lut;
    settings.GetCurrentILUT(lut);
    if (!lut)
        return;
    lut->SetTag(kManagedLutMark);
    KQLutHelperAddToLutManager(lut);
}

std::vector<std::uint8_t> SettingsBlock(const dpx::DpxSettings& record, const CRGBLUTSettings& lut)
{
    // The record comes first and the serialised LUT follows directly behind it. When the LUT
    // yields no bytes, the block ends with the record.
    std::vector<std::uint8_t> block = record.ToRecord();
    void* blob = nullptr;
    LONG size = 0;
    if (SUCCEEDED(lut.ToBuffer(blob, size)) && blob && size > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(blob);
        block.insert(block.end(), bytes, bytes + size);
    }
    // Reached on success and failure alike; CoTaskMemFree does nothing with a null pointer.
    CoTaskMemFree(blob);
    return block;
}

// A parser of the registered class for the path, or null.
platform::ComPtr<IKQMediaFileParser> ParserFor(const wchar_t* path, GUID* clsid)
{
    platform::ComPtr<IKQMediaFileParser> parser;
    // clsid must point to a GUID: it receives the class that was found and is then read to create
    // the parser. If either call fails the pointer stays null, which the callers test for.
    if (SUCCEEDED(KQFindFileParser(path, clsid)))
        KQCoCreateInstance(*clsid, IID_IKQMediaFileParser, parser.put_void());
    return parser;
}

std::wstring FileNameAt(IKQFileList* list, ULONG index)
{
    std::wstring name;
    if (!list)
        return name;
    // The name is copied before the BSTR is freed, since this function has to release it. A
    // missing list or a null name gives an empty string.
    if (BSTR text = list->GetFileName(index)) {
        name = text;
        SysFreeString(text);
    }
    return name;
}

} // namespace

// ---------------------------------------------------------------- import

CDialogDPXImport::CDialogDPXImport(IKQFileList* list, bool dpx, LONG uiFlags, QWidget* parent)
    : QDialog(parent), m_list(list), m_dpx(dpx), m_readOnly((uiFlags & 1) != 0), m_timecodeLocked((uiFlags & 8) != 0),
      m_record(dpx)
{
    // This reference keeps the list alive until the destructor's Release. A null list is allowed
    // and counts as having no files.
    if (m_list)
        m_list->AddRef();
    CFileParserOp::CreateInstance(m_op.put());
    setWindowTitle(QStringLiteral("DPX Import"));

    preview = new CGraphPreview(this);
    preview->setFixedSize(360, 243);
    // The project's viewer shows the preview when the process has it.
    viewerHost = new QWidget(this);
    viewerHost->setFixedSize(360, 243);
    // One of the two views is used, not both. After a failed Create the host is deleted and
    // nulled, which is how the layout below knows to place the built-in preview instead.
    if (viewer.Create(viewerHost)) {
        preview->hide();
    } else {
        delete viewerHost;
        viewerHost = nullptr;
    }
    frame = new QSpinBox(this);
    frameLabel = new QLabel(QStringLiteral("Frame"), this);
    histogram = new CCurvePlot(this);
    fileName = new QLabel(QStringLiteral("Filename"), this);
    timecodeLabel = new QLabel(QStringLiteral("Timecode"), this);
    timecode = new QLabel(this);
    importTimecode = new QCheckBox(QStringLiteral("Import Timecode"), this);
    keepSettings = new QCheckBox(QStringLiteral("Keep settings for remaining captures"), this);
    sourceLabel = new QLabel(QStringLiteral("Source :"), this);
    sourceName = new QLabel(QStringLiteral("Sourcename"), this);
    imageInfo = new QLabel(QStringLiteral("Image information"), this);
    fileInfo = new QPushButton(QStringLiteral("File info"), this);
    alternateByteSwap = new QCheckBox(QStringLiteral("Alternate byte swapping"), this);
    alternateLinePadding = new QCheckBox(QStringLiteral("Alternate line padding"), this);
    readOnlyText = new QLabel(QStringLiteral("Read-Only Mode"), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    lutControls = new CRGBLUTControls(this);

    auto* info = new QGridLayout;
    info->addWidget(new QLabel(QStringLiteral("File :"), this), 0, 0);
    info->addWidget(fileName, 0, 1);
    info->addWidget(sourceLabel, 1, 0);
    info->addWidget(sourceName, 1, 1);
    info->addWidget(timecodeLabel, 2, 0);
    info->addWidget(timecode, 2, 1);
    info->addWidget(imageInfo, 3, 0, 1, 2);
    info->addWidget(frameLabel, 4, 0);
    info->addWidget(frame, 4, 1);
    auto* left = new QVBoxLayout;
    left->addWidget(viewerHost ? viewerHost : static_cast<QWidget*>(preview));
    left->addLayout(info);
    left->addWidget(histogram);
    auto* boxes = new QVBoxLayout;
    boxes->addWidget(importTimecode);
    boxes->addWidget(alternateByteSwap);
    boxes->addWidget(alternateLinePadding);
    boxes->addWidget(fileInfo);
    boxes->addWidget(LutPlaceholder(this));
    boxes->addStretch();
    boxes->addWidget(keepSettings);
    boxes->addWidget(readOnlyText);
    auto* row = new QHBoxLayout;
    row->addLayout(left);
    row->addLayout(boxes);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // Bit 0 of uiFlags makes the dialog read-only and bit 3 locks the timecode box, so a value of
    // 9 does both.
    readOnlyText->setVisible(m_readOnly);
    if (m_readOnly) {
        keepSettings->hide();
        keepSettings->setEnabled(false);
    }
    lutControls->SetReadOnlyMode(m_readOnly);
    // The flag is false because the panel's controls are created later, in OnInitDialog;
    // SetSettings passes IsCreated() in its place.
    lutControls->SetSettings(m_lut, false);

    connect(frame, &QSpinBox::valueChanged, this, [this](int value) { OnFrameChange(value); });
    // clicked answers to the user but not to setChecked. With toggled, the first setChecked in
    // OnInitDialog would run importBoxesChanged and overwrite the record from boxes that are not
    // filled yet.
    for (QCheckBox* box : {importTimecode, alternateByteSwap, alternateLinePadding})
        connect(box, &QCheckBox::clicked, this, [this] { importBoxesChanged(); });
    connect(lutControls, &CRGBLUTControls::settingsChanged, this, [this] { RefreshPreview(); });
    connect(fileInfo, &QPushButton::clicked, this, [this] { showFileInfo(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { KQDisplayHelp(nullptr, kImportHelpTopic, kHelpCommand); });
}

CDialogDPXImport::~CDialogDPXImport()
{
    // Both views let go of the operator's output first, then the operator goes, and the parser
    // that feeds it goes last.
    viewer.Close();
    preview->Disconnect();
    m_op.reset();
    m_parser.reset();
    if (m_list)
        m_list->Release();
}

void CDialogDPXImport::SetSettings(const dpx::DpxSettings& record, const CRGBLUTSettings& lut)
{
    m_record = record;
    // The check boxes are not touched here. OnInitDialog fills them from m_record, so the settings
    // have to be given before the first show.
    m_record.ClampToBounds(m_dpx);
    m_lut = lut;
    lutControls->SetSettings(m_lut, lutControls->IsCreated());
}

void CDialogDPXImport::showEvent(QShowEvent* event)
{
    // A dialog can receive several show events; the set-up, which creates controls and connects
    // the preview, must run only at the first.
    if (!m_initDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

int CDialogDPXImport::RunModal()
{
    // Cancel stands until close() stores the result of accept or reject.
    m_result = kDialogCancel;
    exec();
    return m_result;
}

void CDialogDPXImport::OnInitDialog()
{
    m_initDone = true;
    KQDualMonitorCenterWindow(this);
    lutControls->CreateControls(this, kLutPlaceholder);

    histogram->SetHorizontalRange(0, 255);
    histogram->SetVerticalRange(-0.1, 1.6);
    // Curves 0 to 2 are the picture's red, green and blue histograms. Curves 3 to 5, in the
    // brighter colours, are the LUT channels that RefreshPreview fills.
    const QColor colours[6] = {QColor(176, 0, 0), QColor(0, 176, 0), QColor(0, 0, 176),
                               QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
    for (int i = 0; i < 6; ++i)
        histogram->SetCurveColor(i, colours[i]);

    const ULONG count = m_list ? m_list->GetFileCount() : 0;
    {
        // The spin box starts at 0, so setRange would move it to 1 and emit valueChanged. With
        // signals blocked, the first frame is loaded once, by the call below. An empty list still
        // gets the range 1 to 1.
        QSignalBlocker quiet(frame);
        frame->setRange(1, static_cast<int>(std::max<ULONG>(1, std::min<ULONG>(count, 0x7FFFFFFF))));
        frame->setValue(1);
    }
    OnFrameChange(1);
    frame->setVisible(count >= 2);
    frameLabel->setVisible(count >= 2);

    // The preview parser feeds the viewer through the operator's output.
    if (m_op && viewer.IsCreated())
        viewer.Connect(static_cast<IKQMediaNode*>(m_op.get()), L"DPXSyncPort");
    else if (m_op)
        preview->Connect(static_cast<IKQMediaNode*>(m_op.get()));

    buttons->button(QDialogButtonBox::Ok)->setVisible(!m_readOnly);
    if (m_timecodeLocked)
        importTimecode->setEnabled(false);
    alternateByteSwap->setChecked(m_dpx && m_record.importAlternateByteSwap);
    alternateLinePadding->setChecked(m_dpx && m_record.importAlternateLinePadding);
    if (!m_dpx) {
        alternateByteSwap->setEnabled(false);
        alternateLinePadding->setEnabled(false);
    }
    // This has to follow OnFrameChange(1), which clears the record's flag when an opened frame
    // offers no timecode choice; the box then shows the corrected value.
    importTimecode->setChecked(m_record.importTimecode);
    RefreshPreview();
}

void CDialogDPXImport::OnFrameChange(int value)
{
    // The spin box counts from 1 and the list from 0, so value 3 reads entry 2.
    const LONG index = value - 1;
    const std::wstring path = FileNameAt(m_list, static_cast<ULONG>(std::max<LONG>(index, 0)));
    if (path.empty())
        return;
    GUID clsid{};
    platform::ComPtr<IKQMediaFileParser> parser = ParserFor(path.c_str(), &clsid);
    // Up to here nothing has changed: without a file name or a parser the dialog stays on the
    // frame it had, since m_frameIndex and m_parser are set only below.
    if (!parser)
        return;
    m_frameIndex = index;
    m_parser = parser;
    const QString name = QFileInfo(QString::fromWCharArray(path.c_str())).fileName();
    fileName->setText(name);
    setWindowTitle(QStringLiteral("DPX Import - ") + name);

    // The evaluation stops at the first failure, so the operator is given the parser only after
    // the file has opened. The steps below that read the file depend on this result.
    const bool opened =
        SUCCEEDED(parser->OpenFile(path.c_str(), 1)) && m_op && SUCCEEDED(m_op->SetParser(parser.get()));
    fileInfo->setEnabled(opened);

    // Cleared before reading, so that nothing of the previous frame remains when this one does not
    // open or has no histogram or timecode.
    m_timecodeDefined = false;
    m_histogram.fill(0);
    LONG hours = 0, minutes = 0, seconds = 0, frames = 0;
    if (opened) {
        // The new parser takes the dialog's LUT with the settings block of the
        // preview refresh below.
        platform::ComPtr<IKQParserSourceInfo> source;
        if (SUCCEEDED(parser->QueryInterface(IID_IKQParserSourceInfo, source.put_void()))) {
            // The 768 values are three channels of 256, which the loop at the end cuts apart:
            // green starts at 256 and blue at 512. After a failed call the array is zeroed again,
            // whatever was written to it.
            if (FAILED(source->GetHistogram(m_histogram.data(), 768)))
                m_histogram.fill(0);
            double rate = 0;
            BYTE drop = 0;
            m_timecodeDefined = SUCCEEDED(source->GetTimecode(&hours, &minutes, &seconds, &frames, &rate, &drop));
        }
    }

    // The header's own facts come from the module's DPX and Cineon class.
    const auto* dpxParser = opened ? dynamic_cast<const CKQDPXFileParser*>(parser.get()) : nullptr;
    // The pointer is null when the frame did not open or its parser is of another class; the steps
    // that need the header are then skipped.
    if (dpxParser) {
        const dpx::Picture& picture = dpxParser->Header();
        const int depth = picture.largestBitDepth;
        alternateLinePadding->setEnabled(m_dpx && (depth == 1 || depth == 8 || depth == 12 || depth == 16));
        // The box is offered only when the file's byte order differs from the machine's: on a
        // little-endian machine that means big-endian files.
        alternateByteSwap->setEnabled(m_dpx && picture.bigEndian != (std::endian::native == std::endian::big));
        // A picture of depth 1 locks the LUT panel even in an editable dialog; stepping to a
        // deeper frame unlocks it again.
        lutControls->SetReadOnlyMode(m_readOnly || depth == 1);
        lutControls->SetMaxWhiteValue(MaxWhite(static_cast<std::uint32_t>(depth)));
    }

    const ULONG count = m_list ? m_list->GetFileCount() : 0;
    timecode->setText(m_timecodeDefined
                          ? QString::asprintf("%02d:%02d:%02d:%02d", static_cast<int>(hours), static_cast<int>(minutes),
                                              static_cast<int>(seconds), static_cast<int>(frames))
                          : QStringLiteral("Unavailable"));
    // The timecode row needs more than one file in the list, an opened frame and a timecode that
    // could be read.
    const bool showTimecode = count > 1 && opened && m_timecodeDefined;
    timecode->setVisible(showTimecode);
    timecodeLabel->setVisible(showTimecode);
    importTimecode->setVisible(showTimecode);
    importTimecode->setEnabled(showTimecode && !m_timecodeLocked);
    if (!showTimecode && opened && importTimecode->isChecked())
        importTimecode->setChecked(false);
    // setChecked emits no clicked, so the record has to be cleared by hand along with the box.
    // Both happen only for an opened frame, so a file that fails to open does not cost the user
    // the choice.
    if (!showTimecode && opened)
        m_record.importTimecode = false;

    // Room for 32 characters and the closing zero. The zeroed array reads as an empty name when
    // the query is skipped, and an empty name hides both labels.
    wchar_t source[33] = {};
    platform::ComPtr<IKQParserSourceInfo> sourceInfo;
    if (opened && SUCCEEDED(parser->QueryInterface(IID_IKQParserSourceInfo, sourceInfo.put_void())))
        sourceInfo->GetSourceName(33, source);
    sourceName->setText(QString::fromWCharArray(source));
    sourceName->setVisible(source[0] != 0);
    sourceLabel->setVisible(source[0] != 0);

    if (dpxParser) {
        const dpx::Picture& picture = dpxParser->Header();
        // The suffix goes straight behind the colour name: a 10-bit picture reads "10 bit RGB"
        // without alpha, "10 bit RGBA" with it, and "10 bit RGB + alpha" when separateAlpha is
        // set.
        const char* alpha = !picture.hasAlpha ? "" : picture.separateAlpha ? " + alpha" : "A";
        QString text =
            QString::asprintf("%dx%d, %d bit %s%s", static_cast<int>(picture.width), static_cast<int>(picture.height),
                              picture.largestBitDepth, picture.rgb ? "RGB" : "luma", alpha);
        imageInfo->setText(text.left(256));
    } else {
        imageInfo->setText(QStringLiteral("Unavailable"));
    }

    for (int channel = 0; channel < 3; ++channel)
        histogram->SetCurveData(m_histogram.data() + 256 * channel, 256, channel);
    RefreshPreview();
}

void CDialogDPXImport::RefreshPreview()
{
    for (int channel = 0; channel < 3; ++channel) {
        float* curve = nullptr;
        m_lut.GetCurrentLutForwardDataChannel(channel, &curve);
        if (!curve) {
            // A channel without LUT data loses its old curve, so the plot does not go on showing a
            // LUT that is gone.
            histogram->SetCurveData(nullptr, 0, 3 + channel);
            continue;
        }
        // Every fourth entry from index 2 on is taken. The last one read is 2 + 4 * 255 = 1022, so
        // the channel data must hold at least 1023 values.
        float sampled[256];
        for (int i = 0; i < 256; ++i)
            sampled[i] = curve[2 + 4 * i];
        histogram->SetCurveData(sampled, 256, 3 + channel);
    }
    // The plotted LUT curves are up to date even without a parser; only the settings for the
    // preview need both objects.
    if (!m_op || !m_parser)
        return;
    const std::vector<std::uint8_t> block = SettingsBlock(m_record, m_lut);
    m_op->SetSettings(block.data(), static_cast<ULONG>(block.size()));
}

void CDialogDPXImport::importBoxesChanged()
{
    // All three boxes are read whichever was clicked, so they must already show the record's
    // values, as they do after OnInitDialog.
    m_record.importTimecode = importTimecode->isChecked();
    m_record.importAlternateByteSwap = alternateByteSwap->isChecked();
    m_record.importAlternateLinePadding = alternateLinePadding->isChecked();
    RefreshPreview();
}

void CDialogDPXImport::showFileInfo()
{
    if (!m_list || m_frameIndex < 0 || !UserCanAnswerDialogs())
        return;
    GUID clsid{};
    const std::wstring path = FileNameAt(m_list, static_cast<ULONG>(m_frameIndex));
    // The dump gets a parser of its own, so opening the whole list in it leaves the preview's
    // m_parser on its single file.
    platform::ComPtr<IKQMediaFileParser> parser = ParserFor(path.c_str(), &clsid);
    auto* dpxParser = parser ? dynamic_cast<CKQDPXFileParser*>(parser.get()) : nullptr;
    if (!dpxParser || FAILED(parser->OpenFileList(m_list, 1)))
        return;
    CDialogTextView view(this, kDumpCharacters);
    DumpDPXHeader(dpxParser, m_frameIndex, view.Buffer(), view.Capacity());
    view.exec();
}

void CDialogDPXImport::close(int result)
{
    // accept and reject come through here before the base class ends exec(), so the preview is
    // disconnected and m_result is set by the time RunModal returns.
    viewer.Close();
    preview->Disconnect();
    m_result = result;
}

void CDialogDPXImport::accept()
{
    // A read-only dialog changes nothing, whatever triggers its OK.
    if (m_readOnly)
        return;
    // The argument is the reverse of the box: ticking it passes 0, so the parser dialog is not
    // shown for the remaining captures.
    KQSetShowParserUI(keepSettings->isChecked() ? 0 : 1);
    HandLutToManager(m_lut);
    close(kDialogOk);
    QDialog::accept();
}

void CDialogDPXImport::reject()
{
    close(kDialogCancel);
    QDialog::reject();
}

// ---------------------------------------------------------------- export

namespace {

// The order matches the entries of the bitDepth box, whose index picks from this table. Without
// DPX the box holds only the first two, 8 and 10.
constexpr std::uint32_t kDepths[] = {8, 10, 12, 16, 32};

} // namespace

CDialogDPXExport::CDialogDPXExport(bool alpha, bool dpx, QWidget* parent)
    : QDialog(parent), m_alpha(alpha), m_dpx(dpx), m_record(dpx)
{
    setWindowTitle(QStringLiteral("DPX Export"));
    bitDepth = new QComboBox(this);
    channels = new QComboBox(this);
    packing = new QComboBox(this);
    applyPost3DLut = new QCheckBox(QStringLiteral("Apply Post 3D LUT"), this);
    browse = new QPushButton(QStringLiteral("Browse..."), this);
    lutPath = new QLineEdit(this);
    bigEndian = new QCheckBox(QStringLiteral("Big Endian Byte Ordering"), this);
    alternateByteSwap = new QCheckBox(QStringLiteral("Alternate Byte Swapping Method"), this);
    alternateLinePadding = new QCheckBox(QStringLiteral("Alternate Line Padding Method"), this);
    exportTimecode = new QCheckBox(QStringLiteral("Export Timecode"), this);
    userTimecode = new QCheckBox(QStringLiteral("User-defined timecode"), this);
    startTimecode = new QLineEdit(this);
    sourceName = new QLineEdit(this);
    message = new QLabel(this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    lutControls = new CRGBLUTControls(this);

    bitDepth->addItems({QStringLiteral("8 bit"), QStringLiteral("10 bit")});
    if (dpx)
        bitDepth->addItems({QStringLiteral("12 bit"), QStringLiteral("16 bit"), QStringLiteral("32 bit (float)")});
    // The position of an entry is the layout number used by SetSettings and accept: 0 packed, 1
    // planar, 2 reversed order, 3 and 4 with a separate alpha. Entries must keep their places in
    // both lists.
    if (alpha) {
        channels->addItem(QStringLiteral("Packed RGBA"));
        if (dpx)
            channels->addItems({QStringLiteral("Planar RGBA"), QStringLiteral("Packed ABGR"),
                                QStringLiteral("Packed RGB + planar alpha"),
                                QStringLiteral("Packed BGR + planar alpha")});
    } else {
        channels->addItem(QStringLiteral("Packed RGB"));
        if (dpx)
            channels->addItems({QStringLiteral("Planar RGB"), QStringLiteral("Packed BGR")});
    }
    // For DPX the index is stored as the packing value itself. The single entry of the other
    // format has index 0 but is stored as 1, the place of Fill Method A in the DPX list.
    if (dpx)
        packing->addItems({QStringLiteral("Packed"), QStringLiteral("Fill Method A"), QStringLiteral("Fill Method B")});
    else
        packing->addItem(QStringLiteral("Fill Method A"));
    lutPath->setReadOnly(true);
    lutPath->setEnabled(false);
    browse->setEnabled(false);
    // Takes one or two hour digits and either ':' or ';' before the frames, as in 1:02:03;04.
    // Minutes and seconds end at 59, while hours and frames are limited only in their digits.
    startTimecode->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^\\d{1,2}:[0-5]\\d:[0-5]\\d[:;]\\d{2}$")), startTimecode));
    sourceName->setMaxLength(32);
    message->setStyleSheet(QStringLiteral("color: red"));
    message->hide();

    // The project's time format; explicit-rate formats count whole seconds.
    VARIANT v;
    VariantInit(&v);
    // m_timeFormat keeps its initial value unless the project delivers the rate as a VT_I4.
    if (SUCCEEDED(KQContentGetProperty(L"Project Frame Rate", &v)) && v.vt == VT_I4)
        m_timeFormat = static_cast<tagKQTIMEFORMAT>(v.lVal);
    VariantClear(&v);
    m_ticks = 1.0;

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Bit Depth"), this), 0, 0);
    grid->addWidget(bitDepth, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Channels"), this), 1, 0);
    grid->addWidget(channels, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Packing"), this), 2, 0);
    grid->addWidget(packing, 2, 1);
    grid->addWidget(LutPlaceholder(this), 3, 0, 1, 2);
    grid->addWidget(applyPost3DLut, 4, 0);
    grid->addWidget(browse, 4, 1);
    grid->addWidget(lutPath, 5, 0, 1, 2);
    grid->addWidget(bigEndian, 6, 0, 1, 2);
    grid->addWidget(alternateByteSwap, 7, 0, 1, 2);
    grid->addWidget(alternateLinePadding, 8, 0, 1, 2);
    grid->addWidget(exportTimecode, 9, 0);
    grid->addWidget(userTimecode, 9, 1);
    grid->addWidget(startTimecode, 10, 1);
    grid->addWidget(new QLabel(QStringLiteral("Source name"), this), 11, 0);
    grid->addWidget(sourceName, 11, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(message);
    layout->addWidget(buttons);

    lutControls->SetSettings(m_lut, false);
    lutControls->CreateControls(this, kLutPlaceholder);

    connect(bitDepth, &QComboBox::currentIndexChanged, this, [this] { updateEnabling(); });
    connect(packing, &QComboBox::currentIndexChanged, this, [this] { updateEnabling(); });
    // toggled also follows setChecked, unlike the clicked used in the import dialog, so loading a
    // record adjusts the enabled states too.
    for (QCheckBox* box : {bigEndian, applyPost3DLut, exportTimecode, userTimecode})
        connect(box, &QCheckBox::toggled, this, [this] { updateEnabling(); });
    connect(browse, &QPushButton::clicked, this, [this] { chooseLutFile(); });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this,
            [] { KQDisplayHelp(nullptr, kExportHelpTopic, kHelpCommand); });
    SetSettings(m_record, m_lut);
}

std::uint32_t CDialogDPXExport::BitDepth() const
{
    const int index = bitDepth->currentIndex();
    // A box without a selection has index -1 and counts as 10 bits.
    return index >= 0 && index < 5 ? kDepths[index] : 10;
}

RGB_LUT_TYPE CDialogDPXExport::LutType() const
{
    return lutControls->GetLutType();
}

void CDialogDPXExport::SetSettings(const dpx::DpxSettings& record, const CRGBLUTSettings& lut)
{
    // The clamping works on a copy, so the caller's record stays as it is; the constructor even
    // passes m_record itself.
    dpx::DpxSettings copy = record;
    copy.ClampToBounds(m_dpx);
    m_record = copy;
    // The constructor passes m_lut itself, and the address test skips that self-assignment.
    if (&lut != &m_lut)
        m_lut = lut;
    lutControls->SetSettings(m_lut, true);

    // Without the blockers, setting the depth would run updateEnabling while the packing box still
    // shows its old value.
    const QSignalBlocker quietDepth(bitDepth), quietPacking(packing);
    for (int i = 0; i < bitDepth->count(); ++i)
        if (kDepths[i] == m_record.exportBitDepth)
            bitDepth->setCurrentIndex(i);
    // Turns the record's flags into an entry of the channels box, the reverse of what accept does.
    // Planar wins over the rest; with alpha, exportPlanarAlpha and exportBgr together give 4,
    // "Packed BGR + planar alpha". An entry the box does not have falls back to 0.
    int layout = 0;
    if (m_dpx) {
        if (m_record.exportPlanar)
            layout = 1;
        else if (m_alpha && m_record.exportPlanarAlpha)
            layout = m_record.exportBgr ? 4 : 3;
        else if (m_record.exportBgr)
            layout = 2;
    }
    channels->setCurrentIndex(layout < channels->count() ? layout : 0);
    packing->setCurrentIndex(m_dpx ? static_cast<int>(m_record.exportPacking) : 0);
    bigEndian->setChecked(m_record.exportBigEndian);
    alternateByteSwap->setChecked(m_record.exportAlternateByteSwap);
    alternateLinePadding->setChecked(m_record.exportAlternateLinePadding);
    exportTimecode->setChecked(m_record.writeTimecode);
    userTimecode->setChecked(m_record.userTimecode);
    wchar_t text[32] = {};
    // The record holds the start as seconds. It is written here in the project's time format, and
    // accept parses it back with the same format and ticks.
    CKQTime(m_record.startTimecode.GetSeconds()).GetString(text, 32, m_timeFormat, m_ticks);
    startTimecode->setText(QString::fromWCharArray(text));
    sourceName->setText(QString::fromStdString(m_record.exportSourceName));
    applyPost3DLut->setChecked(m_record.applyPost3DLut);
    lutPath->setText(QString::fromStdString(m_record.post3DLutPath));
    lutControls->SetMaxWhiteValue(MaxWhite(m_record.exportBitDepth));
    // The blocked boxes sent no signal, and check boxes that kept their state emit none, so the
    // enabled states are settled here once all widgets are filled.
    updateEnabling();
}

void CDialogDPXExport::updateEnabling()
{
    const std::uint32_t depth = BitDepth();
    const bool byteDepth = depth == 8 || depth == 12 || depth == 16;
    alternateByteSwap->setEnabled(m_dpx && byteDepth && bigEndian->isChecked());
    const bool packable = depth == 10 || depth == 12;
    // Packing is a choice at 10 and 12 bits only; other depths go back to the first entry. The
    // blocker keeps that change from calling this method again.
    if (!packable) {
        const QSignalBlocker quiet(packing);
        packing->setCurrentIndex(0);
    }
    packing->setEnabled(packable && m_dpx);
    // At 12 bits the padding choice needs one of the fill methods, so "Packed" turns it off; 8 and
    // 16 bits have it with any packing. The index is read after the reset above.
    alternateLinePadding->setEnabled(m_dpx && byteDepth && (depth != 12 || packing->currentIndex() != 0));
    if (!m_dpx) {
        // If the box was clear, toggled runs this method once more from inside; the box is ticked
        // by then, so the nested call does not repeat it.
        bigEndian->setChecked(true);
        bigEndian->setEnabled(false);
        packing->setEnabled(false);
        channels->setEnabled(false);
        exportTimecode->setEnabled(false);
        userTimecode->setEnabled(false);
        startTimecode->setEnabled(false);
        sourceName->setEnabled(false);
    } else {
        userTimecode->setEnabled(exportTimecode->isChecked());
        startTimecode->setEnabled(exportTimecode->isChecked() && userTimecode->isChecked());
    }
    browse->setEnabled(applyPost3DLut->isChecked());
    lutControls->SetMaxWhiteValue(MaxWhite(depth));
}

void CDialogDPXExport::chooseLutFile()
{
    if (!applyPost3DLut->isChecked() || !UserCanAnswerDialogs())
        return;
    const QString chosen = QFileDialog::getOpenFileName(this, QStringLiteral("Vorn\u00AE KQ - Open 3D LUT File"),
                                                        lutPath->text(), QStringLiteral("All Files (*)"));
    // Cancelling the file dialog clears the path, and accept refuses an empty one while
    // applyPost3DLut is ticked.
    if (chosen.isEmpty()) {
        lutPath->clear();
        return;
    }
    // A file that is no supported 3-D LUT is refused here and again at OK.
    ZMBPtr<I3DLUT> lut;
    // The path is cut to 260 characters before the test, and the same cut is stored below and made
    // again in accept, so the file tested is the file used.
    const std::wstring path = chosen.left(260).toStdWString();
    if (FAILED(KQLUTHelperBuild3DLut(path.c_str(), lut))) {
        message->setText(QString::fromLatin1(kUnsupported3DLut));
        message->show();
        return;
    }
    message->hide();
    lutPath->setText(chosen.left(260));
}

void CDialogDPXExport::accept()
{
    const bool post3D = applyPost3DLut->isChecked();
    const std::wstring path = lutPath->text().left(260).toStdWString();
    if (post3D) {
        ZMBPtr<I3DLUT> lut;
        // The path may have come from SetSettings without passing chooseLutFile, so it is tested
        // here too. On refusal the dialog stays open with its message, and neither the record nor
        // the LUT manager has been touched.
        if (path.empty() || FAILED(KQLUTHelperBuild3DLut(path.c_str(), lut))) {
            message->setText(QString::fromLatin1(kUnsupported3DLut));
            message->show();
            return;
        }
    }
    message->hide();
    HandLutToManager(m_lut);

    const std::uint32_t depth = BitDepth();
    // One box serves both depths: the alpha channel is written as deep as the colour channels.
    m_record.exportBitDepth = depth;
    m_record.exportAlphaBitDepth = depth;
    const int layout = m_dpx ? channels->currentIndex() : 0;
    // Layout 4 sets exportBgr and exportPlanarAlpha together, layout 3 only the latter, and layout
    // 0 leaves all three flags clear.
    m_record.exportPlanar = layout == 1;
    m_record.exportBgr = layout == 2 || layout == 4;
    m_record.exportPlanarAlpha = layout == 3 || layout == 4;
    m_record.exportPacking = m_dpx ? static_cast<std::uint32_t>(std::max(0, packing->currentIndex())) : 1;
    m_record.exportBigEndian = bigEndian->isChecked();
    m_record.writeTimecode = exportTimecode->isChecked();
    m_record.userTimecode = exportTimecode->isChecked() && userTimecode->isChecked();
    m_record.exportAlternateByteSwap = alternateByteSwap->isChecked();
    m_record.exportAlternateLinePadding = alternateLinePadding->isChecked();
    CKQTime start;
    const std::wstring typed = startTimecode->text().toStdWString();
    // Text that does not parse, such as a half-typed entry, leaves the former start timecode in
    // the record.
    if (SUCCEEDED(start.ParseSMPTE(typed.c_str(), m_timeFormat, m_ticks)))
        m_record.startTimecode = CKQTime(start.GetSeconds());
    m_record.exportSourceName = sourceName->text().left(32).toStdString();
    m_record.transferSetting = static_cast<std::uint32_t>(LutType());
    m_record.applyPost3DLut = post3D;
    // With the box clear the former path stays in the record, so it is shown again the next time
    // these settings are loaded.
    m_record.post3DLutPath = post3D ? platform::ToUtf8(path) : m_record.post3DLutPath;
    // Comes last because the fields above are taken from the widgets unchecked; the record is
    // brought within its format's bounds before the caller can read it.
    m_record.ClampToBounds(m_dpx);
    QDialog::accept();
}

int CDialogDPXExport::RunModal()
{
    KQDualMonitorCenterWindow(this);
    // Any end other than an accepted OK, closing the window included, counts as cancel.
    return exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
}

} // namespace harlen
