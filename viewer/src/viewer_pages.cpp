/*
 * Builds three viewer property pages (display, guides, onion skin) from tables of rows. A row ties
 * a control's id, kind and label to the masks and accessors of one setting: OnInitDialog makes
 * widgets from the rows, and DisplayPage fills them with values read through m_pPropCtrl. User
 * actions come back through the On... handlers, and Write sends the one changed setting to the
 * property control. While the page fills its own widgets, m_bShowing is true and the handlers
 * ignore the signals this causes. The page stays registered with the property control for as long
 * as it holds that pointer.
 */
#include <glaver/shapes.h>
#include <glaver/viewer_pages.h>

#include "page_colour_chip.h"

#include <corbel/color_display_mode.h>
#include <corbel/content.h>
#include <corbel/cpm_helper.h>
#include <corbel/page_controls.h>
#include <corbel/running_mode.h>
#include <pendra/automation.h>
#include <pendra/busy.h>
#include <platform/resource.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

HINSTANCE GlaverInstance();

namespace {

constexpr UINT IDS_VW_PAGE_DISPLAY = 2079;
constexpr UINT IDS_VW_PAGE_GUIDES = 2080;
constexpr UINT IDS_VW_PAGE_ONION = 16;

// Ids of the controls with rules of their own.
enum : LONG {
    kAlphaDisplay = 1096,
    kAlphaFull = 1097,
    kAlpha25 = 1098,
    kAlpha75 = 1099,
    kAlpha50 = 1101,
    kAlpha100 = 1102,
    kResetPanZoom = 1104,
    kUseCurrentZoom = 1105,
    kZoomLevel = 1125,
    kQuickZoom = 1126,
    kViewerLut = 1175,
    kGridShown = 1076,
    kGridOutside = 1077,
    kClearGuides = 1174,
    kColorSpace = 1173,
    kSafeShown = 1085,
    kAspect = 1162,
    kOnionUsed = 1130,
    kGuideColour = 2972,
};

// Settings of every type pass through double, which holds SHORT, LONG and BOOL values exactly, so
// one row type serves them all. The lambdas capture nothing and can therefore be kept as plain
// function pointers.
#define VW_GET(field) [](const CVWPropCtrlData& d) { return static_cast<double>(d.field); }
#define VW_SET(field, type) [](CVWPropCtrlData& d, double v) { d.field = static_cast<type>(v); }
// Leaves the row's value, which OnToggle writes to switch the setting on, at the default of
// VWPageRow.
#define VW_CHECK(id, text, m1, m2, field, type)                                                                       \
    VWPageRow { id, VWPageRow::Check, text, m1, m2, VW_GET(field), VW_SET(field, type) }
#define VW_NUMBER(id, text, m1, m2, field, type, lo, hi)                                                              \
    VWPageRow { id, VWPageRow::Number, text, m1, m2, VW_GET(field), VW_SET(field, type), 1, lo, hi }
// The buttons of one group share a field and its mask and differ only in v, the value a button
// stands for. DisplayPage checks the button whose v equals the setting.
#define VW_RADIO(id, text, m1, m2, field, type, v)                                                                    \
    VWPageRow { id, VWPageRow::Radio, text, m1, m2, VW_GET(field), VW_SET(field, type), v }
// A button has no setting behind it: its masks are 0 and its accessors null, so DisplayPage skips
// it and Write must not be given its row.
#define VW_BUTTON(id, text)                                                                                           \
    VWPageRow { id, VWPageRow::Button, text, 0, 0, nullptr, nullptr }

// The alpha check box and the five alpha buttons all work on drawAlpha, where 0 means not
// displayed. "Full" is -1 and "100%" is 255: two separate values, not two spellings of one.
std::vector<VWPageRow> DisplayRows()
{
    std::vector<VWPageRow> rows = {
        VW_CHECK(1093, "Red", VWPC1_DRAW_RED, 0, drawRed, SHORT),
        VW_CHECK(1094, "Green", VWPC1_DRAW_GREEN, 0, drawGreen, SHORT),
        VW_CHECK(1095, "Blue", VWPC1_DRAW_BLUE, 0, drawBlue, SHORT),
        VW_CHECK(kAlphaDisplay, "Display", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT),
        VW_RADIO(kAlphaFull, "Full", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT, -1),
        VW_RADIO(kAlpha25, "25%", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT, 64),
        VW_RADIO(kAlpha50, "50%", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT, 128),
        VW_RADIO(kAlpha75, "75%", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT, 192),
        VW_RADIO(kAlpha100, "100%", VWPC1_DRAW_ALPHA, 0, drawAlpha, SHORT, 255),
        VW_RADIO(1106, "Full", VWPC1_FRAME_RATIO, 0, frameRatio, double, 1.0),
        VW_RADIO(1108, "Half", VWPC1_FRAME_RATIO, 0, frameRatio, double, 0.5),
        VW_RADIO(1107, "Quarter", VWPC1_FRAME_RATIO, 0, frameRatio, double, 0.25),
        VW_RADIO(1109, "Field 1", VWPC1_FIELDS_DISPLAY, 0, fieldsDisplay, LONG, 0),
        VW_RADIO(1110, "Field 2", VWPC1_FIELDS_DISPLAY, 0, fieldsDisplay, LONG, 1),
        VW_RADIO(1111, "Both", VWPC1_FIELDS_DISPLAY, 0, fieldsDisplay, LONG, 2),
        VW_NUMBER(kZoomLevel, "Zoom Level", VWPC1_ZOOM, 0, zoomPercent, double, 1, 10000),
        VW_NUMBER(1089, "X Pan", VWPC1_PAN_X, 0, panX, double, -10000, 10000),
        VW_NUMBER(1090, "Y Pan", VWPC1_PAN_Y, 0, panY, double, -10000, 10000),
        VW_BUTTON(kResetPanZoom, "Reset"),
        VW_NUMBER(1091, "Steps", 0, VWPC2_MOUSE_ZOOM_STEP, mouseZoomStep, USHORT, 1, 10),
        VW_NUMBER(kQuickZoom, "Quick Zoom Level", 0, VWPC2_QUICK_ZOOM, quickZoom, double, 1, 10000),
        VW_BUTTON(kUseCurrentZoom, "Use Current Zoom"),
        VW_CHECK(1168, "Pan", 0, VWPC2_AUTO_PAN, autoPan, BOOL),
        VW_CHECK(1169, "Zoom", 0, VWPC2_AUTO_ZOOM, autoZoom, BOOL),
        VW_NUMBER(1092, "Zone", 0, VWPC2_AUTO_THRESHOLD, autoThreshold, double, 1, 30),
        VW_NUMBER(1100, "Speed", 0, VWPC2_AUTO_SPEED, autoSpeed, double, 0, 10),
        VW_CHECK(1112, "Square Pixels", VWPC1_SQUARE_PIXELS, 0, squarePixels, BOOL),
        VW_CHECK(1113, "Indicate If Viewer Is Scaled", VWPC1_SCALING_ALERT, 0, scalingAlert, LONG),
        VW_CHECK(1114, "Disable Viewer LUT", 0, VWPC2_DISABLE_LUT, disableLUT, BOOL),
        VW_BUTTON(kViewerLut, "Viewer LUT..."),
    };
    // Covers Red, Green and Blue only. The alpha check box needs no value here because OnToggle
    // picks its level itself.
    for (VWPageRow& row : rows)
        if (row.id >= 1093 && row.id <= 1095)
            row.value = -1; // a shown channel reads -1 (0xFFFF)
    return rows;
}

// Spacings start at 1 while offsets may be 0. The aspect list and the colour chip are written out
// in full because the macros cover only check boxes, numbers, radio buttons and push buttons.
std::vector<VWPageRow> GuideRows()
{
    return {
        VW_CHECK(kGridShown, "Display", VWPC1_SHOW_GRID, 0, showGrid, BOOL),
        VW_CHECK(kGridOutside, "Display outside output area", VWPC1_GRID_OUT_IMAGE, 0, gridOutImage, BOOL),
        VW_CHECK(1078, "Snap", VWPC1_SNAP_TO_GRID, 0, snapToGrid, BOOL),
        VW_NUMBER(1081, "Horizontal spacing", VWPC1_GRID_STEP_X, 0, gridStepX, double, 1, 10000),
        VW_NUMBER(1084, "Vertical spacing", VWPC1_GRID_STEP_Y, 0, gridStepY, double, 1, 10000),
        VW_NUMBER(1082, "X offset", VWPC1_GRID_OFFSET_X, 0, gridOffsetX, double, 0, 10000),
        VW_NUMBER(1086, "Y offset", VWPC1_GRID_OFFSET_Y, 0, gridOffsetY, double, 0, 10000),
        VW_CHECK(1079, "Display", VWPC1_ALIGNMENT_SHOWN, 0, alignmentShown, BOOL),
        VW_CHECK(1088, "Lock", VWPC1_LOCK_GUIDELINES, 0, lockGuidelines, BOOL),
        VW_CHECK(1080, "Snap", VWPC1_SNAP_TO_GUIDELINES, 0, snapToGuidelines, BOOL),
        VW_BUTTON(kClearGuides, "Clear All"),
        VW_CHECK(kSafeShown, "Display", VWPC1_SHOW_SAFE_AREA, 0, showSafeArea, BOOL),
        VW_CHECK(1163, "Action", 0, VWPC2_SAFE_ACTION, safeAction, BOOL),
        VW_CHECK(1164, "Title", 0, VWPC2_SAFE_TITLE, safeTitle, BOOL),
        VW_CHECK(1165, "Crosshair", 0, VWPC2_SAFE_CROSSHAIR, safeCrosshair, BOOL),
        VW_CHECK(1166, "Outside", 0, VWPC2_SAFE_OUTSIDE, safeOutside, BOOL),
        VWPageRow{kAspect, VWPageRow::List, "Aspect Ratio", 0, VWPC2_SAFE_ASPECT, VW_GET(safeAspect),
                  VW_SET(safeAspect, double)},
        VW_CHECK(1087, "Display Pixel Info", VWPC1_PIXEL_INFO, 0, displayPixelInfo, BOOL),
        VWPageRow{kGuideColour, VWPageRow::Chip, "Guide colour", VWPC1_TOOL_COLOUR, 0, VW_GET(toolColour),
                  VW_SET(toolColour, LONG)},
        VW_BUTTON(kColorSpace, "Color space..."),
    };
}

// Above and Below are a pair of radio rows on one BOOL: for the frames before, belowBefore 0
// checks "Above" and 1 checks "Below". Rows added here are greyed out by Enable along with the
// rest while onion skinning is off.
std::vector<VWPageRow> OnionRows()
{
    return {
        VW_CHECK(kOnionUsed, "Use Onion Skinning", VWPC1_ONION_USED, 0, onionUsed, BOOL),
        VW_NUMBER(1142, "Number of Frames", VWPC1_FRAMES_BEFORE, 0, framesBefore, LONG, 0, 100),
        VW_NUMBER(1132, "Starting opacity", VWPC1_START_BEFORE, 0, startBefore, double, 0, 100),
        VW_NUMBER(1133, "Opacity Fade", VWPC1_FADE_BEFORE, 0, fadeBefore, double, 0, 100),
        VW_RADIO(1135, "Above", VWPC1_BELOW_BEFORE, 0, belowBefore, BOOL, 0),
        VW_RADIO(1136, "Below", VWPC1_BELOW_BEFORE, 0, belowBefore, BOOL, 1),
        VW_NUMBER(1156, "Step", 0, VWPC2_STEP_BEFORE, stepBefore, LONG, 1, 100),
        VW_NUMBER(1134, "Opacity", VWPC1_OPACITY_CURRENT, 0, opacityCurrent, double, 0, 100),
        VW_NUMBER(1143, "Number of Frames", VWPC1_FRAMES_AFTER, 0, framesAfter, LONG, 0, 100),
        VW_NUMBER(1138, "Starting opacity", 0, VWPC2_START_AFTER, startAfter, double, 0, 100),
        VW_NUMBER(1139, "Opacity Fade", 0, VWPC2_FADE_AFTER, fadeAfter, double, 0, 100),
        VW_RADIO(1140, "Above", 0, VWPC2_ABOVE_AFTER, aboveAfter, BOOL, 0),
        VW_RADIO(1141, "Below", 0, VWPC2_ABOVE_AFTER, aboveAfter, BOOL, 1),
        VW_NUMBER(1157, "Step", 0, VWPC2_STEP_AFTER, stepAfter, LONG, 1, 100),
    };
}

#undef VW_GET
#undef VW_SET
#undef VW_CHECK
#undef VW_NUMBER
#undef VW_RADIO
#undef VW_BUTTON

// Both arrays are indexed by the page number, 0 to 2, and must stay in the order that the
// constructor and Register use.
const LONG kDialogs[3] = {IDD_VW_VIEWER_PAGE1, IDD_VW_VIEWER_PAGE2, IDD_VW_ONION_PAGE};
const UINT kTitles[3] = {IDS_VW_PAGE_DISPLAY, IDS_VW_PAGE_GUIDES, IDS_VW_PAGE_ONION};

// The global object below runs this constructor during static initialisation, so the sizes are
// registered before a page is asked for at run time.
struct ViewerPageTemplates {
    ViewerPageTemplates()
    {
        // Templates that give only the page sizes: the controls are the pages' own widgets.
        const int sizes[3][2] = {{260, 250}, {260, 250}, {200, 180}};
        for (int i = 0; i < 3; ++i) {
            BYTE bytes[18] = {};
            // Width and height sit at bytes 14 and 16 of a DLGTEMPLATE, low byte first. A width of
            // 260 is 0x104 and becomes 4 and 1. Only the low byte of the height is written, so
            // heights must stay at 255 or below, as 250 and 180 do.
            bytes[14] = static_cast<BYTE>(sizes[i][0]);
            bytes[15] = static_cast<BYTE>(sizes[i][0] >> 8);
            bytes[16] = static_cast<BYTE>(sizes[i][1]);
            platform::RegisterDialogTemplate(GlaverInstance(), static_cast<UINT>(kDialogs[i]), bytes, sizeof(bytes));
        }
    }
} g_viewerPageTemplates;

// Ratios such as 16.0 / 9 may come back with a rounding difference, so an exact comparison could
// leave no button or list entry selected.
bool Same(double a, double b)
{
    return std::fabs(a - b) < 1e-7;
}

} // namespace

