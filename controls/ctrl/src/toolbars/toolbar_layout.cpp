// The layout items of command toolbars and the line themes that draw the
// separators and group labels.
#include "toolbar_support.h"

#include <ctrl/toolbar_button.h>
#include <ctrl/toolbar_layout.h>

#include <corbel/desktop_accessors.h>
#include <corbel/rename_dialog.h>
#include <corbel/stream_helper.h>
#include <pendra/current_properties.h>

#include <wickel/image_list.h>
#include <wickel/windows.h>

#include <platform/menu.h>
#include <platform/variant.h>

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>

#include <memory>
#include <string_view>

namespace {

// Ambient property that decides whether spaces, line breaks and empty lines show their bitmaps;
// nonzero means shown.
constexpr const wchar_t* kLayoutShowHiddenItems = L"KQ_TOOLBARSHOWHIDDENITEMS";
// Notification name under which the line themes hear of a theme change. Registering, unregistering
// and the check in Notify() must use the same string.
constexpr const wchar_t* kCurrentTheme = L"LookManagerCurrentTheme";
// Section of the theme values. The name of the line theme selects the entry in it, so separator
// and group label can look different.
constexpr const wchar_t* kSeparatorSection = L"Toolbars\\Separators";
// Longest text, in characters, that is taken from the window text or a loaded label.
constexpr int kTextLimit = 259;

// Declared ahead because the registration below takes their addresses before they are defined.
QWidget* CreateHorizontalSpace(QWidget* parent);
QWidget* CreateLineBreak(QWidget* parent);
QWidget* CreateEmptyLine(QWidget* parent);
QWidget* CreateLineSeparator(QWidget* parent);
QWidget* CreateGroupLabel(QWidget* parent);

// Registration happens as a side effect of initialising this constant when the module loads. The
// comma expression runs the calls in order and ends in true. The class names must match the ones
// that command descriptions supply to CreateComplexItem().
[[maybe_unused]] const bool kLayoutClassesRegistered =
    (KQRegisterComplexControlClass(L"CKQToolbarHorizontalSpace", &CreateHorizontalSpace),
     KQRegisterComplexControlClass(L"CKQToolbarLineBreak", &CreateLineBreak),
     KQRegisterComplexControlClass(L"CKQToolbarEmptyLine", &CreateEmptyLine),
     KQRegisterComplexControlClass(L"CKQToolbarLineSeparator", &CreateLineSeparator),
     KQRegisterComplexControlClass(L"CKQToolbarGroupLabel", &CreateGroupLabel), true);

// Runs the item's part of creation; a failed one takes the window with it.
QWidget* Created(CKQToolbarLayoutCtrl* item)
{
    if (item->OnCreate())
        return item;
    // Gives back the reference the object was born with, which deletes the widget; a plain delete
    // would bypass the count.
    item->ExternalRelease();
    return nullptr;
}

QWidget* CreateHorizontalSpace(QWidget* parent)
{
    return Created(new CKQToolbarHorizontalSpace(parent));
}
QWidget* CreateLineBreak(QWidget* parent)
{
    return Created(new CKQToolbarLineBreak(parent));
}
QWidget* CreateEmptyLine(QWidget* parent)
{
    return Created(new CKQToolbarEmptyLine(parent));
}
QWidget* CreateLineSeparator(QWidget* parent)
{
    return Created(new CKQToolbarLineSeparator(parent));
}
QWidget* CreateGroupLabel(QWidget* parent)
{
    return Created(new CKQToolbarGroupLabel(parent));
}

QColor Background()
{
    return KQToolbarColour(KQGetBackgroundColor());
}

} // namespace

// An unknown id gives an empty string, not null, so callers can build a std::wstring from the
// result directly.
const wchar_t* KQToolbarLayoutText(UINT id)
{
    switch (id) {
    case KQ_IDS_TOOLBAR_GROUP_TITLE: return L"Name Toolbar Group";
    case KQ_IDS_TOOLBAR_GROUP_UNTITLED: return L"<Untitled>";
    case KQ_IDS_TOOLBAR_GROUP_RENAME: return L"Rename Toolbar Group Label";
    default: return L"";
    }
}

