/*
 * Runs a panel that selects, creates, edits, loads, exports and deletes the look-up tables of a
 * CRGBLUTSettings object supplied by the caller. The panel keeps a pointer to that object, and
 * edits go straight into its current LUT. CreateControls must find the placeholder and build the
 * widgets before the refresh methods do anything. User actions arrive through Qt signals, change
 * the settings, redraw the affected widgets and end in one posted settingsChanged notice.
 * m_updating marks changes the code itself makes to boxes and combos, so that they don't come back
 * as user edits, and m_selectLuts ties each combo index to its LUT.
 */
#include <tamsk/rgb_lut_controls.h>

#include <tamsk/control_ids.h>

#include "lut_kinds.h"
#include "lut_manager_access.h"

#include <corbel/lut_helpers.h>
#include <corbel/message_box.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cwchar>
#include <string>

namespace {

// The texts of the panel.
constexpr wchar_t kInvalidLutText[] = L"Invalid or incompatible LUT. You must load a 8-, 10-, 12-, 14-,16-bit or float "
                                      L"look-up table with 10-bit output values.";
const char* const kFloatOutputText = "10-bit LUT with output values in floating point precision";
const char* const kLutFilter = "Look-Up Tables (*.lut)";

// The order is shared: index r here is also the index into m_rowLabels and m_locks, and BuildPanel
// picks number formats by it (0-1 points, 2-3 gammas, 4 soft clip). Reordering one means
// reordering all.
constexpr int kRows[] = {IDC_LUT_WHITE, IDC_LUT_BLACK, IDC_LUT_GAMMA, IDC_LUT_FGAMMA, IDC_LUT_SOFTCLIP};

// Works because row ids lie 4 apart: three channel boxes and then the lock. A row id 8 above the
// white row gives 8 / 4 = 2, the gamma lock.
int RowIndex(int row)
{
    return (row - IDC_LUT_WHITE) / 4;
}

using PanelKind = tamsk::LutKind;
using tamsk::LutIdentity;

inline PanelKind PanelKindOf(ILUT* lut)
{
    return tamsk::KindOf(lut);
}

GUID GeneratedKind(ILUT* lut)
{
    // Stays zeroed when the LUT doesn't offer the generated-LUT interface.
    GUID kind{};
    if (auto face = tamsk::KindFace<I1DGeneratedLUT>(lut, IID_I1DGeneratedLUT))
        face->GetDefaultLutId(&kind);
    return kind;
}

std::wstring PanelLutName(ILUT* lut)
{
    // One element larger than the length passed to GetName and zeroed beforehand, so the last
    // element stays a terminator even if 256 characters are written.
    wchar_t name[257] = {};
    if (lut)
        lut->GetName(name, 256);
    return name;
}

// The preset that the LUT's name names, or -1.
int PanelLutPreset(ILUT* lut)
{
    ZMBPtr<ILUT> held(lut);
    LutPreset preset = LutPreset_None;
    return KQLutHelperIsPresetLUT(held, preset) ? static_cast<int>(preset) : -1;
}

// Same identifier and same preset (or none for both).
bool SameLut(ILUT* a, ILUT* b)
{
    // Two LUTs without a preset both give -1 and so still match. The name plays no part, which
    // lets a LUT be renamed without losing its place as the selected one.
    return LutIdentity(a) == LutIdentity(b) && PanelLutPreset(a) == PanelLutPreset(b);
}

// One channel's parameters as the kind interface gives them.
struct ChannelValues {
    // The meaning of a, b and c depends on the kind: gamma, film gamma and soft clip for Log, but
    // black gain, white gain and gamma for Gamma. Linear leaves them at 0, so the comparison below
    // works for each kind as long as both sides come from the same one.
    double a = 0, b = 0, c = 0, black = 0, white = 0;
    std::int32_t clamp = 0;
    bool operator==(const ChannelValues&) const = default;
};

bool ReadChannel(ILUT* lut, PanelKind kind, std::uint32_t channel, ChannelValues& v)
{
    v = ChannelValues{};
    // Starts as a failure, so a kind without channels or a LUT lacking the expected interface
    // returns false with v zeroed.
    zmbResult r = ZMB_E_FAIL;
    if (kind == PanelKind::Linear) {
        if (auto face = tamsk::KindFace<I1DLinearLUT>(lut, IID_I1DLinearLUT))
            r = face->GetChannel(channel, &v.black, &v.white, &v.clamp);
    } else if (kind == PanelKind::Log) {
        if (auto face = tamsk::KindFace<I1DLogLUT>(lut, IID_I1DLogLUT))
            r = face->GetChannel(channel, &v.a, &v.b, &v.black, &v.white, &v.c, &v.clamp); // gamma, film gamma, soft clip
    } else if (kind == PanelKind::Gamma) {
        if (auto face = tamsk::KindFace<I1DGammaLUT>(lut, IID_I1DGammaLUT))
            r = face->GetChannel(channel, &v.a, &v.b, &v.c, &v.black, &v.white, &v.clamp); // black gain, white gain, gamma
    }
    return !ZMBFailed(r);
}

// Formats the part of a LUT name that describes one channel. The leading space separates it from
// the prefix that BuildLutName puts in front: Linear with black 0, white 1023 and clamp 1 gives "
// [0.0 1023.0] C:1".
std::wstring ChannelGroup(PanelKind kind, const ChannelValues& v)
{
    wchar_t text[257] = {};
    if (kind == PanelKind::Linear)
        std::swprintf(text, 256, L" [%.1f %.1f] C:%d", v.black, v.white, v.clamp);
    else if (kind == PanelKind::Log)
        std::swprintf(text, 256, L" G%.1f FG%.1f SK%.1f B%.1f W%.1f C:%d", v.a, v.b, v.c, v.black, v.white, v.clamp);
    else
        std::swprintf(text, 256, L" BG%.1f WG%.1f G%.1f B%.1f W%.1f C:%d", v.a, v.b, v.c, v.black, v.white, v.clamp);
    return text;
}

QString FileDialogName(ILUT* lut)
{
    return QString::fromStdWString(PanelLutName(lut));
}

} // namespace