// The number must be 0, 1 or 2, because it indexes the dialog and title arrays before anything
// else runs; VWCreateViewerPage checks it.
CVWViewerPage::CVWViewerPage(int which)
    : CVWViewerPropPage(kDialogs[which], static_cast<LONG>(kTitles[which])), m_which(which)
{
    m_rows = which == 0 ? DisplayRows() : which == 1 ? GuideRows() : OnionRows();
    // DisplayPage asks GetValues for these settings in a single call. A row added to a page needs
    // its mask bits included here, or the page would show a field it never requested.
    m_mask1 = which == 0 ? 0x7FF000u : which == 1 ? 0x1000FFFu : 0xFE000000u;
    m_mask2 = which == 0 ? 0x5F800u : which == 1 ? 0x7C0u : 0x37u;
}

// The chip's notification route holds m_alive together with a lambda that captures this, so the
// flag is lowered first. Unregistering comes before the release because Register calls through the
// pointer, and the property control was given this page's address.
CVWViewerPage::~CVWViewerPage()
{
    *m_alive = false;
    if (m_pPropCtrl) {
        Register(false);
        m_pPropCtrl->Release();
    }
}

HINSTANCE CVWViewerPage::GetResourceInstance()
{
    return GlaverInstance();
}

// Does nothing without a property control, so unregister while m_pPropCtrl is still set: once the
// pointer is released or cleared, the page can no longer withdraw itself.
void CVWViewerPage::Register(bool on)
{
    if (!m_pPropCtrl)
        return;
    switch (m_which) {
    case 0: on ? m_pPropCtrl->SetViewerPage1(this) : m_pPropCtrl->ClearViewerPage1(); break;
    case 1: on ? m_pPropCtrl->SetViewerPage2(this) : m_pPropCtrl->ClearViewerPage2(); break;
    default: on ? m_pPropCtrl->SetOnionSkinPage(this) : m_pPropCtrl->ClearOnionSkinPage(); break;
    }
}

