/*
 * Builds two dialogs over the decode settings of an R3D clip: one that edits them with a live
 * preview, and one that lists them as text. In the editing dialog the controls are the place where
 * values change, and m_settings is the working copy: fillControls carries it to the controls and
 * readControls carries it back. The m_handling flag keeps the controls' change signals from
 * running that second step while a bulk fill is under way. Edits go to a second parser opened just
 * for the preview, and the caller's parser receives the result when the dialog is accepted. The
 * caller passes its settings through SetSettings before the dialog is shown, because the first
 * show event fills the controls from them.
 */
#include "red/r3d_dialogs.h"

#include "red/red_decode_settings.h"
#include "red/red_sidecar.h"
#include "ui/color_wheel.h"
#include "ui/curve_editor.h"
#include "ui/dialog_text_view.h"
#include "ui/graph_preview.h"
#include "ui/parser_dialogs.h"

#include <corbel/file_parsers.h>
#include <corbel/generic_objects.h>
#include <corbel/image_files.h>
#include <corbel/lut_helpers.h>
#include <corbel/multi_display.h>
#include <corbel/os_access_helper.h>

#include <platform/text.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <filesystem>

namespace harlen {

namespace {

constexpr DWORD kHelpTopic = 9002;
constexpr UINT kHelpCommand = 1000;
// Set as the tag of the chosen LUT in accept, just before it is handed to the LUT manager.
constexpr std::int32_t kManagedLutMark = 4;
constexpr int kFallbackIsoItem = 7; // the eighth item, 320

// One grading number of the import dialog. The member pointer lets the same loop reach that number
// in the working settings, the minimum, the maximum and the defaults alike, so the constructor,
// the labels and the reset buttons need no case for each row.
struct RowSpec {
    const char* name;
    float tagKQRedSettingValues::*field;
    const wchar_t* item; // the clip's metadata item of "M", or null
    int decimals;
    bool secondVersionOnly;
};

// A Row value is used directly as an index here, and the arrays of labels, spin boxes and buttons
// run in parallel, so the order has to agree with the Row enumeration. A null item means that no
// "M" button is made for the row.
const RowSpec kRows[CDialogR3DImport::kRowCount] = {
    {"Exposure", &tagKQRedSettingValues::exposure, L"exposure_compensation", 3, false},
    {"Contrast", &tagKQRedSettingValues::contrast, L"contrast", 3, false},
    {"Brightness", &tagKQRedSettingValues::brightness, L"brightness", 3, false},
    {"DRX", &tagKQRedSettingValues::drx, nullptr, 3, false},
    {"Kelvin", &tagKQRedSettingValues::kelvin, L"white_balance_kelvin", 0, false},
    {"Tint", &tagKQRedSettingValues::tint, L"white_balance_tint", 3, false},
    {"Saturation", &tagKQRedSettingValues::saturation, L"saturation", 3, false},
    {"Red", &tagKQRedSettingValues::redGain, L"digital_gain_red", 3, false},
    {"Green", &tagKQRedSettingValues::greenGain, L"digital_gain_green", 3, false},
    {"Blue", &tagKQRedSettingValues::blueGain, L"digital_gain_blue", 3, false},
    {"fLUT", &tagKQRedSettingValues::flut, L"flut_control", 3, true},
    {"Shadow", &tagKQRedSettingValues::shadow, nullptr, 3, true},
};

// x and y alternate in the order of lumaCurve and of the ten spin boxes, so point p lies at
// entries 2p and 2p + 1: the mid point, number 2, is at 4 and 5.
const wchar_t* const kCurveItems[10] = {
    L"user_curve_black_x", L"user_curve_black_y", L"user_curve_toe_x",  L"user_curve_toe_y",   L"user_curve_mid_x",
    L"user_curve_mid_y",   L"user_curve_knee_x",  L"user_curve_knee_y", L"user_curve_white_x", L"user_curve_white_y"};
const char* const kWheelNames[3] = {"Lift", "Gamma", "Gain"};

// A list entry whose stored number differs from its place in the list. "REDcolor" stands first
// among the matrices but is stored as 3, so such lists are read through the item data and not
// through the index.
struct Choice {
    const char* text;
    LONG value;
};
const Choice kMatrices[] = {{"REDcolor", 3}, {"CameraRGB", 0}, {"Rec.709", 1}, {"REDspace", 2}, {"sRGB", 4}};
const Choice kGammas[] = {{"Linear", 0}, {"REDgamma", 7},  {"Rec.709", 1},   {"REDspace", 2},
                          {"REDlog", 3}, {"PDlog 685", 4}, {"PDlog 985", 5}, {"sRGB", 8}};
// For this list and the three below it the position is the stored number, so reordering or
// inserting an entry would change the meaning of settings already saved. The properties dialog
// looks its texts up in the same arrays.
const char* const kDenoise[] = {"Denoise Off",    "Denoise Minimum", "Denoise Milder", "Denoise Mild",
                                "Denoise Medium", "Denoise Strong",  "Denoise Maximum"};
const char* const kDebayer[] = {"Low", "Medium", "High"};
const char* const kOlpf[] = {"Off", "Low", "Medium", "High"};
const char* const kResolutions[] = {"Full Premium", "Half Premium", "Half Good", "Quarter Good", "Eight Good"};

// The tolerance is 0.0001 for references up to 1 in size and grows with larger ones. At 5600 it is
// 0.56, so a Kelvin value of 5600.4, which the spin box rounds to 5600, still counts as equal.
bool Near(double a, double b)
{
    return std::fabs(a - b) <= 1e-4 * std::max(1.0, std::fabs(b));
}

// The LUT preset of a gamma curve.
LutPreset PresetOfGamma(LONG gamma)
{
    switch (gamma) {
    case 0: return static_cast<LutPreset>(3);
    case 2: return static_cast<LutPreset>(9);
    case 3: return static_cast<LutPreset>(8);
    case 4: return static_cast<LutPreset>(2);
    case 7: return static_cast<LutPreset>(10);
    // The curves Rec.709 (1), PDlog 985 (5) and sRGB (8) of kGammas end here, as does a number
    // that is not in that list.
    default: return static_cast<LutPreset>(0);
    }
}

// The stored number travels as item data, which SelectValue searches and readControls reads back.
void FillChoices(QComboBox* box, const Choice* choices, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        box->addItem(QString::fromLatin1(choices[i].text), static_cast<int>(choices[i].value));
}

void FillTexts(QComboBox* box, const char* const* texts, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        box->addItem(QString::fromLatin1(texts[i]), static_cast<int>(i));
}

// Selects the item holding `value`; the default's when the value is none of them.
void SelectValue(QComboBox* box, LONG value, LONG fallback)
{
    // findData gives -1 when no item holds the number. If the fallback is missing too, the box
    // ends up with no selection, so callers whose list may lack both have to check currentIndex
    // afterwards.
    int index = box->findData(static_cast<int>(value));
    if (index < 0)
        index = box->findData(static_cast<int>(fallback));
    box->setCurrentIndex(index);
}

// The sidecar beside a clip: the path cut at its last '_' with the extension.
std::wstring SidecarPath(const std::wstring& clip, const wchar_t* extension)
{
    // "/clips/A001_C002_001.R3D" with ".rmd" gives "/clips/A001_C002.rmd": the last '_' and
    // everything after it, the old extension included, are replaced.
    const std::size_t cut = clip.rfind(L'_');
    const std::size_t slash = clip.find_last_of(L'/');
    // The cut has to fall inside the file name. For "/my_clips/shot.R3D" the last '_' belongs to
    // the folder and lies before nameStart, so the result is empty; a name that begins with its
    // only '_' gives an empty result as well.
    const std::size_t nameStart = slash == std::wstring::npos ? 0 : slash + 1;
    if (cut == std::wstring::npos || cut <= nameStart)
        return {};
    return clip.substr(0, cut) + extension;
}

// The error_code overload reports trouble without throwing, so a path that cannot be examined
// counts as absent. The empty path that SidecarPath may return is absent too.
bool Exists(const std::wstring& path)
{
    std::error_code error;
    return !path.empty() && std::filesystem::exists(platform::ToUtf8(path), error);
}

} // namespace

// ---------------------------------------------------------------- import

CDialogR3DImport::CDialogR3DImport(const std::wstring& path, LONG uiFlags, IKQMetaDataParser* metadata,
                                   LONG lowestColorVersion, QWidget* parent)
    : QDialog(parent), m_path(path), m_uiFlags(uiFlags), m_lowestVersion(lowestColorVersion), m_metadata(metadata)
{
    // The reference taken here is held until the destructor. The limits and defaults have to be
    // fetched before the rows are built below, because the spin boxes take their ranges and first
    // values from them.
    if (m_metadata) {
        m_metadata->AddRef();
        m_metadata->GetDecodeSettingsMaximum(&m_max);
        m_metadata->GetDecodeSettingsMinimum(&m_min);
        m_metadata->GetDecodeSettingsDefaults(&m_default);
    }
    m_settings.values = m_default;
    setWindowTitle(QStringLiteral("R3D Import"));

    auto makeCombo = [this] { return new QComboBox(this); };
    colorVersion = makeCombo();
    denoise = makeCombo();
    debayer = makeCombo();
    olpf = makeCombo();
    colorMatrix = makeCombo();
    gammaCurve = makeCombo();
    resolution = makeCombo();
    iso = makeCombo();
    timecodeSource = makeCombo();
    // The item data is the version number itself, which colorVersionChanged compares with 2.
    // Version 1 is offered only when the lowest version passed in allows it; version 2 is there in
    // both cases, so the list is not empty.
    if (m_lowestVersion <= 1)
        colorVersion->addItem(QStringLiteral("Color Version 1"), 1);
    colorVersion->addItem(QStringLiteral("Color Version 2"), 2);
    FillTexts(denoise, kDenoise, std::size(kDenoise));
    FillTexts(debayer, kDebayer, std::size(kDebayer));
    FillTexts(olpf, kOlpf, std::size(kOlpf));
    FillChoices(colorMatrix, kMatrices, std::size(kMatrices));
    FillChoices(gammaCurve, kGammas, std::size(kGammas));
    FillTexts(resolution, kResolutions, std::size(kResolutions));
    // The ISO choices come from the clip. Without metadata, or when the count cannot be read, the
    // list stays empty, and readControls then leaves the stored ISO as it is.
    LONG isoCount = 0;
    if (m_metadata && SUCCEEDED(m_metadata->GetISOCount(&isoCount)))
        for (LONG i = 0; i < isoCount; ++i) {
            LONG value = 0;
            if (SUCCEEDED(m_metadata->GetISOValue(i, &value)))
                iso->addItem(QString::number(value), static_cast<int>(value));
        }
    timecodeSource->addItem(QStringLiteral("Edge"), 0);
    timecodeSource->addItem(QStringLiteral("Absolute"), 1);
    // This item is present under the same flag that makes OnInitDialog select it. Its number 2 is
    // a request to look the source up, which readControls tries to replace with the clip's own
    // preference.
    if (m_uiFlags & kRedUiMetadataOnly)
        timecodeSource->addItem(QStringLiteral("Use Meta Data"), 2);

    auto* grid = new QGridLayout;
    int line = 0;
    // Captions take column 0 and a list spans columns 1 to 3, the space that a number row below
    // divides into the spin box, "M" and "D".
    auto addCombo = [&](const char* caption, QComboBox* box) {
        grid->addWidget(new QLabel(QString::fromLatin1(caption), this), line, 0);
        grid->addWidget(box, line++, 1, 1, 3);
    };
    addCombo("Color Version :", colorVersion);
    addCombo("Chroma :", denoise);
    addCombo("Debayer Detail :", debayer);
    addCombo("OLPF Compensation :", olpf);
    addCombo("Color Matrix", colorMatrix);
    addCombo("Gamma curve", gammaCurve);
    addCombo("Resolution:", resolution);
    addCombo("TimeCode", timecodeSource);
    isoLabel = new QLabel(QStringLiteral("ISO :"), this);
    grid->addWidget(isoLabel, line, 0);
    grid->addWidget(iso, line++, 1, 1, 3);
    for (int row = 0; row < kRowCount; ++row) {
        const RowSpec& spec = kRows[row];
        numberLabels[row] = new QLabel(this);
        numbers[row] = new QDoubleSpinBox(this);
        numbers[row]->setDecimals(spec.decimals);
        // The bounds are put in order first, because a spin box given a maximum below its minimum
        // accepts the minimum alone.
        const double lo = m_min.*spec.field, hi = m_max.*spec.field;
        numbers[row]->setRange(std::min(lo, hi), std::max(lo, hi));
        numbers[row]->setValue(m_default.*spec.field);
        grid->addWidget(numberLabels[row], line, 0);
        grid->addWidget(numbers[row], line, 1);
        if (spec.item) {
            metadataButtons[row] = new QPushButton(QStringLiteral("M"), this);
            grid->addWidget(metadataButtons[row], line, 2);
            // When the new number differs from the old one, setValue already reports the change.
            // The explicit controlChanged also covers the case where it is the same and no signal
            // is sent.
            connect(metadataButtons[row], &QPushButton::clicked, this, [this, row] {
                FromMetadata(static_cast<Row>(row));
                controlChanged();
            });
        }
        defaultButtons[row] = new QPushButton(QStringLiteral("D"), this);
        grid->addWidget(defaultButtons[row], line++, 3);
        connect(defaultButtons[row], &QPushButton::clicked, this, [this, row] {
            FromDefault(static_cast<Row>(row));
            controlChanged();
        });
        // Connected after setRange and setValue above. Either of them can send valueChanged, and
        // controlChanged would then read curve fields, labels and other widgets that have not been
        // made yet.
        connect(numbers[row], &QDoubleSpinBox::valueChanged, this, [this] { controlChanged(); });
    }
    curveLabel = new QLabel(QStringLiteral("Curve :"), this);
    grid->addWidget(curveLabel, line++, 0);
    curveEditor = new CCurveEditor(this);
    grid->addWidget(curveEditor, line++, 0, 1, 4);
    auto* curveRow = new QHBoxLayout;
    for (int i = 0; i < 10; ++i) {
        curve[i] = new QDoubleSpinBox(this);
        curve[i]->setRange(0, 1);
        curve[i]->setDecimals(3);
        curve[i]->setSingleStep(0.01);
        curveRow->addWidget(curve[i]);
        // The editor shows whatever the fields hold, however they were set.
        connect(curve[i], &QDoubleSpinBox::valueChanged, this, [this, i] {
            // Both fields of a pair refresh the same point: field 5 belongs to point 2 and passes
            // on fields 4 and 5. This runs before controlChanged and regardless of m_handling, so
            // the drawing follows bulk fills too.
            const int point = i / 2;
            curveEditor->SetPoint(point, curve[2 * point]->value(), curve[2 * point + 1]->value());
            controlChanged();
        });
    }
    grid->addLayout(curveRow, line++, 0, 1, 4);
    curveEditor->onPointMoved = [this](int point) {
        // The two fields take the dragged point; the settings are read once for both.
        const QPointF at = curveEditor->Point(point);
        // The position was copied before the fields are touched for a reason: setting the x field
        // runs its handler, which calls SetPoint with the new x and the old y. Asking the editor
        // again at that moment would lose the dragged y. The earlier flag is put back afterwards,
        // so a call made during another fill does not end that fill's protection.
        const bool was = m_handling;
        m_handling = true;
        curve[2 * point]->setValue(at.x());
        curve[2 * point + 1]->setValue(at.y());
        m_handling = was;
        controlChanged();
    };
    auto* wheelRow = new QHBoxLayout;
    for (int w = 0; w < kWheelCount; ++w) {
        auto* column = new QVBoxLayout;
        wheelLabels[w] = new QLabel(this);
        wheels[w] = new CColorWheel(this);
        wheelDefaults[w] = new QPushButton(QStringLiteral("D"), this);
        column->addWidget(wheelLabels[w]);
        column->addWidget(wheels[w]);
        column->addWidget(wheelDefaults[w]);
        wheelRow->addLayout(column);
        // Wheel colours are written straight into m_settings, since readControls does not read the
        // wheels. That is why this handler refreshes the labels and the preview itself and does
        // not go through controlChanged.
        wheels[w]->onColorChanged = [this, w] {
            const QColor c = wheels[w]->Color();
            // Each colour byte becomes a grading value. Lift runs from -0.625 to 0.625 around
            // zero: byte 0 gives -0.625 and byte 255 gives 0.625. Gamma and gain run from 0 to 2,
            // with 255 giving 2. fillControls holds the inverse, and the two have to be changed
            // together.
            const int bytes[3] = {c.red(), c.green(), c.blue()};
            for (int channel = 0; channel < 3; ++channel)
                wheelValue(static_cast<Wheel>(w), channel) =
                    w == kLift ? static_cast<float>(bytes[channel] / 255.0 * 1.25 - 0.625)
                               : static_cast<float>(bytes[channel] / 255.0 * 2.0);
            refreshLabels();
            refreshPreview();
        };
        connect(wheelDefaults[w], &QPushButton::clicked, this, [this, w] {
            WheelDefault(static_cast<Wheel>(w));
            refreshPreview();
        });
    }
    grid->addLayout(wheelRow, line++, 0, 1, 4);

    preview = new CGraphPreview(this);
    // The project's viewer shows the preview when the process has it.
    viewerHost = new QWidget(this);
    viewerHost->setMinimumSize(preview->minimumSize());
    // If the viewer cannot be created, its host widget is deleted and the pointer cleared, which
    // makes the layout code below place the built-in preview instead. The preview object exists
    // either way, so later calls to Disconnect need no check.
    if (viewer.Create(viewerHost)) {
        preview->hide();
    } else {
        delete viewerHost;
        viewerHost = nullptr;
    }
    frame = new QSpinBox(this);
    frameLabel = new QLabel(QStringLiteral("Frame"), this);
    metadataButton = new QPushButton(QStringLiteral("Metadata"), this);
    defaultButton = new QPushButton(QStringLiteral("Default"), this);
    sidecarButton = new QPushButton(QStringLiteral("RMD/RSX"), this);
    loadButton = new QPushButton(QStringLiteral("Load RMD/RLX/RSX..."), this);
    saveButton = new QPushButton(QStringLiteral("Save RLX..."), this);
    fileInfo = new QPushButton(QStringLiteral("File info"), this);
    redRocket = new QCheckBox(QStringLiteral("Red Rocket Enabled"), this);
    keepSettings = new QCheckBox(QStringLiteral("Keep settings for remaining captures"), this);
    fileName = new QLabel(QStringLiteral("Filename"), this);
    sourceName = new QLabel(QStringLiteral("Sourcename"), this);
    imageInfo = new QLabel(QStringLiteral("Image information"), this);
    timecode = new QLabel(QStringLiteral("TimeCode"), this);
    readOnlyText = new QLabel(QStringLiteral("Read-Only Mode"), this);
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    // The box is for display; OnInitDialog sets its tick from the prefetch state.
    redRocket->setEnabled(false);

    auto* right = new QVBoxLayout;
    right->addWidget(viewerHost ? viewerHost : static_cast<QWidget*>(preview));
    for (QWidget* w : std::initializer_list<QWidget*>{fileName, sourceName, imageInfo, timecode, frameLabel, frame,
                                                      metadataButton, defaultButton, sidecarButton, loadButton,
                                                      saveButton, fileInfo, redRocket, keepSettings, readOnlyText})
        right->addWidget(w);
    auto* row = new QHBoxLayout;
    row->addLayout(grid);
    row->addLayout(right);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(buttons);

    // Connected last because a combo box selects its first item, and signals that, when an empty
    // list is filled. At this point the lists are complete and the widgets read by controlChanged
    // exist.
    for (QComboBox* box : {colorVersion, denoise, debayer, olpf, colorMatrix, resolution, iso, timecodeSource})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { controlChanged(); });
    // The preset LUT is changed first, so the refresh that controlChanged makes comes after it.
    // gammaChanged does not look at m_handling, which means that the LUT also follows a curve
    // selected by fillControls.
    connect(gammaCurve, &QComboBox::currentIndexChanged, this, [this] {
        gammaChanged();
        controlChanged();
    });
    // A second connection beside the one made in the loop above. It does not depend on m_handling,
    // so the version 2 controls are enabled or disabled even when a fill changes the version.
    connect(colorVersion, &QComboBox::currentIndexChanged, this, [this] { colorVersionChanged(); });
    // The box counts from 1 and m_frameNumber from 0, so a shown 1 is stored as 0.
    connect(frame, &QSpinBox::valueChanged, this, [this](int value) {
        m_frameNumber = value - 1;
        refreshPreview();
    });
    connect(metadataButton, &QPushButton::clicked, this, [this] {
        AllFromMetadata();
        controlChanged();
    });
    connect(defaultButton, &QPushButton::clicked, this, [this] {
        AllDefaults();
        controlChanged();
    });
    // An .rmd file beside the clip is preferred to an .rsx file. OnInitDialog enables the button
    // when at least one of them is found.
    connect(sidecarButton, &QPushButton::clicked, this, [this] {
        const std::wstring rmd = SidecarPath(m_path, L".rmd");
        readSidecar(Exists(rmd) ? rmd : SidecarPath(m_path, L".rsx"));
    });
    connect(loadButton, &QPushButton::clicked, this, [this] {
        if (!UserCanAnswerDialogs())
            return;
        const QString chosen = QFileDialog::getOpenFileName(
            this, QStringLiteral("Red file settings"), QString(),
            QStringLiteral("Red file settings (*.rlx *.rsx *.rmd);;RLX (*.rlx);;RSX (*.rsx);;RMD (*.rmd)"));
        if (!chosen.isEmpty())
            readSidecar(chosen.toStdWString());
    });
    connect(saveButton, &QPushButton::clicked, this, [this] {
        if (!UserCanAnswerDialogs())
            return;
        const QString chosen =
            QFileDialog::getSaveFileName(this, QString(), QStringLiteral("*.RLX"), QStringLiteral("RLX (*.RLX)"));
        if (chosen.isEmpty())
            return;
        // The file is written from m_settings, so the controls are read into it first. Black level
        // has no control here and goes out as it was last loaded.
        readControls();
        red::RedRLX writer;
        writer.WriteSidecar(chosen.toStdString(), &m_settings.values, &m_settings.blackLevel);
    });
    connect(fileInfo, &QPushButton::clicked, this, [this] {
        if (!UserCanAnswerDialogs() || !m_previewParser)
            return;
        platform::ComPtr<IKQRemoteParserHelper> helper;
        CDialogTextView view(this, 8192);
        // The R3D parser answers its helper face only through its own object.
        if (auto* remote = dynamic_cast<IKQRemoteParserHelper*>(m_previewParser.get()))
            remote->GetRemoteDescription(view.Buffer(), static_cast<LONG>(view.Capacity()));
        view.exec();
    });
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [] { KQDisplayHelp(nullptr, kHelpTopic, kHelpCommand); });

    if (m_uiFlags & kRedUiReadOnly) {
        keepSettings->setEnabled(false);
        keepSettings->hide();
    }
    readOnlyText->setVisible((m_uiFlags & kRedUiReadOnly) != 0);
    // The operator has to exist before openPreview, which attaches the preview parser to it and
    // gives up the parser when that fails.
    CFileParserOp::CreateInstance(m_op.put());
    openPreview();
}