CRGBLUTControls::CRGBLUTControls(QWidget* parent) : QWidget(parent)
{
    // The LUT manager is made before the panel needs it.
    tamsk::GetLutManager();
    // Stays out of sight until CreateControls has put the panel in its placeholder's spot.
    hide();
}

CRGBLUTControls::~CRGBLUTControls()
{
    m_selectLuts.clear();
}

// Keeps the address, not a copy, so the settings object must outlive its use by the panel.
// Settings may be given before CreateControls runs; the refresh then returns at once.
void CRGBLUTControls::SetSettings(CRGBLUTSettings& settings, bool refresh)
{
    m_pSettings = &settings;
    if (refresh)
        RefreshUI();
}

void CRGBLUTControls::GetSettings(CRGBLUTSettings& out) const
{
    // Without settings the caller's object is left as it was.
    if (m_pSettings)
        out = *m_pSettings;
}

void CRGBLUTControls::BuildPanel()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto label = [this](const char* text, int id) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        if (id)
            tamsk::SetControlId(l, id);
        return l;
    };
    grid->addWidget(label("Select LUT", 1165), 0, 0);
    m_select = new QComboBox(this);
    tamsk::SetControlId(m_select, IDC_LUT_SELECT);
    grid->addWidget(m_select, 0, 1, 1, 4);

    const char* columns[] = {"R", "G", "B", "Lock"};
    for (int c = 0; c < 4; ++c) {
        m_columnLabels[c] = label(columns[c], 420 + c);
        grid->addWidget(m_columnLabels[c], 1, 1 + c);
    }
    const char* rows[] = {"White Point", "Black Point", "Gamma", "Film Gamma", "Softclip"};
    for (int r = 0; r < 5; ++r) {
        m_rowLabels[r] = label(rows[r], 424 + r);
        grid->addWidget(m_rowLabels[r], 2 + r, 0);
        for (int c = 0; c < 3; ++c) {
            auto* box = new QDoubleSpinBox(this);
            // A box's id is its row id plus the channel, and the lock takes the fourth id of the
            // row. m_boxes is indexed by the distance from the white row, so the green box of the
            // black row sits at 4 + 1 = 5, and the places that belong to locks hold no box.
            const int id = kRows[r] + c;
            tamsk::SetControlId(box, id);
            // Reports a typed number when it is finished rather than at each key. Typing 1023
            // would otherwise pass through 1, 10 and 102, and each would be stored or refused as
            // an edit of its own.
            box->setKeyboardTracking(false);
            if (r < 2) {
                box->setDecimals(0);
                box->setRange(0, 1023);
            } else if (r < 4) {
                box->setDecimals(2);
                box->setRange(0.01, 3);
                box->setValue(1.0);
            } else {
                box->setDecimals(2);
                box->setRange(0, 250);
            }
            m_boxes[id - IDC_LUT_WHITE] = box;
            grid->addWidget(box, 2 + r, 1 + c);
            // Connected after the range and start value are set, so setting up the box doesn't
            // count as an edit.
            connect(box, &QDoubleSpinBox::valueChanged, this, [this, id] {
                if (!m_updating)
                    ValueChanged(id);
            });
        }
        auto* lock = new QCheckBox(this);
        tamsk::SetControlId(lock, kRows[r] + 3);
        m_locks[r] = lock;
        grid->addWidget(lock, 2 + r, 4);
        const int row = kRows[r];
        // Uses clicked, which setChecked doesn't emit, so AutoCheckLocks can tick a lock without
        // changing any value.
        connect(lock, &QCheckBox::clicked, this, [this, row](bool checked) {
            // Ticking a point lock evens out the three channels through OnLockPoints, and
            // unticking it changes nothing. For the other rows the row id doubles as the id of the
            // red box, so ticking the lock copies red's value to green and blue.
            if (row == IDC_LUT_WHITE || row == IDC_LUT_BLACK) {
                if (checked)
                    OnLockPoints(row == IDC_LUT_WHITE);
            } else {
                ValueChanged(row);
            }
        });
    }
    m_fileLabels[0] = label("File:", 440);
    grid->addWidget(m_fileLabels[0], 7, 0);
    auto* filename = new QPushButton(QStringLiteral("-filename-"), this);
    filename->setDefault(true);
    m_filename = filename;
    tamsk::SetControlId(m_filename, IDC_LUT_FILENAME);
    grid->addWidget(m_filename, 7, 1, 1, 4);
    m_fileLabels[1] = label("Properties:", 441);
    grid->addWidget(m_fileLabels[1], 8, 0);
    m_properties = label("No file.", IDC_LUT_PROPERTIES);
    grid->addWidget(m_properties, 8, 1, 1, 4);

    auto button = [this](const char* text, int id) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        tamsk::SetControlId(b, id);
        return b;
    };
    m_reset = button("Reset", IDC_LUT_RESET);
    m_export = button("Export LUT...", IDC_LUT_EXPORT);
    m_delete = button("Delete LUT", IDC_LUT_DELETE);
    auto* clamp = new QCheckBox(QStringLiteral("Clamp"), this);
    tamsk::SetControlId(clamp, IDC_LUT_CLAMP);
    m_clamp = clamp;
    grid->addWidget(m_reset, 9, 0);
    grid->addWidget(m_export, 9, 1);
    grid->addWidget(m_delete, 9, 2);
    grid->addWidget(m_clamp, 9, 3);
    grid->addWidget(label("LUT Creation", 0), 10, 0);
    m_createKind = new QComboBox(this);
    tamsk::SetControlId(m_createKind, IDC_LUT_CREATE_KIND);
    grid->addWidget(m_createKind, 10, 1, 1, 2);
    m_create = button("Create LUT", IDC_LUT_CREATE);
    grid->addWidget(m_create, 10, 3, 1, 2);

    connect(m_filename, &QAbstractButton::clicked, this, &CRGBLUTControls::OnLUTFilename);
    connect(m_export, &QAbstractButton::clicked, this, &CRGBLUTControls::OnLUTExport);
    connect(m_reset, &QAbstractButton::clicked, this, &CRGBLUTControls::OnStdReset);
    connect(m_select, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_updating)
            OnLUTSelect();
    });
    // Not guarded by m_updating, unlike the LUT combo above, so this slot also runs while
    // CreateControls fills the list.
    connect(m_createKind, &QComboBox::currentIndexChanged, this, &CRGBLUTControls::OnLUTTypeCreateSelect);
    connect(m_create, &QAbstractButton::clicked, this, &CRGBLUTControls::OnLUTCreate);
    connect(m_clamp, &QAbstractButton::clicked, this, &CRGBLUTControls::OnClamp);
    connect(m_delete, &QAbstractButton::clicked, this, &CRGBLUTControls::OnDeleteLUT);
}