// The result points into m_rows, which is filled in the constructor and not changed afterwards, so
// it stays valid for the page's life. An unknown id gives null.
const VWPageRow* CVWViewerPage::Row(LONG id) const
{
    for (const VWPageRow& row : m_rows)
        if (row.id == id)
            return &row;
    return nullptr;
}

// Finds widgets by the id that OnInitDialog attached to them, which is why the ids must be unique
// within a page. The result may be null.
QWidget* CVWViewerPage::Control(LONG id) const
{
    return static_cast<QWidget*>(GetHwndControl(id));
}

// Labels go to column 0 and controls to column 1, one grid line per row. Each lambda captures the
// row's id rather than the row and looks it up again when the signal arrives.
BOOL CVWViewerPage::OnInitDialog()
{
    auto* dialog = static_cast<QWidget*>(GetHDialog());
    auto* layout = new QGridLayout(dialog);
    int line = 0;
    for (const VWPageRow& row : m_rows) {
        const LONG id = row.id;
        QWidget* control = nullptr;
        switch (row.kind) {
        case VWPageRow::Check: {
            auto* box = new QCheckBox(QString::fromUtf8(row.text), dialog);
            QObject::connect(box, &QCheckBox::clicked, box, [this, id] { OnToggle(id); });
            control = box;
            break;
        }
        case VWPageRow::Radio: {
            auto* radio = new QRadioButton(QString::fromUtf8(row.text), dialog);
            // All buttons share the dialog as parent, so Qt's automatic exclusion would treat
            // alpha, frame ratio and fields as one group and allow a single checked button among
            // them.
            radio->setAutoExclusive(false); // the page checks the buttons from the settings
            QObject::connect(radio, &QRadioButton::clicked, radio, [this, id] { OnRadio(id); });
            control = radio;
            break;
        }
        case VWPageRow::Number: {
            layout->addWidget(new QLabel(QString::fromUtf8(row.text), dialog), line, 0);
            auto* number = new QDoubleSpinBox(dialog);
            // Set before the signal is connected: a minimum above 0 moves the box off its initial
            // 0 and emits valueChanged, which would otherwise write a setting while the page is
            // being built.
            number->setRange(row.minimum, row.maximum);
            QObject::connect(number, &QDoubleSpinBox::valueChanged, number, [this, id](double v) { OnNumber(id, v); });
            control = number;
            break;
        }
        case VWPageRow::Button: {
            auto* button = new QPushButton(QString::fromUtf8(row.text), dialog);
            QObject::connect(button, &QPushButton::clicked, button, [this, id] { OnButton(id); });
            control = button;
            break;
        }
        case VWPageRow::List: {
            layout->addWidget(new QLabel(QString::fromUtf8(row.text), dialog), line, 0);
            auto* list = new QComboBox(dialog);
            // Uses activated, which fires on the user's choice only, so refilling the list in
            // DisplayPage doesn't come back here.
            QObject::connect(list, &QComboBox::activated, list, [this, id](int index) { OnListChoice(id, index); });
            control = list;
            break;
        }
        case VWPageRow::Chip: {
            layout->addWidget(new QLabel(QString::fromUtf8(row.text), dialog), line, 0);
            control = VWCreateColourChip(dialog, static_cast<int>(id));
            // The chip reports through control notifications instead of a Qt signal of its own, so
            // it needs a route to OnControlNotify. The route is set up only if the chip was
            // created.
            if (control)
                VWRouteControlNotifications(dialog, m_alive, [this](LONG item, LONG code) { OnControlNotify(item, code); });
            break;
        }
        case VWPageRow::Label: break;
        }
        if (control) {
            KQSetDlgItemId(control, static_cast<int>(id));
            layout->addWidget(control, line, 1);
        }
        ++line;
    }
    // The query hands over a reference, which m_pPropCtrl keeps until the destructor or the next
    // DisplayPage gives it up.
    if (m_ulObjects && m_ppObjects && m_ppObjects[0] &&
        SUCCEEDED(m_ppObjects[0]->QueryInterface(IID_IKQViewerPropCtrl, reinterpret_cast<void**>(&m_pPropCtrl))))
        Register(true);
    return TRUE;
}

