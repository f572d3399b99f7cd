// The red, green and blue channel buttons of a colour-channel command.
#include <ctrl/module.h>
#include <ctrl/rgb_command_control.h>
#include <ctrl/toolbar_utils.h>

#include "command_texts.h"

#include <wickel/edit.h>
#include <wickel/module.h>
#include <wickel/windows.h>

#include <platform/resource.h>

#include <QImage>
#include <QPainter>

namespace {

// Width and height of one button in pixels, and also the width of one state in the bitmap strips,
// so the three buttons make a control of 66 by 22.
constexpr int kCell = 22;

// A strip of the six button states of one channel: a swatch of the channel's
// colour, dimmed for the disabled states and framed darker when pushed.
QImage ChannelStrip(QColor colour)
{
    QImage strip(6 * kCell, 24, QImage::Format_RGB32);
    strip.fill(QColor(171, 168, 166));
    QPainter painter(&strip);
    for (int state = 0; state < 6; ++state) {
        // The state number picks the look: 0 and 1 are disabled, 1, 4 and 5 are pushed, and 3 and
        // 5 get a further brightening. State 5 is thus both pushed and brightened, state 2 the
        // plain face.
        const bool disabled = state < 2;
        const bool down = state == 1 || state == 4 || state == 5;
        // In Qt, lighter(160) raises the brightness by 60 percent, so the disabled swatch is paler
        // than the normal one.
        QColor face = disabled ? colour.lighter(160) : colour;
        if (state == 3 || state == 5)
            face = face.lighter(115);
        // State 2 starts at 2 * 22 + 4 = 48, giving a swatch 14 pixels square with a margin of 4
        // on both sides of its cell.
        const QRect cell(state * kCell + 4, 5, kCell - 8, 14);
        painter.fillRect(cell, face);
        painter.setPen(down ? QColor(40, 40, 40) : QColor(230, 230, 230));
        // A one-pixel outline drawn by drawRect extends one pixel past the rectangle's width and
        // height, so moving just the top left corner out by one puts the frame around the swatch
        // and not over it.
        painter.drawRect(cell.adjusted(-1, -1, 0, 0));
    }
    return strip;
}

// The library's strips, drawn once on first use (painting needs the application object).
void RegisterStrips()
{
    // The initialiser of a local static runs once, so later controls reuse the registered strips.
    // OnCreate loads them by the same module and identifiers, which is why it calls this first.
    static const bool registered = [] {
        KQCtlRegisterBitmapImage(KqCtrlGetModuleInstance(), KQ_IDB_RGB_RED, ChannelStrip(QColor(200, 30, 30)));
        KQCtlRegisterBitmapImage(KqCtrlGetModuleInstance(), KQ_IDB_RGB_GREEN, ChannelStrip(QColor(30, 170, 40)));
        KQCtlRegisterBitmapImage(KqCtrlGetModuleInstance(), KQ_IDB_RGB_BLUE, ChannelStrip(QColor(40, 60, 210)));
        return true;
    }();
    (void)registered;
}

// Builds the control in two steps, since a constructor cannot report that a button failed. On
// failure, releasing the reference the object was born with deletes it together with the buttons
// made so far.
QWidget* CreateRgb(QWidget* parent)
{
    auto* control = new ctrl::CKQRGBCtrl(parent);
    if (control->OnCreate() < 0) {
        control->ExternalRelease(); // a creation that fails leaves nothing behind
        return nullptr;
    }
    return control;
}

// Registration happens during static initialisation, before a toolbar can ask for the class by
// name. The comma expression merely gives the constant a value.
[[maybe_unused]] const bool kRgbRegistered = (KQRegisterComplexControlClass(L"KQRGBCCtrl", &CreateRgb), true);

} // namespace

