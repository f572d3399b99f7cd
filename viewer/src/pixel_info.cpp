/*
 * Keeps a small text block with the pointer position and the four channel values of the pixel
 * under it, and draws it at the bottom of the viewport. Pointer moves, colour mode changes and new
 * pixel colours end in UpdateText, which formats the values, and UpdateInfo, which replaces
 * m_text. A pointer move renews the position at once, while the colour follows in UpdateRGBAValue,
 * run on painting and when the cache signals its event. The channel lines need m_template, which
 * DisplayColorSpaceChanged builds; while it is empty the text holds the position line alone.
 */
#include <glaver/layer.h>
#include <glaver/painting.h>
#include <glaver/paths.h>
#include <glaver/pixel_info.h>

#include <corbel/color_display_mode.h>
#include <corbel/cpm_helper.h>
#include <kestral/tolerant_number.h>
#include <oskel/oskel.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>

#include <cmath>
#include <cstdio>
#include <cwchar>

namespace {

struct ChannelFormat {
    int width;
    int decimals;
};

// A format outside 0 to 15 gets width 6 and 3 decimals, the same as format 0. Format 3, for
// example, prints in 4 places without decimals.
ChannelFormat FormatOf(LONG format)
{
    static const ChannelFormat table[16] = {{6, 3}, {6, 1}, {6, 1}, {4, 0}, {4, 0}, {4, 0}, {5, 0}, {5, 0},
                                            {5, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 1}, {6, 1}, {6, 3}, {6, 1}};
    return (format >= 0 && format < 16) ? table[format] : ChannelFormat{6, 3};
}

// The percent sign needs no doubling, because the template it goes into is never used as a printf
// format: UpdateText only searches it for the two characters "%s".
const wchar_t* UnitOf(LONG format)
{
    switch (format) {
    case 1:
    case 15: return L"%";
    case 2: return L"\u00B0";
    case 12: return L"mV";
    default: return L"";
    }
}

const wchar_t* LetterOf(LONG mode, int channel)
{
    static const wchar_t* const letters[5][3] = {
        {L"R", L"G", L"B"}, {L"H", L"S", L"V"}, {L"H", L"S", L"L"}, {L"Y", L"C", L"C"}, {L"Y", L"C", L"C"}};
    if (mode < 0 || mode > 4)
        return L"?";
    // The table has three columns, so channel 3 must be caught before the lookup. An unknown mode
    // has already answered "?" for it.
    return channel == 3 ? L"A" : letters[mode][channel];
}

} // namespace

CVWDebugInfo::CVWDebugInfo()
{
    m_event.SetNotifySink(static_cast<corbel_host::IKQNTEventNotifySync*>(this));
    // Flags 0 store the first text without invalidating anything. The early returns in both calls
    // also ask for m_text, so equal values do not stop the text from being made.
    UpdateMouseValue({0, 0}, 0);
    UpdateTransferValue(0, 0);
    wchar_t name[128] = {};
    if (KQColorDisplayMode::GetColorSpacePropertyName(name, 128)) {
        // The name is kept because the destructor must unregister with the same one, and Notify
        // compares against it.
        m_bHavePropertyName = true;
        m_propertyName = name;
        m_notifier.Register(this, nullptr, 1, name);
        CKQCPMHelper properties;
        long mode = 0;
        if (properties.GetAmbientValue(name, mode) != S_OK) {
            // When no value can be read, mode 0 is used and also written back, so the property
            // exists from then on.
            mode = 0;
            properties.SetValue(name, 0L);
        }
        DisplayColorSpaceChanged(mode);
    }
    UpdateRGBAValue();
}

CVWDebugInfo::~CVWDebugInfo()
{
    if (m_bHavePropertyName)
        m_notifier.Unregister(this, 1, m_propertyName.c_str());
    SysFreeString(m_text);
    // The sink is this object, so the event must let go of it before the object is gone.
    m_event.SetNotifySink(nullptr);
    if (m_pCache)
        m_pCache->Release();
}