// May run repeatedly, and the page's object can differ each time. The old property control is
// therefore unregistered and released before the new one is queried, registered and read.
HRESULT CVWViewerPage::DisplayPage()
{
    if (!m_ulObjects || !m_ppObjects || !m_ppObjects[0])
        return E_POINTER;
    if (m_pPropCtrl) {
        Register(false);
        m_pPropCtrl->Release();
        m_pPropCtrl = nullptr;
    }
    if (FAILED(m_ppObjects[0]->QueryInterface(IID_IKQViewerPropCtrl, reinterpret_cast<void**>(&m_pPropCtrl))) ||
        !m_pPropCtrl)
        return E_POINTER;
    Register(true);
    CVWPropCtrlData data;
    m_pPropCtrl->GetValues(&data, m_mask1, m_mask2);
    // Raised before the first widget is touched, because setValue on a spin box emits valueChanged
    // and OnNumber would write the value, rounded to the box's decimals, straight back.
    m_bShowing = true;
    for (const VWPageRow& row : m_rows) {
        QWidget* control = Control(row.id);
        if (!control || !row.get)
            continue;
        const double v = row.get(data);
        switch (row.kind) {
        case VWPageRow::Check: static_cast<QCheckBox*>(control)->setChecked(v != 0); break;
        case VWPageRow::Number: static_cast<QDoubleSpinBox*>(control)->setValue(v); break;
        case VWPageRow::Radio: static_cast<QRadioButton*>(control)->setChecked(Same(v, row.value)); break;
        // Goes through LONG first, since converting a negative double directly to an unsigned
        // COLORREF is undefined.
        case VWPageRow::Chip: VWSetChipColour(control, static_cast<COLORREF>(static_cast<LONG>(v))); break;
        default: break;
        }
    }
    if (m_which == 0) {
        // A level outside the five known ones shows as "Full" and comes back as the matte.
        const SHORT alpha = data.drawAlpha;
        const bool known = alpha == -1 || alpha == 64 || alpha == 128 || alpha == 192 || alpha == 255;
        // An alpha of 0 leaves the remembered level alone. If 128 was shown and the display is
        // then switched off, m_nLastAlpha stays 128 for OnToggle to restore. An unlisted level
        // such as 100 is remembered as -1.
        if (alpha != 0)
            m_nLastAlpha = known ? alpha : -1;
        if (alpha != 0 && !known)
            static_cast<QRadioButton*>(Control(kAlphaFull))->setChecked(true);
    }
    if (m_which == 1) {
        auto* list = static_cast<QComboBox*>(Control(kAspect));
        list->clear();
        list->addItem(QStringLiteral("4 x 3"));
        list->addItem(QStringLiteral("16 x 9"));
        const double project = CVWOutputArea::GetProjectAspectRatio();
        // A third entry appears only when the project's ratio is neither of the standard two: 1.85
        // adds "Custom", 16.0 / 9 does not. The entry order is fixed, as OnListChoice turns the
        // index back into a ratio.
        const bool custom = !Same(project, 4.0 / 3) && !Same(project, 16.0 / 9);
        if (custom)
            list->addItem(QStringLiteral("Custom"));
        // A safe-area ratio that matches neither standard one selects "Custom" if that entry
        // exists; otherwise -1 leaves the list with no selection.
        list->setCurrentIndex(Same(data.safeAspect, 4.0 / 3)    ? 0
                              : Same(data.safeAspect, 16.0 / 9) ? 1
                              : custom                          ? 2
                                                                : -1);
    }
    Enable(data);
    m_bShowing = false;
    return S_OK;
}