namespace ctrl {

CKQRGBCtrl::CKQRGBCtrl(QWidget* parent) : QWidget(parent)
{
    // The owner must be set before the interface is published below, because callers reach the
    // control through it.
    m_xComplexCommandControl.owner = this;
    const HWND window = KQCtlWindowFromWidget(this);
    // The window publishes the object; its reference is the one the object is born with.
    KQCtlSetProp(window, L"KQCTLIFACE", static_cast<IUnknown*>(&m_xComplexCommandControl));
    // The handler captures this, so it must not outlive the control; the destructor takes it off
    // again.
    KQCtlSetWindowProc(window, [this](HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
        return WindowProc(w, message, wParam, lParam);
    });
}

// Withdraws what the constructor attached to the window, so that neither the published interface
// pointer nor the message handler refers to a destroyed object.
CKQRGBCtrl::~CKQRGBCtrl()
{
    if (const HWND window = KQCtlFindWindow(this)) {
        KQCtlRemoveProp(window, L"KQCTLIFACE");
        KQCtlSetWindowProc(window, {});
    }
}

// Dropping the last reference deletes the control, so the caller must not touch it after that.
ULONG CKQRGBCtrl::ExternalRelease()
{
    return m_refs.Release([this] { delete this; }); // the window and its buttons go with the object
}

// Creates the three buttons side by side and returns 0, or -1 as soon as one fails. Buttons
// already made are children of this widget and are destroyed with it, so there is no clean-up
// here.
int CKQRGBCtrl::OnCreate()
{
    RegisterStrips();
    resize(3 * kCell, kCell);
    struct Channel {
        CKQToolbarButton** button;
        const wchar_t* text;
        UINT id;
        UINT strip;
        const GUID* command;
    };
    const Channel channels[] = {{&m_red, L"Red", KQRGB_RED, KQ_IDB_RGB_RED, &KQCMD_RedChannel},
                                {&m_green, L"Green", KQRGB_GREEN, KQ_IDB_RGB_GREEN, &KQCMD_GreenChannel},
                                {&m_blue, L"Blue", KQRGB_BLUE, KQ_IDB_RGB_BLUE, &KQCMD_BlueChannel}};
    int x = 0;
    for (const Channel& channel : channels) {
        auto* button = new CKQToolbarButton(this);
        *channel.button = button;
        // The empty rectangle is a placeholder; setGeometry below gives the button its place, at x
        // = 0, 22 and 44 for red, green and blue.
        if (!button->Create(channel.text, KQ_WS_CHILD | KQ_WS_VISIBLE, RECT{0, 0, 0, 0}, this, channel.id))
            return -1;
        HBITMAP strip = LoadBitmapW(KqCtrlGetModuleInstance(), MAKEINTRESOURCEW(channel.strip));
        if (!strip || FAILED(button->SetStylishBitmap(strip)))
            return -1;
        button->SetToggleStateButton(TRUE);
        button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_STYLISH);
        button->setGeometry(x, 0, kCell, kCell);
        button->raise();
        button->show();
        x += kCell;
        platform::ComPtr<IKQCmdEntry2> entry;
        const wchar_t* name = nullptr;
        // The tooltip is optional: if the command has no entry or no name, the button is still
        // created without one.
        if (SUCCEEDED(KQGetCmdEntry(KQCMDMAP_RGBChannels, *channel.command, entry.put())) && entry &&
            SUCCEEDED(entry->GetText(KQCMDTEXT_NAME, &name)) && name)
            button->setToolTip(QString::fromWCharArray(name));
    }
    update();
    return 0;
}

// An identifier outside the three channels gives null, which callers use as their range check.
CKQToolbarButton* CKQRGBCtrl::Button(UINT id) const
{
    switch (id) {
    case KQRGB_RED:
        return m_red;
    case KQRGB_GREEN:
        return m_green;
    case KQRGB_BLUE:
        return m_blue;
    default:
        return nullptr;
    }
}

// Returns the address of the member itself, so callers can write the state through it as well as
// read it. Unknown identifiers give null.
BOOL* CKQRGBCtrl::StateOf(UINT id)
{
    switch (id) {
    case KQRGB_RED:
        return &m_bRed;
    case KQRGB_GREEN:
        return &m_bGreen;
    case KQRGB_BLUE:
        return &m_bBlue;
    default:
        return nullptr;
    }
}

// Matches a command of the registry to its channel and returns the channel identifier as the index
// that OnCommandStateChanged later expects. The channel states serve as the record of what has
// been added: blue is refused until red and green are both on, so its arrival marks the control as
// complete.
HRESULT CKQRGBCtrl::OnAddSubCommand(REFGUID, REFGUID command, UINT* index)
{
    if (!index)
        return E_POINTER;
    *index = 0;
    UINT id = 0;
    if (command == KQCMD_RedChannel)
        id = KQRGB_RED;
    else if (command == KQCMD_GreenChannel)
        id = KQRGB_GREEN;
    else if (command == KQCMD_BlueChannel && m_bRed && m_bGreen) {
        id = KQRGB_BLUE;
        m_bComplete = TRUE;
    } else {
        return E_FAIL; // the registry must list red, green, blue in this order
    }
    *StateOf(id) = TRUE;
    if (CKQToolbarButton* button = Button(id))
        button->SetPushedState(TRUE);
    *index = id;
    return S_OK;
}