// Builds the panel once and puts it where the placeholder is. Returns false, with nothing changed,
// when there is no host, no such placeholder, or the panel already exists.
bool CRGBLUTControls::CreateControls(QWidget* host, int placeholderId)
{
    if (!host)
        return false;
    QWidget* placeholder = tamsk::FindControl(*host, placeholderId);
    if (!placeholder || m_bCreated)
        return false;
    m_hHost = host;
    m_nPlaceholderId = placeholderId;
    BuildPanel();

    // In place of the placeholder: in its layout when it has one, else over its rectangle.
    QWidget* parent = placeholder->parentWidget();
    // The panel must be a child of the placeholder's parent before it can take over the place in
    // that parent's layout or use the placeholder's geometry, which is relative to that parent.
    setParent(parent);
    QLayout* layout = parent ? parent->layout() : nullptr;
    // replaceWidget hands back the layout item it took out, and the caller then owns it. A null
    // result means there was no layout or the placeholder wasn't in it.
    if (QLayoutItem* old = layout ? layout->replaceWidget(placeholder, this) : nullptr)
        delete old; // the placeholder's item; the placeholder itself stays, hidden
    else
        setGeometry(placeholder->geometry());
    placeholder->hide();
    m_bCreated = true;

    m_updating = true;
    const struct {
        const char* text;
        const _zmbUID* kind;
    } kinds[] = {{"Linear", &CID_1DLinearLut},
                 {"Log -> Lin", &CID_1DLogLut},
                 {"Gamma -> Lin", &CID_1DGammaLut},
                 {"From File", &CID_1DCustomLut}};
    for (const auto& k : kinds) {
        // The count before addItem is the index the new item will get. The map entry is written
        // first because adding the first item selects it and runs OnLUTTypeCreateSelect, which
        // looks the index up.
        m_createKinds[m_createKind->count()] = CreateKind{ZMBToGUID(*k.kind), -1};
        m_createKind->addItem(QString::fromLatin1(k.text));
    }
    m_createKind->setCurrentIndex(-1);
    m_updating = false;

    // These come after the kind list is filled, since selecting its first item on the way has
    // enabled the create button. It stays disabled until a kind is picked.
    m_delete->setEnabled(false);
    m_reset->setEnabled(false);
    m_create->setEnabled(false);
    // SetReadOnlyMode passes over these three controls, so they are disabled here.
    if (m_bReadOnly) {
        m_export->setEnabled(false);
        m_select->setEnabled(false);
        m_createKind->setEnabled(false);
    }
    if (m_pSettings) {
        ZMBPtr<ILUT> lut;
        // Empties the settings of their own LUTs. It asks for index 0 each time, as every removal
        // makes another LUT the first, and ends when GetLUT leaves the pointer empty.
        for (m_pSettings->GetLUT(lut, 0); lut; m_pSettings->GetLUT(lut, 0))
            m_pSettings->RemoveLut(lut);
    }
    SetMaxWhiteValue(m_dMaxWhite);
    RefreshSelectLUTCombo();
    UpdateControlVisibility();
    UpdateControls();
    SettingsChanged();
    if (m_bReadOnly) {
        // SetReadOnlyMode returns early if the mode is unchanged. Clearing the flag first makes it
        // apply a mode that was set before the widgets existed.
        m_bReadOnly = false;
        SetReadOnlyMode(true);
    }
    // Needed because setParent hides a widget.
    show();
    return true;
}

void CRGBLUTControls::SettingsChanged()
{
    // Posted once for a burst: later changes join the notice on its way.
    if (m_noticePending)
        return;
    m_noticePending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the signal goes out, so a change made by one of its receivers posts a new
        // notice instead of being swallowed by this one.
        m_noticePending = false;
        Q_EMIT settingsChanged(m_nPlaceholderId, 0);
    });
}

// Brings the widgets in line with the current LUT without refilling the LUT combo. Visibility
// comes first because it sets the row ranges that the values are then shown in.
void CRGBLUTControls::RefreshUI()
{
    if (!m_bCreated)
        return;
    UpdateControlVisibility();
    UpdateControls();
    AutoCheckLocks();
}