CDialogR3DImport::~CDialogR3DImport()
{
    // Taken down from the outside in: the viewer and the preview let go of m_op, then m_op is
    // released, and last the parser it was reading from.
    viewer.Close();
    preview->Disconnect();
    m_op.reset();
    m_previewParser.reset();
    // Prefetching, which OnInitDialog turned off on the caller's parser, is turned on again. This
    // comes before Release because the interface is queried through m_metadata.
    if (m_metadata) {
        platform::ComPtr<IKQParserPrefetchOptimisation> prefetch;
        if (SUCCEEDED(m_metadata->QueryInterface(IID_IKQParserPrefetchOptimisation, prefetch.put_void())))
            prefetch->SetPrefetch(TRUE);
        m_metadata->Release();
    }
}

float* CDialogR3DImport::field(Row row)
{
    return &(m_settings.values.*kRows[row].field);
}

// The array is indexed by colour channel first and wheel second, the reverse of the parameter
// order. A reference is returned so that callers can write through it into m_settings.
float& CDialogR3DImport::wheelValue(Wheel wheel, int channel)
{
    return m_settings.values.liftGammaGain[channel][wheel];
}

// An absent item also gives 0, which can be a real value, so callers have to test `present` before
// using the result.
float CDialogR3DImport::metadataFloat(const wchar_t* name, bool* present) const
{
    double value = 0;
    *present = m_metadata && SUCCEEDED(m_metadata->GetMetadataFloat(name, &value));
    return static_cast<float>(value);
}