// Brings a button in line with the command's state. Refused until all three channels have been
// added, and for an index that is no channel.
HRESULT CKQRGBCtrl::OnCommandStateChanged(UINT index, DWORD state)
{
    if (!m_bComplete)
        return E_FAIL;
    CKQToolbarButton* button = Button(index);
    if (!button)
        return E_FAIL;
    const BOOL checked = (state & KQCMDSTATE_CHECKED) ? TRUE : FALSE;
    *StateOf(index) = checked;
    button->SetPushedState(checked);
    // The disabled state is kept twice, as a window style and as the Qt enabled flag, and the two
    // must change together.
    if (state & KQCMDSTATE_DISABLED)
        button->ModifyStyle(0, KQ_WS_DISABLED);
    else
        button->ModifyStyle(KQ_WS_DISABLED, 0);
    button->setEnabled(!(state & KQCMDSTATE_DISABLED));
    return S_OK;
}

// Tells the parent which channel was clicked and what state is wanted. Without a parent or a
// control identifier the parent could not place the message, so nothing is sent.
void CKQRGBCtrl::SendMsgtoParent(UINT number, BOOL toggleOn)
{
    const HWND window = KQCtlFindWindow(this);
    const HWND parent = KQCtlGetParent(window);
    const int id = KQCtlGetDlgCtrlID(window);
    if (!parent || id == 0)
        return;
    // The low word of LPARAM carries the number and bit 17 the wanted state: number 2 switched on
    // gives 0x20000 + 2 = 0x20002. The message is posted, so the click is finished before the
    // parent acts on it.
    KQCtlPostMessage(parent, KqCtrlGetGlobals().msgComplexCommand, static_cast<WPARAM>(id & 0xFFFF),
                     static_cast<LPARAM>(number & 0xFFFF) | (static_cast<LPARAM>(toggleOn ? 1 : 0) << 17));
}

// Turns a button click into a request to the parent. The stored state is left alone here; it
// changes when the command reports back through OnCommandStateChanged.
LRESULT CKQRGBCtrl::WindowProc(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message == KQ_WM_COMMAND) {
        const UINT id = static_cast<UINT>(wParam & 0xFFFF);
        // The request says whether the channel goes on: it was off when clicked.
        if (BOOL* state = StateOf(id))
            SendMsgtoParent(id, !*state);
        return TRUE;
    }
    return 0;
}

// Finds the button under a point given in screen coordinates. A point outside the buttons gives
// E_FAIL and leaves the buffer untouched.
HRESULT CKQRGBCtrl::OnGetStatusBarText(POINT screen, wchar_t* buffer, UINT capacity)
{
    const QPoint local = mapFromGlobal(QPoint(screen.x, screen.y));
    QWidget* child = childAt(local);
    const GUID* command = nullptr;
    // The null test on the child keeps a miss from matching a button pointer that is itself still
    // null.
    if (child && child == m_red)
        command = &KQCMD_RedChannel;
    else if (child && child == m_green)
        command = &KQCMD_GreenChannel;
    else if (child && child == m_blue)
        command = &KQCMD_BlueChannel;
    if (!command)
        return E_FAIL;
    return KQGetCmdToolTip(KQCMDMAP_RGBChannels, *command, buffer, capacity);
}

// Returns the tooltip text for the control or one of its buttons and copies it to the Qt widget as
// well. If the lookup fails the text is empty, and the widget's tooltip is cleared with it.
std::wstring CKQRGBCtrl::CreateMsgForTooltips(HWND window)
{
    std::wstring text;
    const GUID* command = nullptr;
    QWidget* widget = KQCtlWidgetFromWindow(window);
    if (widget == this)
        text = L"RGB Control";
    else if (widget && widget == m_red)
        command = &KQCMD_RedChannel;
    else if (widget && widget == m_green)
        command = &KQCMD_GreenChannel;
    else if (widget && widget == m_blue)
        command = &KQCMD_BlueChannel;
    if (command) {
        CString tip;
        if (SUCCEEDED(GetCmdToolTipText(KQCMDMAP_RGBChannels, *command, tip)))
            text = tip.c_str();
    }
    // Setting the tooltip just when it differs spares the widget a needless change event on
    // repeated queries.
    if (widget && widget->toolTip() != QString::fromStdWString(text))
        widget->setToolTip(QString::fromStdWString(text));
    return text;
}

// The arguments come from the command map server, not from this control. Without a server the
// answer is S_FALSE, with the output already set to null.
STDMETHODIMP CKQRGBCtrl::XKQComplexCommandControl::GetCmdArguments(REFGUID map, REFGUID command,
                                                                    IKQExecContext** arguments)
{
    if (arguments)
        *arguments = nullptr;
    platform::ComPtr<IKQCmdMapServer2> server;
    if (FAILED(KQGetIKQCmdMapServer2(server.put())) || !server)
        return S_FALSE;
    return server->GetCommandArguments(map, command, arguments);
}

} // namespace ctrl