void CRGBLUTControls::SetReadOnlyMode(bool on)
{
    if (on == m_bReadOnly)
        return;
    // Remembered even before the widgets exist; CreateControls applies it later.
    m_bReadOnly = on;
    if (!m_bCreated)
        return;
    // Direct children only: the inner parts of spin boxes and combos follow their parent's enabled
    // state and must not be set one by one.
    const auto children = findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget* child : children) {
        const int id = tamsk::ControlId(child);
        if (id == IDC_LUT_EXPORT || id == IDC_LUT_CREATE_KIND || id == IDC_LUT_SELECT || id == IDC_LUT_CREATE ||
            id == 1 || id == 2 || id == 9)
            continue;
        child->setEnabled(!on);
    }
}

void CRGBLUTControls::SetMaxWhiteValue(double value)
{
    // Written as negated comparisons so that NaN fails them too. NaN, infinity, zero and negative
    // values all become 1.0.
    if (!(value < static_cast<double>(FLT_MAX)) || !(value > 0))
        value = 1.0;
    m_dMaxWhite = value;
    if (!m_bCreated)
        return;
    // Narrowing a range can clip the numbers in the boxes, so UpdateControls fills them again from
    // the settings.
    SetRowRange(IDC_LUT_WHITE, 0, value);
    SetRowRange(IDC_LUT_BLACK, 0, value);
    UpdateControls();
}

void CRGBLUTControls::SetRowRange(int row, double minimum, double maximum)
{
    // The old value is put back at the end instead of false, so this can run inside another block
    // that has the guard set.
    const bool was = m_updating;
    m_updating = true;
    for (int c = 0; c < 3; ++c) {
        QDoubleSpinBox* box = m_boxes[row - IDC_LUT_WHITE + c];
        // Decimals go before the range because a spin box rounds its limits to them: with 0
        // decimals a minimum of 0.01 would become 0. A maximum of 1.0 or 199 gives three decimals,
        // while 250 or 1023 gives whole numbers.
        box->setDecimals(maximum <= 200 ? 3 : 0);
        box->setRange(minimum, maximum);
    }
    m_updating = was;
}

// Puts a number in a box without it being stored as an edit. The box still clips it to its range,
// so the range has to be right beforehand.
void CRGBLUTControls::ShowNumber(int id, double value)
{
    const bool was = m_updating;
    m_updating = true;
    m_boxes[id - IDC_LUT_WHITE]->setValue(value);
    m_updating = was;
}

// Derives the type from the current LUT's kind, refined by its preset. A Log LUT with a preset
// reports printing density and one without reports plain log.
RGB_LUT_TYPE CRGBLUTControls::GetLutType() const
{
    ZMBPtr<ILUT> lut;
    if (m_pSettings)
        m_pSettings->GetCurrentILUT(lut);
    const int preset = PanelLutPreset(lut.get());
    switch (PanelKindOf(lut.get())) {
    case PanelKind::Gamma:
        return preset == kLutPresetItu601_709 ? RGB_LUT_ITU709 : RGB_LUT_GAMMA;
    case PanelKind::Log:
        return preset >= 0 ? RGB_LUT_PRINTING_DENSITY : RGB_LUT_LOG;
    case PanelKind::Custom:
        return RGB_LUT_FROM_FILE;
    case PanelKind::Generated: {
        // Generated LUTs have no type of their own here: two of the default identifiers count as
        // log and the rest as linear.
        const GUID kind = GeneratedKind(lut.get());
        if (IsEqualGUID(kind, LUTID_DefaultGraphicsV2) || IsEqualGUID(kind, LUTID_DefaultVideoV3))
            return RGB_LUT_LOG;
        return RGB_LUT_LINEAR;
    }
    default:
        return RGB_LUT_LINEAR;
    }
}

// Refills the combo and its index map together: first the settings' own LUTs, marked with "*",
// then those from the LUT manager. It ends by setting m_updating to false instead of restoring it,
// so a caller must not rely on the guard still being set afterwards.
void CRGBLUTControls::RefreshSelectLUTCombo()
{
    if (!m_pSettings || !m_bCreated)
        return;
    m_updating = true;
    m_select->clear();
    m_selectLuts.clear();
    if (auto manager = tamsk::GetLutManager()) {
        ZMBPtr<ILUT> lut;
        for (int i = 0; i < m_pSettings->GetLUTCount(); ++i) {
            m_pSettings->GetLUT(lut, i);
            // The key is the index the next addItem will use, so both lines must stay together and
            // in this order.
            m_selectLuts[m_select->count()] = lut;
            m_select->addItem(QStringLiteral("*") + QString::fromStdWString(PanelLutName(lut.get())));
        }
        GUID cursor{};
        // Walks the manager's LUTs, with the cursor carrying the position from one call to the
        // next. A result other than S_OK, or an empty pointer, ends the walk.
        for (;;) {
            ZMBPtr<ILUT> held;
            if (manager->GetNextLUT(held.put(), &cursor) != S_OK || !held)
                break;
            // LUTs not put to use, and generated LUTs held under another kind's key, are not offered.
            if (held->GetTag() <= 3)
                continue;
            if (PanelKindOf(held.get()) == PanelKind::Generated && !(GeneratedKind(held.get()) == cursor))
                continue;
            m_selectLuts[m_select->count()] = held;
            m_select->addItem(QString::fromStdWString(PanelLutName(held.get())));
        }
    }
    ZMBPtr<ILUT> current;
    m_pSettings->GetCurrentILUT(current);
    int selected = -1;
    if (current) {
        for (const auto& [index, lut] : m_selectLuts) {
            if (SameLut(lut.get(), current.get())) {
                selected = index;
                break;
            }
        }
    }
    // A refresh can therefore change the settings: if the current LUT isn't in the list, or there
    // is none, entry 0 becomes current. With an empty list the selection is cleared. Callers that
    // need a certain LUT to stay current select it again afterwards.
    if (selected < 0) {
        selected = 0;
        ZMBPtr<ILUT> first;
        if (auto it = m_selectLuts.find(0); it != m_selectLuts.end())
            first = it->second;
        m_pSettings->SelectCurrentLut(first);
    }
    m_select->setCurrentIndex(m_selectLuts.empty() ? -1 : selected);
    m_updating = false;
}