// Takes the values DisplayPage has just read, so the enabled state agrees with what the widgets
// show.
void CVWViewerPage::Enable(const CVWPropCtrlData& data)
{
    auto enable = [this](LONG id, bool on) {
        if (QWidget* control = Control(id))
            control->setEnabled(on);
    };
    if (m_which == 0) {
        for (LONG id : {kAlphaFull, kAlpha25, kAlpha50, kAlpha75, kAlpha100})
            enable(id, data.drawAlpha != 0);
        const bool busy = KQBusyNum() != 0;
        for (LONG id : {1106, 1108, 1107})
            enable(id, !busy);
        // If the property can't be read or converted, this stays 0 and the field buttons depend on
        // the busy state alone. A dominance of 2 disables them even when nothing is busy.
        LONG dominance = 0;
        VARIANT value;
        VariantInit(&value);
        if (SUCCEEDED(KQContentGetProperty(L"Project Field Dominance", &value)) &&
            SUCCEEDED(VariantChangeType(&value, &value, 0, VT_I4)))
            dominance = value.lVal;
        // Runs whether or not the calls above succeeded, so a value that was fetched but couldn't
        // be converted is freed too.
        VariantClear(&value);
        for (LONG id : {1109, 1110, 1111})
            enable(id, !busy && dominance != 2);
    } else if (m_which == 1) {
        enable(kGridOutside, data.showGrid != 0);
        for (LONG id : {1162, 1163, 1164, 1165, 1166})
            enable(id, data.showSafeArea != 0);
    } else {
        // The "Use Onion Skinning" box stays enabled, or there would be no way to turn the rest
        // back on from this page.
        for (const VWPageRow& row : m_rows)
            if (row.id != kOnionUsed)
                enable(row.id, data.onionUsed != 0);
    }
}