void CDialogR3DImport::openPreview()
{
    // A preview parser that cannot be opened leaves the preview empty.
    GUID clsid{};
    // Each way of failing in this method ends with m_previewParser empty, which refreshPreview,
    // the file information button and OnInitDialog test before using it.
    if (FAILED(KQFindFileParser(m_path.c_str(), &clsid)) ||
        FAILED(KQCoCreateInstance(clsid, IID_IKQMediaFileParser, m_previewParser.put_void())) || !m_previewParser)
        return;
    platform::ComPtr<IKQParserPrefetchOptimisation> prefetch;
    // Prefetching is turned off before the file is opened, on this parser separately from the
    // caller's one.
    if (SUCCEEDED(m_previewParser->QueryInterface(IID_IKQParserPrefetchOptimisation, prefetch.put_void())))
        prefetch->SetPrefetch(FALSE);
    // A parser that opened but could not be attached to m_op is dropped as well, so a parser kept
    // past this point is both open and connected.
    if (FAILED(m_previewParser->OpenFile(m_path.c_str(), 1)) || !m_op ||
        FAILED(m_op->SetParser(m_previewParser.get()))) {
        m_previewParser.reset();
        return;
    }
    const QString name = QFileInfo(QString::fromStdWString(m_path)).fileName();
    setWindowTitle(QStringLiteral("R3D Import ") + name);
    fileName->setText(name);
    platform::ComPtr<IKQParserSourceInfo> source;
    if (SUCCEEDED(m_previewParser->QueryInterface(IID_IKQParserSourceInfo, source.put_void()))) {
        LONG h = 0, m = 0, s = 0, f = 0;
        double rate = 0;
        BYTE drop = 0;
        if (SUCCEEDED(source->GetTimecode(&h, &m, &s, &f, &rate, &drop)))
            timecode->setText(QString::asprintf("%02d:%02d:%02d:%02d", static_cast<int>(h), static_cast<int>(m),
                                                static_cast<int>(s), static_cast<int>(f)));
        // Zeroed beforehand, so if the call writes nothing the text is empty and the label is
        // hidden.
        wchar_t text[64] = {};
        source->GetSourceName(64, text);
        sourceName->setText(QString::fromWCharArray(text));
        sourceName->setVisible(text[0] != 0);
    }
    if (auto* remote = dynamic_cast<IKQRemoteParserHelper*>(m_previewParser.get())) {
        LONG w = 0, h = 0, frames = 0, items = 0;
        if (SUCCEEDED(remote->GetRemoteClipInfo(&w, &h, &frames, &items)))
            imageInfo->setText(QString::asprintf("%dx%d, %d frames, %d metadata", static_cast<int>(w),
                                                 static_cast<int>(h), static_cast<int>(frames),
                                                 static_cast<int>(items)));
    }
}

