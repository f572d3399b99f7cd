// Script buttons: the script command a button runs, its saved form and the
// editing of its file.
#include "toolbar_support.h"

#include <ctrl/script_button.h>
#include <ctrl/toolbar_utils.h>

#include <corbel/desktop_accessors.h>
#include <corbel/generic_objects.h>
#include <corbel/stream_helper.h>

#include <wickel/windows.h>

#include <platform/menu.h>
#include <platform/winuser.h>

#include <QMouseEvent>

#include <algorithm>
#include <cwchar>

namespace {

// A new button has no script file yet, so the first UpdateText gives it a label and a size to
// start with.
QWidget* CreateScriptButton(QWidget* parent)
{
    auto* button = new CKQScriptButton(parent);
    button->SetDisplayMode(KQCOMMANDTOOLBAR_BUTTONMODE_TEXT);
    button->SetButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE_NORMAL);
    button->UpdateText();
    return button;
}

// Makes the class known by name during static initialisation, before a toolbar can ask for it.
[[maybe_unused]] const bool kScriptButtonRegistered =
    (KQRegisterComplexControlClass(L"CKQScriptButton", &CreateScriptButton), true);

KQScriptCommandMaker& Maker()
{
    static KQScriptCommandMaker maker = nullptr;
    return maker;
}

} // namespace

// The maker is consulted whenever a script command is created, so buttons that already exist keep
// the command they have. Null returns to creation by CLSID.
void KQSetScriptCommandMaker(KQScriptCommandMaker maker)
{
    Maker() = maker;
}

HRESULT KQCreateScriptCommand(IKQScriptCommand** command)
{
    if (!command)
        return E_POINTER;
    *command = nullptr;
    return Maker() ? Maker()(command)
                   : KQCoCreateInstance(CLSID_KQScriptCommand, IID_IKQScriptCommand, reinterpret_cast<void**>(command));
}

// The button owns one reference to its script command for its whole life; the destructor releases
// it. If creation fails the pointer stays null, and the methods that need a script answer
// E_UNEXPECTED.
CKQScriptButton::CKQScriptButton(QWidget* parent) : CKQBaseCplxButton(parent)
{
    m_xScriptButton.owner = this;
    if (FAILED(KQCreateScriptCommand(&m_pScript)))
        m_pScript = nullptr; // a button that is never valid
}

CKQScriptButton::~CKQScriptButton()
{
    if (m_pScript)
        m_pScript->Release();
}

HRESULT CKQScriptButton::ExternalQueryInterface(REFIID iid, void** out)
{
    if (out && iid == IID_IKQScriptButton) {
        *out = static_cast<IKQScriptButton*>(&m_xScriptButton);
        // The interface part shares the button's reference count, so a reference to the part keeps
        // the whole button alive.
        ExternalAddRef();
        return S_OK;
    }
    return CKQBaseCplxButton::ExternalQueryInterface(iid, out);
}

// Shows the script's name, or a placeholder when the call fails or the name is empty. The result
// is that of GetName, so an empty name still counts as success. CreateScript and SetScriptCommand
// make the button's validity depend on it.
HRESULT CKQScriptButton::UpdateText()
{
    if (!m_pScript)
        return E_UNEXPECTED;
    BSTR name = nullptr;
    const HRESULT hr = m_pScript->GetName(&name);
    setText(SUCCEEDED(hr) && name && *name ? QString::fromWCharArray(name) : QStringLiteral("<Unknown Script>"));
    SysFreeString(name);
    // The width depends on the label, so the size is worked out after the text is set.
    SizeToContent();
    return hr;
}

// The button becomes valid only if the script is created and its name can be read back. The early
// returns for a missing script or text leave the earlier validity as it was.
HRESULT CKQScriptButton::CreateScript(const wchar_t* file, const wchar_t* text)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    if (!text)
        return E_POINTER;
    HRESULT hr = m_pScript->Create(file, text);
    if (SUCCEEDED(hr))
        hr = UpdateText();
    m_bValid = SUCCEEDED(hr) ? 1 : 0;
    return hr;
}

// Points the button at an existing script command by its identifier, with the same rule for
// validity as CreateScript. OnLoad uses it to restore a saved button.
HRESULT CKQScriptButton::SetScriptCommand(const GUID* command)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    if (!command)
        return E_POINTER;
    HRESULT hr = m_pScript->SetCommandId(command);
    if (SUCCEEDED(hr))
        hr = UpdateText();
    m_bValid = SUCCEEDED(hr) ? 1 : 0;
    return hr;
}

HRESULT CKQScriptButton::GetScriptCommand(GUID* command)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    if (!command)
        return E_POINTER;
    return m_pScript->GetCommandId(command);
}