// Tells whether the settings themselves hold this LUT, as opposed to the manager. Only such LUTs
// can be deleted from the panel, and OnLUTCreate reuses only such LUTs.
bool CRGBLUTControls::IsLocalLut(ILUT* lut) const
{
    if (!m_pSettings || !lut)
        return false;
    ZMBPtr<ILUT> local;
    for (int i = 0; i < m_pSettings->GetLUTCount(); ++i) {
        m_pSettings->GetLUT(local, i);
        if (SameLut(local.get(), lut))
            return true;
    }
    return false;
}

void CRGBLUTControls::ShowGroups(bool linear, bool gamma, bool file)
{
    // The ids up to 407 cover the boxes and locks of the white and black rows, and those up to 419
    // the three rows below. Ids without a widget are passed over.
    for (int id = IDC_LUT_WHITE; id <= 407; ++id) {
        if (QWidget* w = tamsk::FindControl(*this, id))
            w->setVisible(linear);
    }
    for (int c = 0; c < 4; ++c)
        m_columnLabels[c]->setVisible(linear);
    m_rowLabels[0]->setVisible(linear);
    m_rowLabels[1]->setVisible(linear);
    m_clamp->setVisible(linear);
    for (int id = IDC_LUT_GAMMA; id <= 419; ++id) {
        if (QWidget* w = tamsk::FindControl(*this, id))
            w->setVisible(gamma);
    }
    for (int r = 2; r < 5; ++r)
        m_rowLabels[r]->setVisible(gamma);
    m_fileLabels[0]->setVisible(file);
    m_fileLabels[1]->setVisible(file);
    m_filename->setVisible(file);
    m_properties->setVisible(file);
    // Generated LUTs show neither group, so they get no export button.
    m_export->setVisible(linear || file);
}

void CRGBLUTControls::EnableRange(int first, int last, bool enable)
{
    for (int id = first; id <= last; ++id) {
        if (QWidget* w = tamsk::FindControl(*this, id))
            w->setEnabled(enable);
    }
}

// Decides by kind which groups are seen and whether they can be edited. The range 400 to 428 takes
// in the boxes and locks as well as the column and row labels; edit matters only for Linear, Log
// and Gamma.
void CRGBLUTControls::ShowKindControls(tamsk::LutKind kind, bool edit)
{
    switch (kind) {
    case PanelKind::Generated:
        EnableRange(400, 428, false);
        ShowGroups(false, false, false);
        break;
    case PanelKind::Custom:
        EnableRange(400, 428, false);
        ShowGroups(false, false, true);
        m_reset->setEnabled(false);
        break;
    case PanelKind::Linear:
        EnableRange(400, 428, edit);
        ShowGroups(true, false, false);
        break;
    case PanelKind::Log:
    case PanelKind::Gamma:
        EnableRange(400, 428, edit);
        ShowGroups(true, true, false);
        break;
    default:
        ShowGroups(false, false, false);
        break;
    }
}

// Shows, enables and relabels the rows for the current LUT. Changed ranges may clip the numbers in
// the boxes without a notice, so UpdateControls has to follow.
void CRGBLUTControls::UpdateControlVisibility()
{
    if (!m_bCreated || !m_pSettings)
        return;
    bool lockedLut = false;
    // Delete and reset go by the LUT picked in the combo, while the kind further down comes from
    // the settings, so the two are expected to agree. Without a LUT at this index both buttons
    // keep their state.
    if (auto it = m_selectLuts.find(m_select->currentIndex()); it != m_selectLuts.end() && it->second) {
        m_delete->setEnabled(IsLocalLut(it->second.get()));
        lockedLut = it->second->IsLocked();
        m_reset->setEnabled(!lockedLut);
    }
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    const PanelKind kind = PanelKindOf(lut.get());
    // Must come after the reset button is set above, since for a custom LUT it disables that
    // button again.
    ShowKindControls(kind, !lockedLut && !m_bReadOnly);
    if (kind == PanelKind::Log) {
        m_rowLabels[3]->setText(QStringLiteral("Film Gamma"));
        m_rowLabels[4]->setText(QStringLiteral("SoftClip"));
        SetRowRange(IDC_LUT_GAMMA, 0.01, 3.0);
        SetRowRange(IDC_LUT_FGAMMA, 0.01, 3.0);
        SetRowRange(IDC_LUT_SOFTCLIP, 0, 250);
    } else if (kind == PanelKind::Gamma) {
        // The Gamma kind reuses the last two rows for its gains, and its gamma stays below 1.
        // ValueChanged and UpdateControls make the same switch and must be changed along with this
        // one.
        m_rowLabels[3]->setText(QStringLiteral("White Gain"));
        m_rowLabels[4]->setText(QStringLiteral("Black Gain"));
        SetRowRange(IDC_LUT_GAMMA, 0.01, 0.99);
        SetRowRange(IDC_LUT_FGAMMA, 0.01, 3.0);
        SetRowRange(IDC_LUT_SOFTCLIP, 0.01, 199.0);
    }
    UpdateBlackAndWhiteMinMax();
}