void CDialogR3DImport::SetSettings(const tagKQRedDecodeSettings& settings, const CRGBLUTSettings& lut,
                                   bool noStoredSettings)
{
    // The signature words are not copied into m_settings; Settings and refreshPreview stamp them
    // on the copies they make.
    m_lut = lut;
    m_settings.timecodeSource = settings.timecodeSource;
    m_settings.blackLevel = settings.blackLevel;
    m_settings.resolution = settings.resolution;
    m_settings.values = settings.values;
    m_noStoredSettings = noStoredSettings;
    gammaChanged();
    if (m_metadata) {
        platform::ComPtr<IKQRedParser> parser;
        if (SUCCEEDED(m_metadata->QueryInterface(IID_IKQRedParser, parser.put_void()))) {
            // The caller's parser gets the whole block as it was passed in, signature included.
            // Later edits go to the preview parser, so this is what it keeps when the dialog is
            // cancelled.
            tagKQRedDecodeSettings copy = settings;
            parser->SetDecodeSettings(&copy);
        }
    }
}

void CDialogR3DImport::showEvent(QShowEvent* event)
{
    // Qt sends a show event each time the dialog is shown, so the flag limits the setup to the
    // first. The setup runs before the base class handles the event.
    if (!m_initDone)
        OnInitDialog();
    QDialog::showEvent(event);
}