STDMETHODIMP CVWDebugInfo::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == corbel_host::IID_IKQNTEventNotifySync) {
        *out = static_cast<corbel_host::IKQNTEventNotifySync*>(this);
        AddRef();
        return S_OK;
    }
    return CKQVWObject::QueryInterface(iid, out);
}

BOOL CVWDebugInfo::IsA(REFGUID classId) const
{
    return classId == CLSID_CVWDebugInfo || CKQVWObject::IsA(classId);
}

// On failure cx and cy are left untouched, so callers must test the result before using them. The
// viewer reference is released on the way out whether or not the read worked.
bool CVWDebugInfo::ViewportSize(LONG* cx, LONG* cy) const
{
    IUnknown* viewer = nullptr;
    if (FAILED(VWViewerFromObject(const_cast<CVWDebugInfo*>(this), IID_IUnknown, reinterpret_cast<void**>(&viewer))) ||
        !viewer)
        return false;
    tagVWVIEWPORTINFO info{};
    const bool read = SUCCEEDED(vwGetViewportInfo(viewer, &info));
    viewer->Release();
    if (read) {
        *cx = info.viewport.cxPixels;
        *cy = info.viewport.cyPixels;
    }
    return read;
}

// Measures in pixels with the font and alignment OnRender draws with. The two must stay alike, or
// the drawn text would no longer fit the rectangle and the invalidated box.
SIZE CVWDebugInfo::GetStrInfoSize() const
{
    if (!m_text || !*m_text || !QGuiApplication::instance())
        return SIZE{0, 0};
    const QFontMetrics metrics(VWInterfaceFont());
    const QRect bounds = metrics.boundingRect(QRect(0, 0, 100000, 100000), Qt::AlignLeft | Qt::AlignTop,
                                              QString::fromWCharArray(m_text));
    return SIZE{bounds.width(), bounds.height()};
}

// The block sits on the bottom edge: 80 pixels of text in a viewport 600 high run from 520 to 600.
// Narrow text has a fixed left edge, so it does not jitter as digits change; wider text moves left
// to keep its margin.
RECT CVWDebugInfo::TextRect(const SIZE& size, LONG cx, LONG cy)
{
    const LONG left = size.cx <= VW_PIXELINFO_NARROW ? cx - VW_PIXELINFO_RIGHT : cx - size.cx - VW_PIXELINFO_MARGIN;
    return RECT{left, cy - size.cy, left + size.cx, cy};
}

// The text is placed in view pixels, so its box is taken back through the inverse of the
// user-to-view transform. Normalizing is needed because a transform that flips an axis swaps the
// corners. An unknown viewport size gives a default box.
CVWBox2d CVWDebugInfo::GetRenderBox(DWORD)
{
    LONG cx = 0, cy = 0;
    if (!ViewportSize(&cx, &cy))
        return CVWBox2d();
    const RECT r = TextRect(GetStrInfoSize(), cx, cy);
    tagVWBOX2D pixels, user;
    vwRECTToBox2d(&r, &pixels);
    tagVWTRANSFO4 t;
    GetUserToView(&t);
    vwTransformInverseBox2d(&pixels, &t, &user);
    vwNormalizeBox2d(&user, &user);
    return user;
}

IEnumVWBOX2D* CVWDebugInfo::GetRenderRgn(DWORD flags) const
{
    CListVWBOX2D* list = nullptr;
    if (FAILED(CListVWBOX2D::CreateInstance(&list)) || !list)
        return nullptr;
    const CVWBox2d box = const_cast<CVWDebugInfo*>(this)->GetRenderBox(flags | VWRENDER_SELF_ONLY);
    list->AddBox(box);
    return list;
}

void CVWDebugInfo::SetUserToView(const tagVWTRANSFO4& t)
{
    const bool shown = !GetAttributes(VWATTR_HIDDEN);
    // The text keeps its place in pixels, so its user box moves with the transform. The old box
    // must be taken before the base class stores the new one; afterwards it could not be computed.
    const CVWBox2d before = shown ? GetRenderBox(3) : CVWBox2d();
    CKQVWObject::SetUserToView(t);
    if (shown && !GetAttributes(VWATTR_HIDDEN))
        InvalidateBox((before | GetRenderBox(3).Record()).Record(), 5);
}