// The bitmaps are drawn in code at a fixed size for each id. An unknown id gives a null image,
// which makes CKQToolbarLayoutCtrlHidden::OnCreate() fail.
QImage KQToolbarLayoutBitmap(UINT id)
{
    QSize size;
    switch (id) {
    case KQ_IDB_TOOLBAR_HSPACE: size = QSize(27, 22); break;
    case KQ_IDB_TOOLBAR_LINEBREAK: size = QSize(8, 22); break;
    case KQ_IDB_TOOLBAR_EMPTYLINE: size = QSize(22, 16); break;
    default: return QImage();
    }
    // A dotted frame with an arrow or bar that tells the three apart.
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(212, 208, 200));
    QPainter painter(&image);
    painter.setPen(QPen(QColor(90, 90, 90), 1, Qt::DotLine));
    // Qt draws the outline one pixel beyond the given width and height, hence the minus one: 26 by
    // 21 fills the frame of a 27 by 22 image.
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.setPen(QColor(40, 40, 40));
    const int midY = size.height() / 2;
    if (id == KQ_IDB_TOOLBAR_HSPACE) {
        painter.drawLine(4, midY, size.width() - 5, midY);
    } else if (id == KQ_IDB_TOOLBAR_LINEBREAK) {
        painter.drawLine(size.width() / 2, 3, size.width() / 2, size.height() - 4);
    } else {
        // Two bars around the middle: with a height of 16 they lie at 6 and 10.
        painter.drawLine(3, midY - 2, size.width() - 4, midY - 2);
        painter.drawLine(3, midY + 2, size.width() - 4, midY + 2);
    }
    return image;
}

// ---- CKQToolbarLineTheme -------------------------------------------------------------------

CKQToolbarLineTheme::CKQToolbarLineTheme(const wchar_t* name) : m_name(name ? name : L"")
{
}

CKQToolbarLineTheme::~CKQToolbarLineTheme()
{
    // The notifier was given a pointer to this object, so the registration must end before the
    // object does.
    if (m_bRegistered)
        CKQNotifierHelper().Unregister(static_cast<IKqNotifySink*>(this), 1, kCurrentTheme);
    ReleaseBitmap();
}

// Hands out one of two shared themes, or null for another name. Callers borrow the pointer and
// must not delete it. A separator that gets null here fails in its OnCreate().
CKQToolbarLineTheme* CKQToolbarLineTheme::Get(const wchar_t* name)
{
    // Both live as long as the module.
    static const std::unique_ptr<CKQToolbarLineTheme> separator(new CKQToolbarLineTheme(L"ToolbarLineSeparator"));
    static const std::unique_ptr<CKQToolbarLineTheme> label(new CKQToolbarLineTheme(L"ToolbarGroupLabel"));
    if (!name)
        return nullptr;
    if (separator->GetName() == name)
        return separator.get();
    if (label->GetName() == name)
        return label.get();
    return nullptr;
}

STDMETHODIMP CKQToolbarLineTheme::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IKqNotifySink) {
        *ppv = static_cast<IKqNotifySink*>(this);
        AddRef();
        return S_OK;
    }
    return CKQCOMObject::QueryInterface(riid, ppv);
}

STDMETHODIMP CKQToolbarLineTheme::Notify(const wchar_t* name, ULONG, const VARIANT*)
{
    if (!name || std::wstring_view(name) != kCurrentTheme)
        return E_INVALIDARG;
    // Before the first use there is nothing to refresh, because EnsureLoaded() will read the theme
    // current at that time. The old bitmap goes first, so a new theme without one draws no line.
    if (m_bLoaded) {
        ReleaseBitmap();
        LoadValues(); // the font stays
    }
    return S_OK;
}

void CKQToolbarLineTheme::ReleaseBitmap()
{
    // The theme owns the bitmap handle it received. Handle and image are dropped together so that
    // Draw() never uses an image of the previous theme.
    if (m_hBitmap)
        DeleteObject(m_hBitmap);
    m_hBitmap = nullptr;
    m_image = QImage();
}

// Reads the values one by one, and a missing one is no error. The expand positions and the text
// border then keep their earlier value, while the line start flag, the extra space and the text
// colour fall back to zero. Only a missing look manager makes it fail.
HRESULT CKQToolbarLineTheme::LoadValues()
{
    const platform::ComPtr<IKQLookMgr> looks = KQToolbarLookManager();
    if (!looks)
        return E_UNEXPECTED;
    HBITMAP bitmap = nullptr;
    if (SUCCEEDED(looks->GetThemeBitmap(kSeparatorSection, m_name.c_str(), &bitmap)) && bitmap) {
        // The old bitmap is released only once a new one has arrived; ownership of the new handle
        // passes to this object.
        ReleaseBitmap();
        m_hBitmap = bitmap;
        m_image = KQCtlImageFromBitmap(bitmap);
        m_bitmapWidth = m_image.width();
        m_bitmapHeight = m_image.height();
    }
    long value = 0;
    if (SUCCEEDED(looks->GetThemeInt(kSeparatorSection, m_name.c_str(), L"BitmapExpandRectleft", &value)))
        m_leftExpand = static_cast<int>(value);
    if (SUCCEEDED(looks->GetThemeInt(kSeparatorSection, m_name.c_str(), L"BitmapExpandRectright", &value)))
        m_rightExpand = static_cast<int>(value);
    if (SUCCEEDED(looks->GetThemeInt(kSeparatorSection, m_name.c_str(), L"LeftNoTextBorder", &value)))
        m_leftNoTextBorder = static_cast<int>(value);
    m_bLineStartsAfterText =
        SUCCEEDED(looks->GetThemeInt(kSeparatorSection, m_name.c_str(), L"LineStartsAfterText", &value)) && value != 0;
    m_extraSpace = SUCCEEDED(looks->GetThemeInt(kSeparatorSection, m_name.c_str(),
                                                L"ExtraSpaceBetweenTextAndBeginningOfLine", &value))
                       ? static_cast<int>(value)
                       : 0;
    COLORREF colour = 0;
    m_textColor =
        SUCCEEDED(looks->GetThemeColor(kSeparatorSection, m_name.c_str(), L"TextColor", &colour)) ? colour : 0;
    return S_OK;
}