// Returns 1 after OK and 2 after Cancel. The result is set to 2 beforehand, so a result of 1 can
// come only from accept during this run.
int CDialogR3DImport::RunModal()
{
    m_result = 2;
    exec();
    return m_result;
}

void CDialogR3DImport::OnInitDialog()
{
    m_initDone = true;
    KQDualMonitorCenterWindow(this);
    platform::ComPtr<IKQParserPrefetchOptimisation> prefetch;
    if (m_metadata && SUCCEEDED(m_metadata->QueryInterface(IID_IKQParserPrefetchOptimisation, prefetch.put_void()))) {
        prefetch->SetPrefetch(FALSE);
        redRocket->setChecked(prefetch->QueryPrefetchState() == FALSE);
    }
    // Signals sent by the controls while they are being filled must not start readControls, which
    // would copy controls not yet filled into m_settings.
    m_handling = true;
    // The two branches move data in opposite directions. With no stored settings, AllFromMetadata
    // changes the controls and readControls then brings them into m_settings; otherwise m_settings
    // already holds the values and the controls are filled from it.
    if (m_noStoredSettings) {
        AllFromMetadata();
        m_handling = false;
        readControls();
    } else {
        fillControls();
        m_handling = false;
    }
    refreshLabels();
    sidecarButton->setEnabled(Exists(SidecarPath(m_path, L".rmd")) || Exists(SidecarPath(m_path, L".rsx")));

    LONG frames = 0;
    if (m_metadata)
        m_metadata->GetClipCount(&frames);
    {
        // A new spin box stands at 0, so a range starting at 1 moves it to 1 and would send
        // valueChanged. Blocking that avoids a refresh before the preview is connected below.
        const QSignalBlocker quiet(frame);
        // A count of 0, as when there is no metadata, is raised to 1 to keep the range from being
        // upside down. The box is hidden in that case, since it shows from a count of 2 on.
        frame->setRange(1, std::max<LONG>(1, frames));
    }
    frame->setVisible(frames >= 2);
    frameLabel->setVisible(frames >= 2);
    // Exactly one display is connected to m_op: the viewer if it was created, otherwise the
    // built-in preview. Without a preview parser neither is.
    if (m_previewParser && viewer.IsCreated())
        viewer.Connect(static_cast<IKQMediaNode*>(m_op.get()), L"R3DSyncPort");
    else if (m_previewParser)
        preview->Connect(static_cast<IKQMediaNode*>(m_op.get()));
    buttons->button(QDialogButtonBox::Ok)->setVisible(!(m_uiFlags & kRedUiReadOnly));
    resolution->setEnabled(!(m_uiFlags & kRedUiNoResolution));

    // In this mode the grading controls are taken away and the timecode source is set to the
    // clip's metadata. Rows without a metadata item have no "M" button, hence the null check in
    // the loop.
    if (m_uiFlags & kRedUiMetadataOnly) {
        std::vector<QWidget*> grading = {iso,           isoLabel,      curveLabel, curveEditor, metadataButton,
                                         defaultButton, sidecarButton, loadButton, saveButton};
        for (int row = 0; row < kRowCount; ++row)
            grading.insert(grading.end(), {numbers[row], numberLabels[row], metadataButtons[row], defaultButtons[row]});
        grading.insert(grading.end(), curve.begin(), curve.end());
        for (int w = 0; w < kWheelCount; ++w)
            grading.insert(grading.end(), {wheels[w], wheelLabels[w], wheelDefaults[w]});
        for (QWidget* widget : grading)
            if (widget) {
                widget->setEnabled(false);
                // Hiding is needed besides disabling: colorVersionChanged at the end of this
                // method may enable the fLUT, Shadow and wheel widgets again, but it does not show
                // them.
                widget->hide();
            }
        timecodeSource->setCurrentIndex(timecodeSource->findData(2));
    }
    if (m_uiFlags & kRedUiKeepChecked)
        keepSettings->setChecked(true);
    // In both modes the user cannot change the box; with kRedUiKeepChecked it is also ticked.
    if (m_uiFlags & (kRedUiMetadataOnly | kRedUiKeepChecked))
        keepSettings->setEnabled(false);
    colorVersionChanged();
    refreshPreview();
}