void CVWDebugInfo::UpdateMouseValue(const tagVWPOINT2D& p, ULONG flags)
{
    // The comparison is with the last stored point, so a slow drift still gets through once it
    // adds up to more than 1e-7.
    if (std::fabs(p.x - m_mouse.x) <= 1e-7 && std::fabs(p.y - m_mouse.y) <= 1e-7 && m_text)
        return;
    m_mouse = p;
    // m_shown is the converted pair for the text; m_mouse stays unconverted, since UpdateRGBAValue
    // needs it to find the pixel.
    m_converter.W2UPoint(p.x, p.y, &m_shown[0], &m_shown[1]);
    UpdateText(flags);
}

void CVWDebugInfo::UpdateTransferValue(double value, ULONG flags)
{
    if (value == m_transfer && m_text)
        return;
    m_transfer = value;
    UpdateText(flags);
}

// A null object leaves the present cache in use, while an object without the interface leaves
// none. The reference gained here is released by the next change or the destructor.
void CVWDebugInfo::SetImageCache(IUnknown* object)
{
    if (!object)
        return;
    if (m_pCache)
        m_pCache->Release();
    m_pCache = nullptr;
    if (FAILED(object->QueryInterface(IID_IKQImageCache, reinterpret_cast<void**>(&m_pCache))))
        m_pCache = nullptr;
}

void CVWDebugInfo::UpdateRGBAValue()
{
    if (!m_pCache)
        return;
    IKQImage* image = nullptr;
    const HRESULT hr = m_pCache->GetImage(GUID_NULL, IID_IKQImage, reinterpret_cast<void**>(&image),
                                          m_event.GetHandle(), 0);
    // Tested ahead of the success check, so the last colour stays on show while the image is
    // pending instead of dropping to zero.
    if (hr == KQ_S_IMAGE_PENDING) {
        if (image)
            image->Release();
        return; // the cache sets the event when the image is ready
    }
    qbILColor colour(0, 0, 0, 0);
    if (SUCCEEDED(hr) && image) {
        double ox = 0, oy = 0;
        image->GetPosition(&ox, &oy);
        double fx = 0, fy = 0;
        m_converter.W2FPoint(m_mouse.x - ox, m_mouse.y - oy, &fx, &fy);
        // Rounding down matters left of and above the image: -0.3 becomes -1 and is rejected,
        // where a plain cast would give 0 and read the first column.
        const LONG px = static_cast<LONG>(std::floor(fx)), py = static_cast<LONG>(std::floor(fy));
        LONG w = 0, h = 0;
        image->GetSize(&w, &h);
        if (px >= 0 && py >= 0 && px < w && py < h) {
            qbILColor read(0, 0, 0, 0);
            if (SUCCEEDED(qbILGetPixelValue(image, px, py, &read)))
                colour = read;
        }
    }
    // Without an image at the point the pixel is not read: the readout shows the zero colour.
    if (image)
        image->Release();
    if (colour != m_color || !(SUCCEEDED(hr) && image)) {
        m_color = colour;
        // Flags 0 ask for no repaint. OnRender calls this method just before drawing, so the new
        // text appears in the same pass.
        UpdateText(0);
    }
}

void CVWDebugInfo::DisplayColorSpaceChanged(LONG mode)
{
    if (mode == m_mode && !m_template.empty())
        return;
    m_mode = mode;
    // The letters follow the model, the number formats and units the full mode. Model 0 without
    // units gives "R = %s", "G = %s", "B = %s" and "A = %s" on four lines.
    const LONG model = KQColorDisplayMode::GetMode(mode);
    m_template.clear();
    for (int channel = 0; channel < 4; ++channel) {
        const LONG format = KQColorDisplayMode::GetChannelFormat(channel, mode);
        m_template += LetterOf(model, channel);
        m_template += L" = %s";
        m_template += UnitOf(format);
        if (channel < 3)
            m_template += L"\n";
    }
    UpdateText(1);
}