// Copies the script's path into the caller's buffer. A path that does not fit gives E_FAIL and
// leaves the buffer untouched instead of cutting the path short; a null path with a success code
// gives an empty string.
HRESULT CKQScriptButton::GetScriptFile(wchar_t* buffer, UINT capacity)
{
    if (!m_pScript)
        return E_UNEXPECTED;
    if (!buffer)
        return E_POINTER;
    BSTR file = nullptr;
    HRESULT hr = m_pScript->GetScriptPath(&file);
    if (SUCCEEDED(hr)) {
        const size_t length = file ? std::wcslen(file) : 0;
        // The strict comparison leaves room for the terminator: with a capacity of 10, nine
        // characters fit and length + 1 = 10 are copied.
        if (length < capacity)
            std::copy_n(file ? file : L"", length + 1, buffer);
        else
            hr = E_FAIL;
    }
    SysFreeString(file);
    return hr;
}

// Validity is set by CreateScript, SetScriptCommand or OnLoad, so one of them must have succeeded
// before this is called.
HRESULT CKQScriptButton::OnPostCreateNoLoad()
{
    return m_bValid ? S_OK : E_FAIL; // a script button cannot exist without a script
}

HRESULT CKQScriptButton::OnGetTooltip(wchar_t* buffer, UINT capacity)
{
    if (!buffer)
        return E_POINTER;
    if (capacity == 0)
        return E_INVALIDARG;
    GUID command{};
    GetScriptCommand(&command);
    const HRESULT hr = KQGetCmdToolTip(KQCMDMAP_ScriptCommands, command, buffer, capacity);
    const wchar_t* suffix = KQToolbarDropText(KQ_IDS_SCRIPT_TOOLTIP);
    // The suffix is added whole or not at all. With 10 characters in the buffer and a suffix of 5,
    // a capacity of 16 is enough but 15 is not, as the terminator needs a place too.
    if (SUCCEEDED(hr) && std::wcslen(buffer) + std::wcslen(suffix) < capacity)
        std::wcscat(buffer, suffix);
    return hr;
}

HRESULT CKQScriptButton::OnGetStatusBarText(POINT, wchar_t* buffer, UINT capacity)
{
    return OnGetTooltip(buffer, capacity);
}

// Adds a single item for editing the script and remembers its identifier, which
// OnInvokeMenuCommand compares against. Reporting firstId as the last one used tells the caller
// that the next identifier is free.
HRESULT CKQScriptButton::OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT, POINT, int, UINT* lastUsed)
{
    if (!lastUsed)
        return E_POINTER;
    m_menuCommandId = firstId;
    InsertMenuW(menu, position, MF_BYPOSITION | MF_STRING, firstId, KQToolbarDropText(KQ_IDS_SCRIPT_EDIT));
    *lastUsed = firstId;
    return S_OK;
}

// An identifier other than the one handed out for the last menu is refused. The result of Edit is
// not passed on: the command counts as handled once it has been tried.
HRESULT CKQScriptButton::OnInvokeMenuCommand(UINT id)
{
    if (id != m_menuCommandId)
        return E_INVALIDARG;
    Edit();
    return S_OK;
}

HRESULT CKQScriptButton::OnIsDirty()
{
    return S_FALSE;
}

// Stores just the command's GUID in a versioned chunk, not the script's text or path. If the GUID
// cannot be had, GUID_NULL is written in its place, so the chunk keeps its layout.
HRESULT CKQScriptButton::OnSave(IStream* stream, BOOL)
{
    if (!stream)
        return E_POINTER;
    GUID command{};
    if (FAILED(GetScriptCommand(&command)))
        command = GUID_NULL;
    CKQStreamHelper helper(stream);
    if (SUCCEEDED(helper.ChunkWriteOpen(KQSCRIPTBUTTON_CHUNK, KQSCRIPTBUTTON_VERSION))) {
        KQSaveGUID(helper, command);
        helper.ChunkWriteClose();
    }
    return S_OK;
}

// Reads both the chunk that OnSave writes and the older bare GUID, then hands the GUID to
// SetScriptCommand.
HRESULT CKQScriptButton::OnLoad(IStream* stream)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    ULONG id = 0;
    ULONG version = 0;
    // Peeking lets the two forms be told apart before anything is read, so the older form can
    // still be read from its first byte.
    HRESULT hr = helper.ChunkPeekHeader(&id, &version);
    GUID command{};
    if (SUCCEEDED(hr) && id == KQSCRIPTBUTTON_CHUNK) {
        if (SUCCEEDED(hr = helper.ChunkReadOpen(KQSCRIPTBUTTON_CHUNK, &version))) {
            if (version != KQSCRIPTBUTTON_VERSION)
                hr = E_FAIL;
            else if (SUCCEEDED(hr = KQLoadGUID(helper, command)))
                hr = SetScriptCommand(&command);
            // Closes the chunk after each successful open, also when the version was refused or
            // the GUID could not be read.
            helper.ChunkReadClose();
        }
    } else if (SUCCEEDED(hr = KQLoadGUID(helper, command))) {
        hr = SetScriptCommand(&command); // the older form: the GUID alone
    }
    // Set again here because a failed read never reaches SetScriptCommand. The label is refreshed
    // for the same reason, so a button that failed to load still shows a name or the placeholder.
    m_bValid = SUCCEEDED(hr) ? 1 : 0;
    UpdateText();
    return hr;
}