// Callers set m_handling first. The reference `v` below is the live m_settings.values, so if the
// first changed control were allowed to run readControls, the old contents of the remaining
// controls would overwrite values that have not been shown yet.
void CDialogR3DImport::fillControls()
{
    const tagKQRedSettingValues& v = m_settings.values;
    SelectValue(colorVersion, v.colorVersion, m_default.colorVersion);
    // Reached when neither the stored nor the default version is offered, for example when both
    // are 1 and the list starts at version 2. The last item, version 2, is then taken.
    if (colorVersion->currentIndex() < 0)
        colorVersion->setCurrentIndex(colorVersion->count() - 1);
    // These lists are selected by position, so a number out of range goes to the nearest end: a
    // stored denoise of 9 selects item 6, "Denoise Maximum".
    denoise->setCurrentIndex(std::clamp<int>(v.denoise, 0, denoise->count() - 1));
    debayer->setCurrentIndex(std::clamp<int>(v.debayerDetail, 0, debayer->count() - 1));
    olpf->setCurrentIndex(std::clamp<int>(v.olpfCompensation, 0, olpf->count() - 1));
    SelectValue(colorMatrix, v.colorSpace, m_default.colorSpace);
    SelectValue(gammaCurve, v.gammaCurve, m_default.gammaCurve);
    resolution->setCurrentIndex(std::clamp<int>(m_settings.resolution, 0, resolution->count() - 1));
    SelectValue(iso, v.iso, m_default.iso);
    // Used when the clip lists neither the stored nor the default ISO. With fewer than eight items
    // the box stays without a selection.
    if (iso->currentIndex() < 0 && iso->count() > kFallbackIsoItem)
        iso->setCurrentIndex(kFallbackIsoItem);
    SelectValue(timecodeSource, m_settings.timecodeSource, 0);
    // The spin boxes hold the bounds: what was loaded comes back inside them.
    for (int row = 0; row < kRowCount; ++row)
        numbers[row]->setValue(*field(static_cast<Row>(row)));
    for (int i = 0; i < 10; ++i)
        curve[i]->setValue(v.lumaCurve[i]);
    for (int w = 0; w < kWheelCount; ++w) {
        int bytes[3];
        for (int channel = 0; channel < 3; ++channel) {
            const double value = wheelValue(static_cast<Wheel>(w), channel);
            // The inverse of the mapping in the wheel handler, turned into a unit value first. A
            // lift of 0 gives 0.5 and then byte 128, as does a gamma of 1. A gain of 3 gives 1.5,
            // which is clamped to 1 and shown as 255.
            const double unit = w == kLift ? (value + 0.625) / 1.25 : value * 0.5;
            bytes[channel] = static_cast<int>(std::lround(std::clamp(unit, 0.0, 1.0) * 255));
        }
        wheels[w]->SetColor(bytes[0], bytes[1], bytes[2]);
    }
}

// Copies the controls into m_settings, apart from the wheels, whose values are written there
// directly. It returns false before changing anything when the matrix or gamma list has no
// selection.
bool CDialogR3DImport::readControls()
{
    tagKQRedSettingValues& v = m_settings.values;
    if (colorMatrix->currentIndex() < 0 || gammaCurve->currentIndex() < 0)
        return false;
    // The same fallback as in fillControls. Changing the selection sends a signal, which is one
    // reason why controlChanged sets m_handling before calling this method.
    if (iso->currentIndex() < 0 && iso->count() > kFallbackIsoItem)
        iso->setCurrentIndex(kFallbackIsoItem);
    v.colorVersion = colorVersion->currentData().toInt();
    v.denoise = denoise->currentIndex();
    v.debayerDetail = debayer->currentIndex();
    v.olpfCompensation = olpf->currentIndex();
    v.colorSpace = colorMatrix->currentData().toInt();
    v.gammaCurve = gammaCurve->currentData().toInt();
    m_settings.resolution = std::max(0, resolution->currentIndex());
    // With an empty ISO list the stored number is kept, since the item data would read as 0.
    if (iso->currentIndex() >= 0)
        v.iso = iso->currentData().toInt();
    for (int row = 0; row < kRowCount; ++row)
        *field(static_cast<Row>(row)) = static_cast<float>(numbers[row]->value());
    for (int i = 0; i < 10; ++i)
        v.lumaCurve[i] = static_cast<float>(curve[i]->value());
    const int source = timecodeSource->currentData().toInt();
    m_settings.timecodeSource = source;
    // Choice 2 is replaced by the preference recorded in the clip; if that item is 0, the stored
    // source becomes 0. When the clip does not have the item, the 2 stays.
    if (source == 2 && m_metadata) {
        LONG preference = 0;
        if (SUCCEEDED(m_metadata->GetMetadataInt(L"user_timecode_preference", &preference)))
            m_settings.timecodeSource = preference;
    }
    return true;
}

// Marks each caption with where its present value could have come from. The markers are worked out
// by comparison each time, so a number typed by hand that equals the default is marked "(D)" as
// well.
void CDialogR3DImport::refreshLabels()
{
    for (int row = 0; row < kRowCount; ++row) {
        const RowSpec& spec = kRows[row];
        const double value = numbers[row]->value();
        bool present = false;
        const float meta = spec.item ? metadataFloat(spec.item, &present) : 0.0f;
        // The default is tested first, so a value that equals both the default and the clip's
        // metadata shows "(D)".
        const char* marker = Near(value, m_default.*spec.field) ? " (D)" : present && Near(value, meta) ? " (M)" : "";
        numberLabels[row]->setText(
            QStringLiteral("%1%2 :").arg(QString::fromLatin1(spec.name), QString::fromLatin1(marker)));
    }
    LONG metaIso = 0;
    const bool haveIso = m_metadata && SUCCEEDED(m_metadata->GetMetadataInt(L"iso", &metaIso));
    const int isoValue = iso->currentData().toInt();
    isoLabel->setText(isoValue == m_default.iso        ? QStringLiteral("ISO (D) :")
                      : haveIso && isoValue == metaIso ? QStringLiteral("ISO (M) :")
                                                       : QStringLiteral("ISO :"));
    // The wheels are compared through m_settings and not through their colours, because a colour
    // byte is too coarse: a lift of 0 is shown as byte 128, which converts back to about 0.0025
    // and would no longer match the default.
    for (int w = 0; w < kWheelCount; ++w) {
        bool isDefault = true;
        for (int channel = 0; channel < 3; ++channel)
            isDefault =
                isDefault && Near(m_settings.values.liftGammaGain[channel][w], m_default.liftGammaGain[channel][w]);
        wheelLabels[w]->setText(QStringLiteral("%1%2 :").arg(QString::fromLatin1(kWheelNames[w]),
                                                             isDefault ? QStringLiteral(" (D)") : QString()));
    }
    // A marker for the curve needs all ten coordinates to match; a single item absent from the
    // clip rules out "(M)".
    bool curveDefault = true, curveMeta = true;
    for (int i = 0; i < 10; ++i) {
        bool present = false;
        const float meta = metadataFloat(kCurveItems[i], &present);
        curveDefault = curveDefault && Near(curve[i]->value(), m_default.lumaCurve[i]);
        curveMeta = curveMeta && present && Near(curve[i]->value(), meta);
    }
    // The default comes before the metadata, and both come before the extension of the sidecar
    // last loaded, which gives for example "Curve (rmd) :".
    curveLabel->setText(curveDefault ? QStringLiteral("Curve (D) :")
                        : curveMeta  ? QStringLiteral("Curve (M) :")
                        : !m_curveSource.empty()
                            ? QStringLiteral("Curve (%1) :").arg(QString::fromStdWString(m_curveSource))
                            : QStringLiteral("Curve :"));
}