// Limits each white box from below by its channel's black point and each black box from above by
// its white point, using the values stored in the LUT.
void CRGBLUTControls::UpdateBlackAndWhiteMinMax()
{
    if (!m_bCreated || !m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    const PanelKind kind = PanelKindOf(lut.get());
    // One code value on the shown scale keeps black below white.
    const double step = Scale();
    bool known = kind == PanelKind::Linear || kind == PanelKind::Log || kind == PanelKind::Gamma;
    const bool was = m_updating;
    m_updating = true;
    for (int c = 0; c < 3; ++c) {
        ChannelValues v;
        if (known && !ReadChannel(lut.get(), kind, static_cast<std::uint32_t>(c), v))
            known = false;
        QDoubleSpinBox* white = m_boxes[IDC_LUT_WHITE - 400 + c];
        QDoubleSpinBox* black = m_boxes[IDC_LUT_BLACK - 400 + c];
        if (known) {
            // With a step of 1, black 64, white 940 and a maximum of 1023, white may run from 65
            // to 1023 and black from 0 to 939. The min and max keep the limits in order when a
            // point lies at the end of the scale.
            white->setRange(std::min(v.black * step + step, m_dMaxWhite), m_dMaxWhite);
            black->setRange(0, std::max(v.white * step - step, 0.0));
        } else {
            // Once a channel can't be read, it and the channels after it get the full range.
            white->setRange(0, m_dMaxWhite);
            black->setRange(0, m_dMaxWhite);
        }
    }
    m_updating = was;
}

void CRGBLUTControls::UpdateControls()
{
    if (!m_bCreated || !m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    const PanelKind kind = PanelKindOf(lut.get());
    // A custom LUT has no channel values to show, only its name and a fixed text.
    if (kind == PanelKind::Custom) {
        m_filename->setText(FileDialogName(lut.get()));
        m_properties->setText(QString::fromLatin1(kFloatOutputText));
        return;
    }
    // Points, and the soft clip of a Log LUT, are stored unscaled and multiplied for display.
    // Gammas and gains are shown as stored. ValueChanged divides by the same factor on the way
    // back.
    const double scale = Scale();
    CRGBLUTSettings& s = *m_pSettings;
    if (kind == PanelKind::Linear || kind == PanelKind::Log || kind == PanelKind::Gamma) {
        // Wide ranges first, so that no box clips a value while the rows are filled.
        SetRowRange(IDC_LUT_WHITE, 0, m_dMaxWhite);
        SetRowRange(IDC_LUT_BLACK, 0, m_dMaxWhite);
        for (int c = 0; c < 3; ++c) {
            ShowNumber(IDC_LUT_WHITE + c, s.WhitePoint(c) * scale);
            ShowNumber(IDC_LUT_BLACK + c, s.BlackPoint(c) * scale);
            if (kind == PanelKind::Log) {
                ShowNumber(IDC_LUT_GAMMA + c, s.Gamma(c));
                ShowNumber(IDC_LUT_FGAMMA + c, s.FilmGamma(c));
                ShowNumber(IDC_LUT_SOFTCLIP + c, s.SoftClip(c) * scale);
            } else if (kind == PanelKind::Gamma) {
                ShowNumber(IDC_LUT_GAMMA + c, s.Gamma(c));
                ShowNumber(IDC_LUT_FGAMMA + c, s.WhiteGain(c));
                ShowNumber(IDC_LUT_SOFTCLIP + c, s.BlackGain(c));
            }
        }
        // Narrows the limits again now that the boxes hold their values.
        UpdateBlackAndWhiteMinMax();
    }
    s.Gamma(0); // reads channel 0, whose clamp flag the box shows
    m_clamp->setChecked(s.Clamp());
}

void CRGBLUTControls::AutoCheckLocks()
{
    if (!m_bCreated || !m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    CRGBLUTSettings& s = *m_pSettings;
    const bool gammaKind = PanelKindOf(lut.get()) == PanelKind::Gamma;
    // Exact comparison is enough, because a locked edit stores the same number in all three
    // channels.
    auto equal = [](double a, double b, double c) { return a == b && b == c; };
    m_locks[0]->setChecked(equal(s.WhitePoint(0), s.WhitePoint(1), s.WhitePoint(2)));
    m_locks[1]->setChecked(equal(s.BlackPoint(0), s.BlackPoint(1), s.BlackPoint(2)));
    m_locks[2]->setChecked(equal(s.Gamma(0), s.Gamma(1), s.Gamma(2)));
    if (gammaKind) {
        m_locks[3]->setChecked(equal(s.WhiteGain(0), s.WhiteGain(1), s.WhiteGain(2)));
        m_locks[4]->setChecked(equal(s.BlackGain(0), s.BlackGain(1), s.BlackGain(2)));
    } else {
        m_locks[3]->setChecked(equal(s.FilmGamma(0), s.FilmGamma(1), s.FilmGamma(2)));
        m_locks[4]->setChecked(equal(s.SoftClip(0), s.SoftClip(1), s.SoftClip(2)));
    }
}

bool CRGBLUTControls::ValueChanged(int id)
{
    // Accepts the ids of channel boxes only. A remainder of 3 is a lock, and 418 is the last box.
    if (!m_pSettings || !m_bCreated || id < IDC_LUT_WHITE || id > 418 || id % 4 == 3)
        return false;
    // Row ids are multiples of 4, so the remainder is the channel: 409 gives channel 1 (green) and
    // row 408.
    const int channel = id % 4;
    const int row = id - channel;
    const double v = m_boxes[id - IDC_LUT_WHITE]->value();
    const bool locked = m_locks[RowIndex(row)]->isChecked();
    CRGBLUTSettings& s = *m_pSettings;
    ZMBPtr<ILUT> lut;
    s.GetCurrentILUT(lut);
    const PanelKind kind = PanelKindOf(lut.get());
    const double scale = Scale();

    if (row == IDC_LUT_WHITE || row == IDC_LUT_BLACK) {
        const bool white = row == IDC_LUT_WHITE;
        const double code = v / scale;
        auto allowed = [&](int c) { return white ? code > s.BlackPoint(c) : code < s.WhitePoint(c); };
        // A locked edit is stored for all three channels or for none. With black points 64, 64 and
        // 600, a locked white of 500 is refused because blue would end up with white below black.
        if (locked) {
            if (allowed(0) && allowed(1) && allowed(2)) {
                for (int c = 0; c < 3; ++c)
                    white ? s.WhitePoint(c, code) : s.BlackPoint(c, code);
            }
        } else {
            white ? s.WhitePoint(channel, code) : s.BlackPoint(channel, code);
        }
        // Every box of the row shows what is stored, refused edits included.
        for (int c = 0; c < 3; ++c)
            ShowNumber(row + c, (white ? s.WhitePoint(c) : s.BlackPoint(c)) * scale);
        UpdateBlackAndWhiteMinMax();
    } else {
        // Three rows serve five parameters, so the kind decides which setter a row stands for.
        // Only the soft clip of a Log LUT is shown scaled and has to be divided back.
        auto write = [&](int c) {
            if (row == IDC_LUT_GAMMA)
                s.Gamma(c, v);
            else if (row == IDC_LUT_FGAMMA)
                kind == PanelKind::Gamma ? s.WhiteGain(c, v) : s.FilmGamma(c, v);
            else if (kind == PanelKind::Gamma)
                s.BlackGain(c, v);
            else
                s.SoftClip(c, kind == PanelKind::Log ? v / scale : v);
        };
        // The edited channel is written first and its box already shows v; with the lock on, the
        // others receive the same value and have their boxes updated.
        write(channel);
        if (locked) {
            for (int c = 0; c < 3; ++c) {
                if (c == channel)
                    continue;
                write(c);
                ShowNumber(row + c, v);
            }
        }
    }
    // The name spells out the parameters, so it goes stale with each edit. Building it also
    // refills the combo.
    if (lut)
        BuildLutName(lut.get());
    SettingsChanged();
    return true;
}

// Each white can only rise and each black only fall, so a channel whose black was below its white
// stays that way. Whites of 900, 940 and 1000 all become 1000; blacks of 10, 20 and 64 all become
// 10.
void CRGBLUTControls::OnLockPoints(bool white)
{
    if (!m_pSettings || !m_bCreated)
        return;
    CRGBLUTSettings& s = *m_pSettings;
    // White points go to the largest of the three, black points to the smallest.
    double common = white ? s.WhitePoint(0) : s.BlackPoint(0);
    for (int c = 1; c < 3; ++c)
        common = white ? std::max(common, s.WhitePoint(c)) : std::min(common, s.BlackPoint(c));
    for (int c = 0; c < 3; ++c) {
        white ? s.WhitePoint(c, common) : s.BlackPoint(c, common);
        ShowNumber((white ? IDC_LUT_WHITE : IDC_LUT_BLACK) + c, common * Scale());
    }
    UpdateBlackAndWhiteMinMax();
    ZMBPtr<ILUT> lut;
    s.GetCurrentILUT(lut);
    if (lut)
        BuildLutName(lut.get());
    SettingsChanged();
}

// Composes a name from the stored channel values, such as "LIN [0.0 1023.0] C:1" when all channels
// agree. Generated and custom LUTs keep the name they have.
void CRGBLUTControls::BuildLutName(ILUT* lut)
{
    const PanelKind kind = PanelKindOf(lut);
    if (kind != PanelKind::Linear && kind != PanelKind::Log && kind != PanelKind::Gamma)
        return;
    std::wstring name = kind == PanelKind::Linear ? L"LIN" : kind == PanelKind::Log ? L"LOG" : L"GAM";
    ChannelValues v[3];
    for (std::uint32_t c = 0; c < 3; ++c)
        ReadChannel(lut, kind, c, v[c]);
    if (v[0] == v[1] && v[1] == v[2]) {
        name += ChannelGroup(kind, v[0]);
    } else {
        const wchar_t* channels[] = {L"RED", L"GREEN", L"BLUE"};
        for (int c = 0; c < 3; ++c) {
            // Red is always written out, green and blue only where they differ from it. A name
            // with RED and BLUE groups alone thus says that green equals red.
            if (c > 0 && v[c] == v[0])
                continue;
            name += std::wstring(L" (") + channels[c] + ChannelGroup(kind, v[c]) + L")";
        }
    }
    lut->SetName(name.c_str());
    // The combo shows LUT names, so it is refilled; this may also move the current selection, as
    // described there.
    RefreshSelectLUTCombo();
}

// Looks for a listed LUT with this name. lut works both ways: on entry it names a LUT to pass
// over, or is empty to pass over none, and on success it receives the match. When nothing is found
// it stays unchanged.
bool CRGBLUTControls::NameExist(const std::wstring& name, ZMBPtr<ILUT>& lut) const
{
    for (const auto& [index, listed] : m_selectLuts) {
        if (PanelLutName(listed.get()) != name)
            continue;
        if (lut && SameLut(listed.get(), lut.get()))
            continue;
        lut = listed;
        return true;
    }
    return false;
}

void CRGBLUTControls::OnLUTTypeCreateSelect()
{
    if (m_createKinds.count(m_createKind->currentIndex()))
        m_create->setEnabled(true);
}

void CRGBLUTControls::OnLUTCreate()
{
    if (!m_pSettings)
        return;
    auto it = m_createKinds.find(m_createKind->currentIndex());
    if (it == m_createKinds.end())
        return;
    CRGBLUTSettings& s = *m_pSettings;
    // Kept so that the earlier selection can come back if no file gets loaded.
    ZMBPtr<ILUT> previous;
    s.GetCurrentILUT(previous);
    ZMBPtr<ILUT> created;
    s.CreateLut(it->second.type, created);
    if (!created)
        return;
    s.SelectCurrentLut(created);
    if (PanelKindOf(created.get()) == PanelKind::Custom) {
        RefreshSelectLUTCombo();
        // Selected again because the refresh may have made entry 0 current, and LoadLUTFilename
        // works on the current LUT.
        s.SelectCurrentLut(created);
        const HRESULT hr = LoadLUTFilename();
        // The chosen file was already listed and is now selected. That LUT is fetched before the
        // new, still empty one is removed, then made current again.
        if (hr == 1) {
            ZMBPtr<ILUT> chosen;
            s.GetCurrentILUT(chosen);
            s.RemoveLut(created);
            s.SelectCurrentLut(chosen);
        } else if (hr != S_OK) {
            s.RemoveLut(created);
            s.SelectCurrentLut(previous);
        }
    } else {
        RefreshSelectLUTCombo();
        s.SelectCurrentLut(created);
        // Refills the combo through its own refresh, hence the second selection after it.
        BuildLutName(created.get());
        s.SelectCurrentLut(created);
        // Starts as the new LUT so that NameExist passes over it and finds only another one of the
        // same name. Creating a kind twice with equal parameters yields equal names, so the second
        // is dropped and the first selected. A LUT held only by the manager doesn't count.
        ZMBPtr<ILUT> other = created;
        if (NameExist(PanelLutName(created.get()), other) && IsLocalLut(other.get())) {
            s.RemoveLut(created);
            s.SelectCurrentLut(other);
        }
    }
    RefreshSelectLUTCombo();
    UpdateControlVisibility();
    UpdateControls();
    SettingsChanged();
}

// Lets the user pick a file for the current LUT, which must be of the custom kind. Returns S_OK
// when loaded, 1 when a LUT of that name is already listed and has been selected instead, and
// E_FAIL on cancel or an unusable file.
HRESULT CRGBLUTControls::LoadLUTFilename()
{
    if (!m_pSettings)
        return E_FAIL;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    if (PanelKindOf(lut.get()) != PanelKind::Custom)
        return E_FAIL;
    QFileDialog dialog(this, QString(), FileDialogName(lut.get()), QString::fromLatin1(kLutFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("lut"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return E_FAIL;
    const std::wstring path = dialog.selectedFiles().first().toStdWString();
    // Empty on purpose, so that no listed LUT is left out of the search for the path.
    ZMBPtr<ILUT> named;
    if (NameExist(path, named)) {
        m_pSettings->SelectCurrentLut(named);
        return 1;
    }
    if (m_pSettings->LoadLUT(path.c_str()) != 0) {
        KQMessageBox(kInvalidLutText, KQGetWarningMessageBoxIcon());
        return E_FAIL;
    }
    RefreshSelectLUTCombo();
    UpdateControlVisibility();
    UpdateControls();
    SettingsChanged();
    return S_OK;
}

void CRGBLUTControls::OnLUTFilename()
{
    LoadLUTFilename();
}

void CRGBLUTControls::OnLUTExport()
{
    if (!m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    // A custom LUT offers its own name as the start; the others begin with an empty one.
    const QString initial = PanelKindOf(lut.get()) == PanelKind::Custom ? FileDialogName(lut.get()) : QString();
    QFileDialog dialog(this, QString(), initial, QString::fromLatin1(kLutFilter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(QStringLiteral("lut"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    m_pSettings->SaveLUT(dialog.selectedFiles().first().toStdWString().c_str());
}

void CRGBLUTControls::OnLUTSelect()
{
    if (!m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    // An index without an entry leaves the pointer empty, which clears the current LUT.
    if (auto it = m_selectLuts.find(m_select->currentIndex()); it != m_selectLuts.end())
        lut = it->second;
    m_pSettings->SelectCurrentLut(lut);
    UpdateControlVisibility();
    UpdateControls();
    SettingsChanged();
}

void CRGBLUTControls::OnDeleteLUT()
{
    if (!m_pSettings)
        return;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    if (!lut)
        return;
    m_pSettings->RemoveLut(lut);
    // Clearing the selection first means the refresh finds no match.
    m_pSettings->SelectCurrentLut(nullptr);
    RefreshSelectLUTCombo(); // entry 0 becomes current
    UpdateControlVisibility();
    UpdateControls();
    SettingsChanged();
}

void CRGBLUTControls::OnStdReset()
{
    if (!m_pSettings)
        return;
    m_pSettings->ResetLUT();
    UpdateControls();
    SettingsChanged();
}

void CRGBLUTControls::OnClamp()
{
    if (!m_pSettings)
        return;
    m_pSettings->Clamp(m_clamp->isChecked());
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    // The clamp flag is part of the name (the "C:" field), so the name is built anew.
    if (lut)
        BuildLutName(lut.get());
    SettingsChanged();
}

// Switches the panel on or off from outside. The combos, create and export follow enable alone,
// while the value rows and reset also need a LUT in the combo that isn't locked.
void CRGBLUTControls::EnableControls(int enable)
{
    if (!m_bCreated || !m_pSettings)
        return;
    bool disable = enable == 0;
    auto it = m_selectLuts.find(m_select->currentIndex());
    if (it == m_selectLuts.end() || !it->second || it->second->IsLocked())
        disable = true;
    ZMBPtr<ILUT> lut;
    m_pSettings->GetCurrentILUT(lut);
    ShowKindControls(PanelKindOf(lut.get()), enable != 0 && !disable);
    m_createKind->setEnabled(enable != 0);
    m_select->setEnabled(enable != 0);
    // Create also needs a chosen kind, the same condition as in OnLUTTypeCreateSelect.
    m_create->setEnabled(enable != 0 && m_createKinds.count(m_createKind->currentIndex()) != 0);
    // Set after ShowKindControls and so overrides it, which is why the custom kind is ruled out
    // here once more.
    m_reset->setEnabled(!disable && PanelKindOf(lut.get()) != PanelKind::Custom);
    m_export->setEnabled(enable != 0);
    // Disabled either way; the next UpdateControlVisibility enables it again for a LUT the
    // settings hold.
    m_delete->setEnabled(false);
}