// Loads on first use. S_FALSE means that the values were already there, so callers test with
// FAILED(). If loading fails, m_bLoaded stays false and the next call tries again.
HRESULT CKQToolbarLineTheme::EnsureLoaded()
{
    if (m_bLoaded)
        return S_FALSE;
    const HRESULT hr = LoadValues();
    if (FAILED(hr))
        return hr;
    m_font = KQGetButtonFont(); // Tahoma, 11 pixels, bold, antialiased
    m_bHasFont = true;
    // A failed registration is tolerated: the theme still draws, but does not follow later theme
    // changes.
    if (!m_bRegistered)
        m_bRegistered =
            SUCCEEDED(CKQNotifierHelper().Register(static_cast<IKqNotifySink*>(this), nullptr, 1, kCurrentTheme));
    m_bLoaded = true;
    return S_OK;
}

HRESULT CKQToolbarLineTheme::GetSize(int* size)
{
    if (!size)
        return E_POINTER;
    if (FAILED(EnsureLoaded()))
        return E_UNEXPECTED;
    // Width of the two end pieces without the repeated middle. With a bitmap 10 wide and expand
    // positions 2 and 8 this is 10 + 2 - 8 = 4.
    size[0] = m_bitmapWidth + m_leftExpand - m_rightExpand;
    size[1] = m_bitmapHeight;
    return S_OK;
}