// Fills a single field of a fresh structure; the row's masks tell SetValues which one, so the
// other fields carry nothing meaningful. The row must have a setter, which button rows lack.
HRESULT CVWViewerPage::Write(const VWPageRow& row, double value)
{
    if (!m_pPropCtrl)
        return E_FAIL;
    CVWPropCtrlData data;
    row.set(data, value);
    return m_pPropCtrl->SetValues(data, row.mask1, row.mask2);
}

// Decides from the setting as the property control holds it now, not from the box's check mark, so
// the click flips the real value even if the page is out of date. Red at -1 becomes 0, and at 0
// becomes -1.
void CVWViewerPage::OnToggle(LONG id)
{
    const VWPageRow* row = Row(id);
    if (!row || !m_pPropCtrl || m_bShowing)
        return;
    CVWPropCtrlData data;
    m_pPropCtrl->GetValues(&data, row->mask1, row->mask2);
    const double current = row->get(data);
    if (id == kAlphaDisplay) {
        // Switched back on, the alpha display takes the level it had.
        Write(*row, current == 0 ? (m_nLastAlpha ? m_nLastAlpha : -1) : 0);
        return;
    }
    Write(*row, current != 0 ? 0 : row->value);
}

void CVWViewerPage::OnNumber(LONG id, double value)
{
    const VWPageRow* row = Row(id);
    if (row && !m_bShowing)
        Write(*row, value);
}