// Runs the script and returns its result. A failure is also shown to the user, and the view is
// notified whether the script succeeded or not.
HRESULT CKQScriptButton::Run()
{
    if (!m_pScript)
        return E_UNEXPECTED;
    IKQScriptCommand* script = m_pScript;
    script->AddRef(); // the script may outlive the button while it runs
    const HRESULT hr = script->Execute();
    if (FAILED(hr))
        ShowScriptMessage(KQ_IDS_SCRIPT_RUN_FAILED, MB_ICONHAND, script);
    KQNotifyKQViewOfCommandExecuted(GetSafeHwnd());
    script->Release();
    return hr;
}

// Opens the script's file in a script editor view: first the path, then the view, then its editor
// interface. The first step that fails ends the method with its error code.
HRESULT CKQScriptButton::Edit()
{
    wchar_t file[KQ_TOOLBAR_PATH_CAPACITY] = {};
    // A path too long for the buffer fails here in the same way as a path that cannot be read. If
    // the button has no script at all, ShowScriptMessage has nothing to name and shows no box.
    HRESULT hr = GetScriptFile(file, KQ_TOOLBAR_PATH_CAPACITY);
    if (FAILED(hr)) {
        ShowScriptMessage(KQ_IDS_SCRIPT_EDIT_FAILED, MB_ICONHAND, m_pScript);
        return hr;
    }
    platform::ComPtr<IUnknown> view;
    if (FAILED(hr = KQCreateView(CLSID_KQScriptEditorView, view.put(), TRUE)) || !view) {
        // The script editor is the host's: without it the file cannot be opened.
        ShowScriptMessage(KQ_IDS_SCRIPT_EDIT_FAILED, MB_ICONHAND, m_pScript);
        // A success code without a view must not reach the caller as success, so it is replaced by
        // E_UNEXPECTED.
        return FAILED(hr) ? hr : E_UNEXPECTED;
    }
    platform::ComPtr<IKQScriptEditor> editor;
    if (FAILED(hr = view->QueryInterface(IID_IKQScriptEditor, editor.put_void())) || !editor)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    // OpenFile is given a real BSTR, whose length is stored in front of the text; the plain array
    // has no such prefix. The string stays ours and is freed after the call.
    BSTR path = SysAllocString(file);
    hr = editor->OpenFile(path);
    SysFreeString(path);
    if (FAILED(hr))
        ShowScriptMessage(KQ_IDS_SCRIPT_EDIT_FAILED, MB_ICONHAND, m_pScript);
    return hr;
}

void CKQScriptButton::mouseReleaseEvent(QMouseEvent* event)
{
    const POINT point{event->position().toPoint().x(), event->position().toPoint().y()};
    // A click needs the left button, a press that began on this button and a release inside it.
    // The test is made before the base handler runs, so it sees the drag state as it was when the
    // button was let go.
    const bool click = event->button() == Qt::LeftButton && m_dragStarter.GetLButtonDown() && PointInButton(point);
    CKQBaseCplxButton::mouseReleaseEvent(event);
    if (click)
        Run();
}

// ---- Interface part ---------------------------------------------------------------------------

KQ_PART_FORWARDS_UNKNOWN(CKQScriptButton, XKQScriptButton, External)
STDMETHODIMP CKQScriptButton::XKQScriptButton::GetScriptFile(wchar_t* buffer, UINT capacity)
{
    // The four methods of this part pass straight to the owner, so callers through the interface
    // meet the same null checks and error codes as direct callers.
    return owner->GetScriptFile(buffer, capacity);
}
STDMETHODIMP CKQScriptButton::XKQScriptButton::GetScriptCommand(GUID* command)
{
    return owner->GetScriptCommand(command);
}
STDMETHODIMP CKQScriptButton::XKQScriptButton::CreateScript(const wchar_t* file, const wchar_t* text)
{
    return owner->CreateScript(file, text);
}
STDMETHODIMP CKQScriptButton::XKQScriptButton::SetScriptCommand(const GUID* command)
{
    // The label and the validity change along with the command, since the owner's method takes
    // care of both.
    return owner->SetScriptCommand(command);
}