// Draws line and text into the rectangle. The bitmap has three parts: the columns left of
// m_leftExpand, a middle that repeats up to m_rightExpand, and the right end. Top and bottom are
// margins; the text is centred between them, while the line hangs from the top one.
HRESULT CKQToolbarLineTheme::Draw(QPainter* painter, const RECT* rect, const wchar_t* text, int top, int bottom)
{
    if (!rect)
        return E_POINTER;
    if (FAILED(EnsureLoaded()))
        return E_UNEXPECTED;
    if (!painter)
        return E_POINTER;
    const int width = rect->right - rect->left;
    const int height = rect->bottom - rect->top;
    if (width <= 0 || height <= 0)
        return S_OK;
    // Composed off screen, then copied in one piece.
    QImage composition(width, height, QImage::Format_RGB32);
    // The whole image is filled first, which lets the windows that use it skip their own
    // background.
    composition.fill(Background());
    QPainter out(&composition);
    const int right = width;
    const int lineTop = top;
    const bool hasText = m_bHasFont && text && *text;
    int x = 0;
    bool drawLine = !m_image.isNull();
    if (m_bLineStartsAfterText && hasText) {
        const QFontMetrics metrics(m_font);
        const int measuredRight = m_leftNoTextBorder + metrics.horizontalAdvance(QString::fromWCharArray(text));
        x = m_extraSpace + measuredRight;
        // The line is dropped unless more than its two end pieces fits behind the text. With a
        // text end of 64, an extra space of 6 and end pieces of 4 together, it needs a width above
        // 74.
        if (m_extraSpace + m_bitmapWidth - m_rightExpand + m_leftExpand + measuredRight >= right)
            drawLine = false;
    }
    if (drawLine) {
        out.drawImage(QPoint(x, lineTop), m_image, QRect(0, 0, m_leftExpand, m_bitmapHeight));
        const int tile = m_rightExpand - m_leftExpand;
        int next = x + m_leftExpand;
        // Without this test a middle part of zero or negative width would keep the loop from ever
        // ending.
        if (tile > 0)
            while (next + tile <= right) {
                out.drawImage(QPoint(next, lineTop), m_image, QRect(m_leftExpand, 0, tile, m_bitmapHeight));
                next += tile;
            }
        // The last piece fills what the tiles left over, but is at least the right end. Bitmap 10
        // wide, positions 2 and 8, width 25: tiles end at 20, so the last 5 columns of the bitmap
        // go to 20. At width 21 the rest is 1, so 2 columns go to 19, over the last tile.
        const int last = std::max(right - next, m_bitmapWidth - m_rightExpand);
        out.drawImage(QPoint(right - last, lineTop), m_image, QRect(m_bitmapWidth - last, 0, last, m_bitmapHeight));
    }
    // Text comes after the line, so it lies on top when the line starts at the left edge.
    if (hasText) {
        out.setFont(m_font);
        out.setPen(KQToolbarColour(m_textColor));
        const QRect box(m_leftNoTextBorder, top, std::max(0, right - m_leftNoTextBorder),
                        std::max(0, height - bottom - top));
        // Shortened with an ellipsis to the room available, so a long label does not stop in the
        // middle of a letter.
        const QString shown =
            QFontMetrics(m_font).elidedText(QString::fromWCharArray(text), Qt::ElideRight, box.width());
        out.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
    // Painting on the image has to end before the image itself serves as the source.
    out.end();
    painter->drawImage(QPoint(rect->left, rect->top), composition);
    return S_OK;
}

// ---- CKQToolbarLayoutCtrl -----------------------------------------------------------------

CKQToolbarLayoutCtrl::CKQToolbarLayoutCtrl(QWidget* parent) : QWidget(parent)
{
    // The parts are members that hold no state but this pointer; they pass calls on to the owner,
    // whose overrides give each kind of item its behaviour.
    m_xComplexCommandControl.owner = this;
    m_xContextMenu.owner = this;
    m_xPersistStream.owner = this;
    m_xLayoutCtrl.owner = this;
    m_xNotifySink.owner = this;
    // The window publishes the object; its reference is the one the object is born with.
    KQCtlSetProp(GetSafeHwnd(), L"KQCTLIFACE", GetControllingUnknown());
}

CKQToolbarLayoutCtrl::~CKQToolbarLayoutCtrl()
{
    // Takes back the property set in the constructor, which would otherwise point to a destroyed
    // object.
    if (const HWND window = KQCtlFindWindow(this))
        KQCtlRemoveProp(window, L"KQCTLIFACE");
}

HWND CKQToolbarLayoutCtrl::GetSafeHwnd() const
{
    return KQCtlWindowFromWidget(const_cast<CKQToolbarLayoutCtrl*>(this));
}

IUnknown* CKQToolbarLayoutCtrl::GetControllingUnknown()
{
    // The same pointer that ExternalQueryInterface() returns for IID_IUnknown; COM compares these
    // pointers to tell whether two interfaces belong to one object.
    return &m_xComplexCommandControl;
}

ULONG CKQToolbarLayoutCtrl::ExternalAddRef()
{
    return m_refs.AddRef();
}

ULONG CKQToolbarLayoutCtrl::ExternalRelease()
{
    return m_refs.Release([this] { delete this; }); // the window goes with the object
}

// All parts share the owner's one reference count, so a reference to any interface keeps the whole
// widget alive. An unknown interface leaves the output null and the count unchanged.
HRESULT CKQToolbarLayoutCtrl::ExternalQueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IKQComplexCommandControl)
        *out = static_cast<IKQComplexCommandControl*>(&m_xComplexCommandControl);
    else if (iid == IID_IKQContextMenu)
        *out = static_cast<IKQContextMenu*>(&m_xContextMenu);
    else if (iid == IID_IPersistStream || iid == IID_IPersist)
        *out = static_cast<IPersistStream*>(&m_xPersistStream);
    else if (iid == IID_IKQToolbarLayoutCtrl)
        *out = static_cast<IKQToolbarLayoutCtrl*>(&m_xLayoutCtrl);
    else if (iid == IID_IKqNotifySink)
        *out = static_cast<IKqNotifySink*>(&m_xNotifySink);
    else
        return E_NOINTERFACE;
    ExternalAddRef();
    return S_OK;
}

bool CKQToolbarLayoutCtrl::OnCreate()
{
    setEnabled(false);
    return true;
}

void CKQToolbarLayoutCtrl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Disabling again raises a second EnabledChange, but isEnabled() is false by then, so the
    // recursion stops after one step.
    if (event->type() == QEvent::EnabledChange && isEnabled())
        setEnabled(false); // a layout item is always disabled
}

void CKQToolbarLayoutCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    NotifyParentResized();
}

void CKQToolbarLayoutCtrl::NotifyParentResized()
{
    // The message carries the window of the resized child, so the toolbar can tell which item
    // changed. Without a parent there is nobody to tell.
    if (const HWND parent = KQCtlGetParent(GetSafeHwnd()))
        KQCtlSendMessage(parent, CKQBaseToolbar::m_WM_KQCHILDRESIZED, reinterpret_cast<WPARAM>(GetSafeHwnd()), 0);
}