void CVWDebugInfo::UpdateText(ULONG flags)
{
    std::wstring values[4];
    for (int channel = 0; channel < 4; ++channel) {
        const double v = KQColorDisplayMode::GetChannelValue(m_color, channel, m_mode);
        const ChannelFormat f = FormatOf(KQColorDisplayMode::GetChannelFormat(channel, m_mode));
        // From 100000 upwards the fixed layout gives way to an exponent: 123456.7 prints as
        // 1.235E+05.
        const bool exponent = std::fabs(v) >= 100000;
        const int width = exponent ? 1 : f.width, decimals = exponent ? 3 : f.decimals;
        const double rounded = CKQDouble(v).RoundToNthDecimal(decimals);
        wchar_t format[32];
        // The format is itself printed first. Width 6 and 1 decimal give "%-6.1f", which turns
        // 12.34 into "12.3" padded with two blanks on the right.
        std::swprintf(format, 32, L"%%-%d.%d%ls", width, decimals, exponent ? L"E" : L"f");
        wchar_t slot[32];
        std::swprintf(slot, 32, format, rounded);
        values[channel] = slot;
    }
    std::wstring channels;
    if (!m_template.empty()) {
        size_t at = 0, next = 0;
        for (int channel = 0; channel < 4; ++channel) {
            next = m_template.find(L"%s", at);
            if (next == std::wstring::npos)
                break;
            channels += m_template.substr(at, next - at) + values[channel];
            // Skips the two characters of "%s". The unit behind it is copied with the next piece,
            // and the last unit with the tail after the loop.
            at = next + 2;
        }
        channels += m_template.substr(at);
        if (channels.size() > 260)
            channels.resize(260);
    }
    wchar_t position[96];
    std::swprintf(position, 96, L"X = %4.2f Y = %4.2f \n", m_shown[0], m_shown[1]);
    UpdateInfo(position + channels, flags);
}

void CVWDebugInfo::UpdateInfo(const std::wstring& text, ULONG flags)
{
    if (m_text && text == m_text)
        return;
    // The box depends on the length of m_text, so it is invalidated once with the old text and
    // again after the change; otherwise remains of a longer text could stay on screen.
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
    SysFreeString(m_text);
    m_text = SysAllocString(text.c_str());
    if (flags & 3)
        InvalidateBox(GetRenderBox(3).Record(), flags);
}

STDMETHODIMP CVWDebugInfo::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    if (!m_bHavePropertyName)
        return E_FAIL;
    if (name && m_propertyName == name && count >= 1 && values) {
        VARIANT value;
        VariantInit(&value);
        // The conversion goes into a local variant, leaving the sender's value alone. A value that
        // cannot become a long leaves the mode as it is.
        if (SUCCEEDED(VariantChangeType(&value, const_cast<VARIANT*>(values), 0, VT_I4)))
            DisplayColorSpaceChanged(value.lVal);
        VariantClear(&value);
    }
    return S_OK;
}

STDMETHODIMP CVWDebugInfo::Notify(void*)
{
    UpdateRGBAValue();
    return S_OK;
}

void CVWDebugInfo::OnRender(IViewerSurface* surface)
{
    CVWPaintBracket bracket;
    if (!bracket.Begin(surface))
        return;
    LONG cx = 0, cy = 0;
    if (!ViewportSize(&cx, &cy))
        return;
    // Must come before the text is measured, since a new colour can change its size.
    UpdateRGBAValue();
    if (m_text && *m_text && QGuiApplication::instance()) {
        const RECT r = TextRect(GetStrInfoSize(), cx, cy);
        QPainter* painter = bracket.Painter();
        painter->setFont(VWInterfaceFont());
        painter->setPen(VWColorFromCOLORREF(m_textColor));
        // XOR combines the text colour with the pixels beneath instead of covering them.
        VWSetDrawMode(painter, VW_R2_XORPEN);
        painter->drawText(QRect(static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right - r.left),
                                static_cast<int>(r.bottom - r.top)),
                          Qt::AlignLeft | Qt::AlignTop, QString::fromWCharArray(m_text));
    }
    bracket.End();
    CKQVWObject::OnRender(surface);
}