void CVWViewerPage::OnRadio(LONG id)
{
    const VWPageRow* row = Row(id);
    if (!row || m_bShowing)
        return;
    // Of the radio rows, only the alpha levels carry this mask. Remembering the choice here lets a
    // later off and on of the alpha display return to it.
    if (row->mask1 == VWPC1_DRAW_ALPHA)
        m_nLastAlpha = static_cast<SHORT>(row->value);
    Write(*row, row->value);
}

void CVWViewerPage::OnButton(LONG id)
{
    if (!m_pPropCtrl)
        return;
    switch (id) {
    case kResetPanZoom: m_pPropCtrl->ResetPanZoom(); return;
    case kUseCurrentZoom: {
        auto* zoom = static_cast<QDoubleSpinBox*>(Control(kZoomLevel));
        auto* quick = static_cast<QDoubleSpinBox*>(Control(kQuickZoom));
        if (!zoom || !quick)
            return;
        // Raised around setValue so that its valueChanged doesn't also write. The explicit Write
        // below then stores the zoom once, even when the box already showed that number and
        // emitted nothing. The earlier flag is put back rather than cleared.
        const bool showing = m_bShowing;
        m_bShowing = true;
        quick->setValue(zoom->value());
        m_bShowing = showing;
        Write(*Row(kQuickZoom), zoom->value());
        return;
    }
    case kViewerLut: {
        IDispatch* dispatch = nullptr;
        if (SUCCEEDED(m_pPropCtrl->GetViewer(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) && dispatch) {
            KQInvokeMethodHelper(dispatch, 15606, VT_EMPTY, nullptr, nullptr);
            // GetViewer hands out a reference that this function has to give back.
            dispatch->Release();
        }
        return;
    }
    case kClearGuides: m_pPropCtrl->ClearGuidelines(); return;
    case kColorSpace: ChooseColorSpace(); return;
    default: return;
    }
}

// The colour display mode that readouts use, chosen from the mode menu at the
// button's top-right corner and kept as the ambient setting the readouts follow.
void CVWViewerPage::ChooseColorSpace()
{
    // The same base goes to BuildMenu, CheckCurrentState and SetDisplayMode, which must agree on
    // it for a command to mean the same mode throughout.
    constexpr UINT kFirstCommand = 100;
    wchar_t name[80] = {};
    if (!KQColorDisplayMode::GetColorSpacePropertyName(name, 80))
        return;
    CKQCPMHelper properties;
    long value = 0;
    // A setting that was never stored counts as 0, so the menu still opens.
    if (properties.GetAmbientValue(name, value) != S_OK)
        value = 0;
    QWidget* button = Control(kColorSpace);
    // No menu is opened when the user can't answer, because exec would wait for a choice that
    // never comes.
    if (!button || !KQUserCanAnswerDialogs())
        return;
    QMenu menu;
    if (!KQColorDisplayMode::BuildMenu(&menu, L"ColorDisplayMode", kFirstCommand) || menu.actions().isEmpty())
        return;
    QMenu* modes = menu.actions().first()->menu();
    if (!modes)
        return;
    KQColorDisplayMode::CheckCurrentState(static_cast<LONG>(value), modes, kFirstCommand);
    // A choice in any of the nested menus ends the menu with that choice.
    const QAction* chosen = nullptr;
    // findChildren returns only the descendants, so the top menu is added by hand.
    QList<QMenu*> tree = modes->findChildren<QMenu*>();
    tree.append(modes);
    // The lambda refers to the local chosen. That holds because the menus belong to the local menu
    // object and disappear, with their connections, when this function returns.
    for (QMenu* one : tree)
        QObject::connect(one, &QMenu::triggered, modes, [&chosen, modes](QAction* action) {
            chosen = action;
            modes->close();
        });
    // exec gives null if the menu was closed without a direct choice, and then a choice caught by
    // the lambda stands. If both are empty the user cancelled and nothing is stored.
    if (QAction* direct = modes->exec(button->mapToGlobal(QPoint(button->width(), 0))))
        chosen = direct;
    if (!chosen)
        return;
    LONG word = static_cast<LONG>(value);
    // SetDisplayMode works on word, a copy of the current setting, and the result is stored only
    // when it reports success.
    if (KQColorDisplayMode::SetDisplayMode(word, chosen->data().toUInt(), kFirstCommand))
        properties.SetValue(name, static_cast<long>(word));
}

// Translates the list position by the order DisplayPage filled it in: 0 is 4 x 3, 1 is 16 x 9.
// Index 2 takes the project's ratio as it is at the moment of choosing. A negative index means no
// entry and is ignored.
void CVWViewerPage::OnListChoice(LONG id, int index)
{
    const VWPageRow* row = Row(id);
    if (!row || m_bShowing || index < 0)
        return;
    const double ratio = index == 0 ? 4.0 / 3 : index == 1 ? 16.0 / 9 : CVWOutputArea::GetProjectAspectRatio();
    Write(*row, ratio);
}

HRESULT CVWViewerPage::OnControlNotify(LONG id, LONG code)
{
    if (!m_pPropCtrl)
        return E_FAIL;
    // Only code 0 leads to a write; other codes, and notices raised while the page fills itself,
    // are answered with S_OK and dropped.
    if (code != 0 || m_bShowing)
        return S_OK;
    const VWPageRow* row = Row(id);
    if (!row || row->kind != VWPageRow::Chip)
        return S_OK;
    COLORREF colour = 0;
    const HRESULT hr = VWGetChipColour(Control(id), &colour);
    if (FAILED(hr))
        return hr;
    // Keeps the three colour bytes and drops the top one: 0x02112233 is written as 0x112233. The
    // result is never negative and converts to double without loss.
    return Write(*row, static_cast<double>(colour & 0xFFFFFFu));
}

// Clears the output before checking the page number, so the caller sees null after a refusal.
HRESULT VWCreateViewerPage(int which, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (which < 0 || which > 2)
        return E_INVALIDARG;
    auto* page = new CVWViewerPage(which);
    const HRESULT hr = page->QueryInterface(riid, out);
    // Gives up the creator's reference. After a successful query the caller's reference keeps the
    // page alive; after a failed one nothing does, and the page is destroyed here.
    page->Release();
    return hr;
}