// The fLUT and Shadow rows and the three wheels are usable from colour version 2 on. Their values
// stay in m_settings when version 1 disables them. Shadow has no "M" button, so the loop checks
// for null.
void CDialogR3DImport::colorVersionChanged()
{
    const bool second = colorVersion->currentData().toInt() >= 2;
    for (Row row : {kFlut, kShadow})
        for (QWidget* widget :
             {static_cast<QWidget*>(numbers[row]), static_cast<QWidget*>(numberLabels[row]),
              static_cast<QWidget*>(metadataButtons[row]), static_cast<QWidget*>(defaultButtons[row])})
            if (widget)
                widget->setEnabled(second);
    for (int w = 0; w < kWheelCount; ++w) {
        wheels[w]->setEnabled(second);
        wheelLabels[w]->setEnabled(second);
        wheelDefaults[w]->setEnabled(second);
    }
}

void CDialogR3DImport::gammaChanged()
{
    // A gamma curve brings the matching preset LUT when there is a LUT manager.
    const LONG gamma =
        gammaCurve->currentIndex() >= 0 ? gammaCurve->currentData().toInt() : m_settings.values.gammaCurve;
    ZMBPtr<ILUT> preset;
    // When no preset is delivered, the LUT selected before stays in m_lut.
    if (SUCCEEDED(KQGetPresetLUT(PresetOfGamma(gamma), preset)) && preset)
        m_lut.SelectCurrentLut(preset);
}

// The common path for a user's change: controls to settings, then labels, then preview. While
// m_handling is set the call does nothing, so code that changes many controls has to do these
// steps itself once it has finished.
void CDialogR3DImport::controlChanged()
{
    if (m_handling)
        return;
    m_handling = true;
    readControls();
    refreshLabels();
    m_handling = false;
    refreshPreview();
}

void CDialogR3DImport::refreshPreview()
{
    // Without an operator or an open preview parser there is nothing to draw, so callers need not
    // check for either.
    if (!m_op || !m_previewParser)
        return;
    std::vector<std::uint8_t> block(296);
    // The signature is stamped on a copy, which goes to the preview parser and not to the
    // caller's; m_settings keeps its own signature words.
    tagKQRedDecodeSettings settings = m_settings;
    settings.signature[0] = KQ_RED_SETTINGS_V3;
    settings.signature[1] = KQ_RED_SIGNATURE_1;
    settings.signature[2] = KQ_RED_SIGNATURE_2;
    platform::ComPtr<IKQRedParser> red;
    if (SUCCEEDED(m_previewParser->QueryInterface(IID_IKQRedParser, red.put_void())))
        red->SetDecodeSettings(&settings);
    // The viewer pulls on its own time, at the parser's full resolution.
    if (viewer.IsCreated()) {
        viewer.Refresh();
        return;
    }
    // The preview reads at an eighth of the resolution, then goes back to full.
    auto* remote = dynamic_cast<IKQRemoteParserHelper*>(m_previewParser.get());
    if (remote)
        remote->SetRemoteOption(static_cast<LONG>(red::kModeEighthGood));
    preview->Refresh();
    if (remote)
        remote->SetRemoteOption(static_cast<LONG>(red::kModeFullPremium));
}

void CDialogR3DImport::readSidecar(const std::wstring& path)
{
    std::unique_ptr<red::RedSettingsPrsr> reader = red::SidecarReaderFor(path);
    if (!reader)
        return;
    // The reader fills local copies, so values it wrote before failing are dropped with them.
    tagKQRedSettingValues values = m_settings.values;
    float black = m_settings.blackLevel;
    // A file that the reader refuses changes nothing.
    if (!reader->ReadSidecar(platform::ToUtf8(path), &values, &black))
        return;
    m_settings.values = values;
    m_settings.blackLevel = black;
    const std::size_t dot = path.rfind(L'.');
    m_curveSource = dot == std::wstring::npos ? std::wstring() : path.substr(dot + 1);
    // Settings go to the controls and then back again. The way back picks up what the controls
    // made of the values: a number outside its range is brought to the bound, and an exposure of
    // 0.12345 becomes 0.123 at three decimals.
    m_handling = true;
    fillControls();
    m_handling = false;
    readControls();
    refreshLabels();
    refreshPreview();
}

// Changes the control alone; m_settings follows through controlChanged or a later readControls. If
// the clip lacks the item, the present number stays.
void CDialogR3DImport::FromMetadata(Row row)
{
    const RowSpec& spec = kRows[row];
    bool present = false;
    const float value = spec.item ? metadataFloat(spec.item, &present) : 0.0f;
    if (present)
        numbers[row]->setValue(value);
}

void CDialogR3DImport::FromDefault(Row row)
{
    numbers[row]->setValue(m_default.*kRows[row].field);
}

void CDialogR3DImport::WheelDefault(Wheel wheel)
{
    for (int channel = 0; channel < 3; ++channel)
        wheelValue(wheel, channel) = m_default.liftGammaGain[channel][wheel];
    // The fill is used here to redraw one wheel, but it sets the other controls from m_settings
    // too, so m_settings has to be up to date with them before this is called. The flag is
    // restored to its earlier state and not simply cleared. The preview is left to the caller.
    const bool was = m_handling;
    m_handling = true;
    fillControls();
    m_handling = was;
    refreshLabels();
}

// Sets controls only, so the caller has to bring them into m_settings afterwards: OnInitDialog
// through readControls, the "Metadata" button through controlChanged. The ISO selection is left
// alone when the clip's number is not among the items.
void CDialogR3DImport::AllFromMetadata()
{
    const bool was = m_handling;
    m_handling = true;
    LONG metaIso = 0;
    if (m_metadata && SUCCEEDED(m_metadata->GetMetadataInt(L"iso", &metaIso)) &&
        iso->findData(static_cast<int>(metaIso)) >= 0)
        iso->setCurrentIndex(iso->findData(static_cast<int>(metaIso)));
    for (int row = 0; row < kRowCount; ++row)
        FromMetadata(static_cast<Row>(row));
    float points[10];
    // The curve is taken whole or not at all. Each call overwrites `all`, and the loop stops at
    // the first missing item; the later points are then unset, but the next loop does not read
    // them because it uses the defaults for all ten.
    bool all = true;
    for (int i = 0; i < 10 && all; ++i)
        points[i] = metadataFloat(kCurveItems[i], &all);
    for (int i = 0; i < 10; ++i)
        curve[i]->setValue(all ? points[i] : m_default.lumaCurve[i]);
    LONG preference = 0;
    if (m_metadata && SUCCEEDED(m_metadata->GetMetadataInt(L"user_timecode_preference", &preference)))
        SelectValue(timecodeSource, preference, 0);
    m_handling = was;
}