// This and the following methods are the defaults of a layout item. The E_NOTIMPL answers mark
// what a plain item lacks; the derived classes override what they need.
HRESULT CKQToolbarLayoutCtrl::PropertyChanged(const wchar_t*, DWORD, const VARIANT*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::AddSubCommand(REFGUID, REFGUID, UINT*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::GetCmdArguments(REFGUID, REFGUID, IKQExecContext**)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::CommandStateChanged(UINT, DWORD)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::ParentPropertyChanged(IKQDictionary*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::CanDoContextMenuAtPoint(POINT)
{
    return S_OK;
}
HRESULT CKQToolbarLayoutCtrl::PostCreateNoLoad()
{
    // Success lets CreateComplexItem() keep an item that has no saved state.
    return S_OK;
}
HRESULT CKQToolbarLayoutCtrl::GetTooltip(wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    // Success with an empty string: the item has a tooltip answer, and it is no text.
    buffer[0] = L'\0';
    return S_OK;
}
HRESULT CKQToolbarLayoutCtrl::SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::AddMenuItems(HMENU, UINT, UINT, UINT, POINT, int, UINT*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::InvokeMenuCommand(UINT)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::GetClassID(GUID*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::IsDirty()
{
    // S_OK means changed and S_FALSE unchanged, so a caller must compare with S_OK and not use
    // SUCCEEDED().
    return m_bDirty ? S_OK : S_FALSE;
}
HRESULT CKQToolbarLayoutCtrl::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}
HRESULT CKQToolbarLayoutCtrl::Load(IStream*)
{
    // Nothing is read, yet the load counts as done, so CreateComplexItem() does not call
    // PostCreateNoLoad() for an item restored from a record.
    return S_OK;
}
HRESULT CKQToolbarLayoutCtrl::Save(IStream*, BOOL)
{
    // Nothing is written, which leaves the item's chunk in the toolbar record empty.
    return S_OK;
}
HRESULT CKQToolbarLayoutCtrl::GetMinimumWidth(int*)
{
    return E_NOTIMPL;
}

// ---- Interface parts --------------------------------------------------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQToolbarLayoutCtrl, XKQComplexCommandControl, External)
KQ_PART_FORWARDS_UNKNOWN(CKQToolbarLayoutCtrl, XKQContextMenu, External)
KQ_PART_FORWARDS_UNKNOWN(CKQToolbarLayoutCtrl, XPersistStream, External)
KQ_PART_FORWARDS_UNKNOWN(CKQToolbarLayoutCtrl, XKQToolbarLayoutCtrl, External)
KQ_PART_FORWARDS_UNKNOWN(CKQToolbarLayoutCtrl, XKQNotifySink, External)

STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::AddSubCommand(REFGUID map, REFGUID command, UINT* index)
{
    return owner->AddSubCommand(map, command, index);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::GetCmdArguments(REFGUID map, REFGUID command,
                                                                             IKQExecContext** arguments)
{
    return owner->GetCmdArguments(map, command, arguments);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::CommandStateChanged(UINT index, DWORD state)
{
    return owner->CommandStateChanged(index, state);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::ParentPropertyChanged(IKQDictionary* properties)
{
    return owner->ParentPropertyChanged(properties);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::CanDoContextMenuAtPoint(POINT screen)
{
    return owner->CanDoContextMenuAtPoint(screen);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::PostCreateNoLoad()
{
    return owner->PostCreateNoLoad();
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::GetTooltip(wchar_t* buffer, UINT capacity)
{
    return owner->GetTooltip(buffer, capacity);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode)
{
    return owner->SetPreferredButtonMode(mode);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    return owner->SetPreferredButtonSize(size);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::SetCommandGuids(REFGUID, REFGUID)
{
    // The pair is not needed here; the toolbar item stores it itself.
    return S_OK;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::GetStatusBarText(POINT, wchar_t*, UINT)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::RemovedByUser()
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQComplexCommandControl::SetLoadingForCopy(BOOL)
{
    // LoadControl() ignores this answer, so copying a layout item works like an ordinary load.
    return E_NOTIMPL;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQContextMenu::AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId,
                                                                POINT screen, int context, UINT* lastUsed)
{
    return owner->AddMenuItems(menu, position, firstId, lastId, screen, context, lastUsed);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQContextMenu::InvokeMenuCommand(UINT id)
{
    return owner->InvokeMenuCommand(id);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XPersistStream::GetClassID(CLSID*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XPersistStream::IsDirty()
{
    return owner->IsDirty();
}
STDMETHODIMP CKQToolbarLayoutCtrl::XPersistStream::Load(IStream* stream)
{
    return owner->Load(stream);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XPersistStream::Save(IStream* stream, BOOL clearDirty)
{
    return owner->Save(stream, clearDirty);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XPersistStream::GetSizeMax(ULARGE_INTEGER*)
{
    return E_NOTIMPL;
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQToolbarLayoutCtrl::GetLayoutFlags(int* flags)
{
    return owner->GetLayoutFlags(flags);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQToolbarLayoutCtrl::GetMinimumWidth(int* width)
{
    return owner->GetMinimumWidth(width);
}
STDMETHODIMP CKQToolbarLayoutCtrl::XKQNotifySink::Notify(const wchar_t* name, ULONG count, const VARIANT* values)
{
    // The number of values arrives as the second argument of PropertyChanged(), which is why the
    // hidden items expect 1 there.
    return owner->PropertyChanged(name, count, values);
}

// ---- Hidden items -----------------------------------------------------------------------

CKQToolbarLayoutCtrlHidden::CKQToolbarLayoutCtrlHidden(QWidget* parent, bool hideCollapses)
    : CKQToolbarLayoutCtrl(parent), m_bHideCollapses(hideCollapses ? 1 : 0)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // the whole client area is painted
}

CKQToolbarLayoutCtrlHidden::~CKQToolbarLayoutCtrlHidden()
{
    // Skipped if OnCreate() did not get as far as a successful registration.
    if (m_bRegistered)
        CKQNotifierHelper().Unregister(NotifySink(), 1, kLayoutShowHiddenItems);
}

bool CKQToolbarLayoutCtrlHidden::OnCreate()
{
    // The bitmap has to come first: its size is what ApplySize() works with. A missing one fails
    // the creation and Created() destroys the window.
    if (!CKQToolbarLayoutCtrl::OnCreate())
        return false;
    m_bitmap = KQToolbarLayoutBitmap(GetBitmapId());
    if (m_bitmap.isNull())
        return false;
    m_bitmapWidth = m_bitmap.width();
    m_bitmapHeight = m_bitmap.height();
    // Registering before reading the value means that a change in between is not missed.
    m_bRegistered = SUCCEEDED(CKQNotifierHelper().Register(NotifySink(), nullptr, 1, kLayoutShowHiddenItems));
    SHORT shown = 0;
    // If the property cannot be read, the item starts hidden.
    if (FAILED(CKqCurrentProperties().GetAmbientValue(kLayoutShowHiddenItems, shown)))
        shown = 0;
    m_bShown = shown != 0 ? 1 : 0;
    ApplySize();
    return true;
}

void CKQToolbarLayoutCtrlHidden::ApplySize()
{
    // Collapsing items shrink to nothing while hidden. The others keep the bitmap's size and just
    // paint empty background, so their room in the row stays.
    if (m_bShown || !m_bHideCollapses)
        resize(m_bitmapWidth, m_bitmapHeight);
    else
        resize(0, 0);
}

HRESULT CKQToolbarLayoutCtrlHidden::PropertyChanged(const wchar_t* name, DWORD kind, const VARIANT* value)
{
    if (!name || !value)
        return E_POINTER;
    if (kind != 1 || std::wstring_view(name) != kLayoutShowHiddenItems)
        return E_INVALIDARG;
    // A true VARIANT_BOOL is -1, so the test is against zero and not against one.
    m_bShown = value->boolVal != 0 ? 1 : 0;
    if (m_bHideCollapses) {
        ApplySize();
        NotifyParentResized(); // the toolbar lays out again
    } else {
        update();
    }
    return S_OK;
}

void CKQToolbarLayoutCtrlHidden::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background());
    // Centred, since the window can differ from the bitmap: a bitmap 27 wide in a window 40 wide
    // starts at 6.
    if (m_bShown)
        painter.drawImage(QPoint((width() - m_bitmapWidth) / 2, (height() - m_bitmapHeight) / 2), m_bitmap);
}

// No flags: the space neither starts nor ends a row.
HRESULT CKQToolbarHorizontalSpace::GetLayoutFlags(int* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = 0;
    return S_OK;
}

// Makes the space as large as a button of the given size: the button size counts in units, and the
// unit size turns it into pixels. A button of 2 by 3 units of 8 by 7 pixels would give 16 by 21.
HRESULT CKQToolbarHorizontalSpace::SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size)
{
    if (!GetSafeHwnd())
        return E_UNEXPECTED;
    CKQButtonSize units;
    SIZE unit{};
    switch (size) {
    case KQCOMMANDTOOLBAR_BUTTONSIZE_THIN:
        units = CKQToolbarButton::KQBUTTON_SMALL_DEFBUTTONSIZE;
        unit = CKQToolbarButton::KQBUTTON_SMALL_UNITSIZE;
        break;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL:
        units = CKQToolbarButton::KQBUTTON_MEDIUM_MINBUTTONSIZE;
        unit = CKQToolbarButton::KQBUTTON_MEDIUM_UNITSIZE;
        break;
    case KQCOMMANDTOOLBAR_BUTTONSIZE_LARGE:
        units = CKQToolbarButton::KQBUTTON_LARGE_MINBUTTONSIZE;
        unit = CKQToolbarButton::KQBUTTON_LARGE_UNITSIZE;
        break;
    // The custom size names no measures, so the window keeps its current size.
    case KQCOMMANDTOOLBAR_BUTTONSIZE_CUSTOM: return S_FALSE;
    default: return E_INVALIDARG;
    }
    resize(static_cast<int>(units.x) * unit.cx, static_cast<int>(units.y) * unit.cy);
    return S_OK;
}

HRESULT CKQToolbarLineBreak::GetLayoutFlags(int* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = KQLAYOUT_ROWEND;
    return S_OK;
}

HRESULT CKQToolbarEmptyLine::GetLayoutFlags(int* flags)
{
    // Both flags together give the item a row to itself, whereas a line break only ends the row it
    // stands in.
    if (!flags)
        return E_POINTER;
    *flags = KQLAYOUT_ROWSTART | KQLAYOUT_ROWEND;
    return S_OK;
}

// ---- Separators -----------------------------------------------------------------------------

CKQBaseToolbarLineSeparator::CKQBaseToolbarLineSeparator(QWidget* parent, CKQToolbarLineTheme* theme, int topMargin,
                                                         int bottomMargin)
    : CKQToolbarLayoutCtrl(parent), m_pTheme(theme), m_topMargin(topMargin), m_bottomMargin(bottomMargin)
{
    // Qt does not clear the background before painting, which works because the theme's Draw()
    // covers the whole client rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window text is the text painted on the line. This mark keeps CreateComplexItem() from
    // replacing it with the command's window name.
    setProperty(kKQOwnsWindowText, true);
}

bool CKQBaseToolbarLineSeparator::OnCreate()
{
    // The theme is null when the constructor asked for a name that CKQToolbarLineTheme::Get() does
    // not know.
    if (!CKQToolbarLayoutCtrl::OnCreate() || !m_pTheme)
        return false;
    int size[2] = {0, 0};
    // The margins add to the height: a bitmap 2 high with margins of 4 and 4 gives a window 10
    // high. If the theme has no size to give, the creation still succeeds with the size unchanged.
    if (SUCCEEDED(m_pTheme->GetSize(size)))
        resize(size[0], size[1] + m_topMargin + m_bottomMargin);
    return true;
}

HRESULT CKQBaseToolbarLineSeparator::GetLayoutFlags(int* flags)
{
    if (!flags)
        return E_POINTER;
    *flags = KQLAYOUT_ROWSTART | KQLAYOUT_ROWEND | KQLAYOUT_STRETCH;
    return S_OK;
}

HRESULT CKQBaseToolbarLineSeparator::GetMinimumWidth(int* width)
{
    if (!width)
        return E_POINTER;
    if (!m_pTheme)
        return E_UNEXPECTED;
    // The smallest width is that of the two line ends. The text does not count, because Draw()
    // shortens it to fit.
    int size[2] = {0, 0};
    if (FAILED(m_pTheme->GetSize(size)))
        return E_UNEXPECTED;
    *width = size[0];
    return S_OK;
}

void CKQBaseToolbarLineSeparator::paintEvent(QPaintEvent*)
{
    if (!m_pTheme)
        return;
    QPainter painter(this);
    const RECT client{0, 0, width(), height()};
    // Kept in a local string because Draw() gets a pointer into it.
    const std::wstring text = KQCtlGetWindowText(GetSafeHwnd()).substr(0, kTextLimit);
    m_pTheme->Draw(&painter, &client, text.c_str(), m_topMargin, m_bottomMargin);
}

CKQToolbarLineSeparator::CKQToolbarLineSeparator(QWidget* parent)
    : CKQBaseToolbarLineSeparator(parent, CKQToolbarLineTheme::Get(L"ToolbarLineSeparator"), 0, 0)
{
}

bool CKQToolbarLineSeparator::OnCreate()
{
    if (!CKQBaseToolbarLineSeparator::OnCreate())
        return false;
    // Without text the theme draws the plain line from the left edge.
    setWindowTitle(QString());
    return true;
}

// ---- The group label --------------------------------------------------------------------------

CKQToolbarGroupLabel::CKQToolbarGroupLabel(QWidget* parent)
    : CKQBaseToolbarLineSeparator(parent, CKQToolbarLineTheme::Get(L"ToolbarGroupLabel"), 4, 4)
{
}

bool CKQToolbarGroupLabel::OnCreate()
{
    if (!CKQBaseToolbarLineSeparator::OnCreate())
        return false;
    // Sets the text that Rename() offers as a suggestion and that stays if no label can be loaded.
    SetLabel(KQToolbarLayoutText(KQ_IDS_TOOLBAR_GROUP_UNTITLED));
    return true;
}

std::wstring CKQToolbarGroupLabel::GetLabel() const
{
    return KQCtlGetWindowText(GetSafeHwnd()).substr(0, kTextLimit);
}

// Does not mark the item as changed, so creating or loading a label leaves it unmodified; Rename()
// sets the mark itself.
void CKQToolbarGroupLabel::SetLabel(const std::wstring& label)
{
    setWindowTitle(QString::fromStdWString(label));
    update();
}

HRESULT CKQToolbarGroupLabel::AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int, UINT* lastUsed)
{
    if (!lastUsed)
        return E_POINTER;
    // Adds a single entry, so the first id is also the last one used. It is remembered because
    // InvokeMenuCommand() recognises the entry by it, and each new menu may bring another id.
    m_menuCommandId = firstId;
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId, KQToolbarLayoutText(KQ_IDS_TOOLBAR_GROUP_RENAME));
    *lastUsed = firstId;
    return S_OK;
}

HRESULT CKQToolbarGroupLabel::InvokeMenuCommand(UINT id)
{
    if (id != m_menuCommandId)
        return E_INVALIDARG;
    Rename();
    return S_OK;
}

// A label placed anew asks the user for its name. One that went through Load() does not ask, even
// if that load failed.
HRESULT CKQToolbarGroupLabel::PostCreateNoLoad()
{
    return m_bLoaded ? S_OK : Rename();
}

// Cancelling and a failed dialog both end in E_FAIL with the label unchanged. In
// PostCreateNoLoad() this makes CreateComplexItem() discard the new item; from the menu it has no
// effect.
HRESULT CKQToolbarGroupLabel::Rename()
{
    const std::wstring current = GetLabel();
    BSTR chosen = nullptr;
    const HRESULT hr = KQDisplayRenameDialog(KQToolbarLayoutText(KQ_IDS_TOOLBAR_GROUP_TITLE), current.c_str(), &chosen);
    // Compared with S_OK because a success code such as S_FALSE does not count as a confirmed
    // name.
    if (hr != S_OK || !chosen) {
        SysFreeString(chosen);
        return E_FAIL;
    }
    // Copied before the BSTR is freed, since the text is still needed below.
    const std::wstring label = chosen;
    SysFreeString(chosen);
    // Confirming the suggested text changes nothing to save, but still counts as naming the label.
    if (label != current) {
        SetLabel(label);
        m_bDirty = 1;
    }
    m_bLoaded = 1;
    return S_OK;
}

HRESULT CKQToolbarGroupLabel::Save(IStream* stream, BOOL clearDirty)
{
    CKQStreamHelper helper(stream);
    const std::wstring label = GetLabel();
    // This chunk lies inside the item chunk that SaveToolbarItem() has opened on the same stream.
    if (SUCCEEDED(helper.ChunkWriteOpen(KQTOOLBARGROUPLABEL_CHUNK, KQTOOLBARGROUPLABEL_VERSION))) {
        helper.PutUnicodeString(label.c_str());
        helper.ChunkWriteClose();
    }
    if (clearDirty)
        m_bDirty = 0;
    return S_OK;
}

HRESULT CKQToolbarGroupLabel::Load(IStream* stream)
{
    // Default and loaded mark are set before anything is read. If reading fails, the label is
    // "<Untitled>" and the PostCreateNoLoad() that follows does not open the naming dialog.
    SetLabel(KQToolbarLayoutText(KQ_IDS_TOOLBAR_GROUP_UNTITLED));
    m_bLoaded = 1;
    CKQStreamHelper helper(stream);
    ULONG id = 0;
    ULONG version = 0;
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    if (SUCCEEDED(hr) && id == KQTOOLBARGROUPLABEL_CHUNK) {
        if (FAILED(hr = helper.ChunkReadOpen(KQTOOLBARGROUPLABEL_CHUNK, &version)))
            return hr;
        // Only the exact version is accepted, unlike the enclosing item chunk, which also takes
        // older ones. The chunk is closed before leaving.
        if (version != KQTOOLBARGROUPLABEL_VERSION) {
            helper.ChunkReadClose();
            return E_FAIL;
        }
        BSTR text = nullptr;
        hr = helper.GetBSTR(&text);
        // A null string counts as an empty label. If the string cannot be read the default stays,
        // and the chunk is closed all the same.
        if (SUCCEEDED(hr))
            SetLabel(std::wstring(text ? text : L"").substr(0, kTextLimit));
        SysFreeString(text);
        helper.ChunkReadClose();
        return hr;
    }
    // The older form without a chunk: an integer, the label, a GUID.
    LONG ignored = 0;
    // The integer is read just to reach the label behind it.
    if (FAILED(hr = helper.GetInt32(&ignored)))
        return hr;
    BSTR text = nullptr;
    if (FAILED(hr = helper.GetBSTR(&text)))
        return hr;
    SetLabel(std::wstring(text ? text : L"").substr(0, kTextLimit));
    SysFreeString(text);
    GUID guid{};
    // The GUID is not used, but reading it moves the stream past the record. If it is missing the
    // load reports failure, though the label is already set.
    return helper.GetGUID(&guid);
}