// Resets the ISO, the number rows, the curve and the wheels; the other lists keep their
// selections. The controls are up to date on return, but the preview is not, so the button's
// handler calls controlChanged afterwards.
void CDialogR3DImport::AllDefaults()
{
    const bool was = m_handling;
    m_handling = true;
    SelectValue(iso, m_default.iso, m_default.iso);
    for (int row = 0; row < kRowCount; ++row)
        FromDefault(static_cast<Row>(row));
    for (int i = 0; i < 10; ++i)
        curve[i]->setValue(m_default.lumaCurve[i]);
    // The controls' defaults become the working settings before the wheels'
    // are added and every control is filled from them again.
    readControls();
    for (int w = 0; w < kWheelCount; ++w)
        for (int channel = 0; channel < 3; ++channel)
            wheelValue(static_cast<Wheel>(w), channel) = m_default.liftGammaGain[channel][w];
    fillControls();
    m_handling = was;
}

// Reads the controls once more, so the result holds what they show at the time of the call. If
// readControls refuses, the grading values are those of the last successful read.
tagKQRedDecodeSettings CDialogR3DImport::Settings()
{
    readControls();
    tagKQRedDecodeSettings out = m_settings;
    out.signature[0] = KQ_RED_SETTINGS_V3;
    out.signature[1] = KQ_RED_SIGNATURE_1;
    out.signature[2] = KQ_RED_SIGNATURE_2;
    return out;
}

// Shared by OK and Cancel: the displays are detached from m_op while the dialog still exists, and
// the code that RunModal returns is recorded.
void CDialogR3DImport::closeSteps(int result)
{
    viewer.Close();
    preview->Disconnect();
    m_result = result;
}

void CDialogR3DImport::accept()
{
    // Returning without calling the base class leaves the dialog open, so in read-only mode
    // accepting has no effect, however it was triggered.
    if (m_uiFlags & kRedUiReadOnly)
        return;
    // A ticked box passes 0, which asks for the parser dialog not to be shown for the captures
    // that follow.
    KQSetShowParserUI(keepSettings->isChecked() ? 0 : 1);
    ZMBPtr<ILUT> lut;
    m_lut.GetCurrentILUT(lut);
    if (lut) {
        // Tagged before it is added, so the LUT manager receives it with the mark already set.
        lut->SetTag(kManagedLutMark);
        KQLutHelperAddToLutManager(lut);
    }
    // This is the point where the edited settings reach the caller's parser; until now they went
    // to the preview parser.
    if (m_metadata) {
        platform::ComPtr<IKQRedParser> parser;
        if (SUCCEEDED(m_metadata->QueryInterface(IID_IKQRedParser, parser.put_void()))) {
            tagKQRedDecodeSettings settings = Settings();
            parser->SetDecodeSettings(&settings);
        }
    }
    closeSteps(1);
    QDialog::accept();
}

// Qt also comes here for the Escape key and for closing the window, so those end with result 2
// like the Cancel button.
void CDialogR3DImport::reject()
{
    closeSteps(2);
    QDialog::reject();
}

// ---------------------------------------------------------------- properties

namespace {

// The stored number is the index into the texts. For the four OLPF texts, 3 gives "High", while 4
// or -1 gives "Not Specified" and does not read outside the array.
QString TextOf(const char* const* texts, std::size_t count, LONG value)
{
    return value >= 0 && static_cast<std::size_t>(value) < count ? QString::fromLatin1(texts[value])
                                                                 : QStringLiteral("Not Specified");
}

} // namespace

// The texts are worked out once, into m_rows, and the labels are made from that list. ValueOf
// searches the same list, so it returns what the dialog shows.
CDialogShowSettingR3d::CDialogShowSettingR3d(const std::wstring& path, const tagKQRedDecodeSettings& settings,
                                             const CRGBLUTSettings& lut, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Format Specific Properties ( R3D )"));
    // Ordered by the stored number and not in the order of the import dialog's list: a stored 3
    // picks "REDColor" here.
    static const char* const kMatrixNames[] = {"Camera RGB", "Rec 709", "REDSpace", "REDColor"};
    const tagKQRedSettingValues& v = settings.values;
    // Shows six decimals, so 1.5 appears as "1.500000".
    auto number = [](double value) { return QString::asprintf("%f", value); };
    wchar_t lutName[128] = {};
    lut.GetCurrentLutName(lutName, 128);
    m_rows = {
        {QStringLiteral("File :"), QFileInfo(QString::fromStdWString(path)).fileName()},
        {QStringLiteral("Chroma :"), TextOf(kDenoise, std::size(kDenoise), v.denoise)},
        {QStringLiteral("Debayer Detail :"), TextOf(kDebayer, std::size(kDebayer), v.debayerDetail)},
        {QStringLiteral("OLPF Compensation :"), TextOf(kOlpf, std::size(kOlpf), v.olpfCompensation)},
        {QStringLiteral("Color Matrix :"), TextOf(kMatrixNames, std::size(kMatrixNames), v.colorSpace)},
        {QStringLiteral("Resolution :"), TextOf(kResolutions, std::size(kResolutions), settings.resolution)},
        {QStringLiteral("ISO :"), QString::asprintf("%d", static_cast<int>(v.iso))},
        {QStringLiteral("Exposure :"), number(v.exposure)},
        {QStringLiteral("Contrast :"), number(v.contrast)},
        {QStringLiteral("Brightness :"), number(v.brightness)},
        {QStringLiteral("DRX :"), number(v.drx)},
        {QStringLiteral("fLut :"), number(v.flut)},
        {QStringLiteral("Kelvin :"), number(v.kelvin)},
        {QStringLiteral("Tint :"), number(v.tint)},
        {QStringLiteral("Saturation :"), number(v.saturation)},
        {QStringLiteral("Shadow :"), number(v.shadow)},
        {QStringLiteral("Red :"), number(v.redGain)},
        {QStringLiteral("Green :"), number(v.greenGain)},
        {QStringLiteral("Blue :"), number(v.blueGain)},
        {QStringLiteral("Time Code :"), settings.timecodeSource ? QStringLiteral("Absolute") : QStringLiteral("Edge")},
        {QStringLiteral("Storage LUT :"), QString::fromWCharArray(lutName)},
    };
    auto* grid = new QGridLayout;
    int line = 0;
    for (const auto& [caption, value] : m_rows) {
        grid->addWidget(new QLabel(caption, this), line, 0);
        grid->addWidget(new QLabel(value, this), line++, 1);
    }
    buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// The caption has to match exactly, including the space and colon, as in "ISO :". An unknown
// caption gives a null string.
QString CDialogShowSettingR3d::ValueOf(const QString& caption) const
{
    for (const auto& [c, value] : m_rows)
        if (c == caption)
            return value;
    return {};
}

// Uses the same codes as the import dialog's RunModal: 1 for OK, and 2 when the dialog is closed
// in another way.
int CDialogShowSettingR3d::RunModal()
{
    KQDualMonitorCenterWindow(this);
    return exec() == QDialog::Accepted ? 1 : 2;
}

} // namespace harlen
