// Script buttons: a toolbar button that runs one script command. The button
// owns a script command object of the scripting module, pointed at an
// existing script command or made to create a new script when a script is
// dropped on a toolbar.
#pragma once

#include <ctrl/complex_command.h>
#include <ctrl/toolbar_drag_drop.h>

// Saved form: chunk 'SCBT', version '0001', the script command's GUID.
constexpr ULONG KQSCRIPTBUTTON_CHUNK = 0x53434254;
constexpr ULONG KQSCRIPTBUTTON_VERSION = 0x30303031;

// The script editor view of the host and its editing face.
// {2BC1E470-3227-11D2-8722-00A0C906816C}, {2BC1E471-3227-11D2-8722-00A0C906816C}
DEFINE_GUID(CLSID_KQScriptEditorView, 0x2BC1E470, 0x3227, 0x11D2, 0x87, 0x22, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);
DEFINE_GUID(IID_IKQScriptEditor, 0x2BC1E471, 0x3227, 0x11D2, 0x87, 0x22, 0x00, 0xA0, 0xC9, 0x06, 0x81, 0x6C);
struct IKQScriptEditor : IUnknown {
    // Opens the file; the caller frees the string.
    STDMETHOD(OpenFile)(BSTR path) PURE;

protected:
    ~IKQScriptEditor() = default;
};

// Makes the script command objects of script buttons and menu entries; null
// (the default) makes the scripting module's class. A program without that
// class (a test) puts its own.
using KQScriptCommandMaker = HRESULT (*)(IKQScriptCommand** command);
void KQSetScriptCommandMaker(KQScriptCommandMaker maker);
// A new script command object; null when none can be made.
HRESULT KQCreateScriptCommand(IKQScriptCommand** command);

class CKQScriptButton : public CKQBaseCplxButton {
public:
    explicit CKQScriptButton(QWidget* parent = nullptr);
    ~CKQScriptButton() override;

    HRESULT ExternalQueryInterface(REFIID iid, void** out) override;
    HRESULT OnPostCreateNoLoad() override;
    HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity) override;
    HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
    HRESULT OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                           UINT* lastUsed) override;
    HRESULT OnInvokeMenuCommand(UINT id) override;
    HRESULT OnIsDirty() override;
    HRESULT OnLoad(IStream* stream) override;
    HRESULT OnSave(IStream* stream, BOOL clearDirty) override;

    virtual HRESULT CreateScript(const wchar_t* file, const wchar_t* text);
    virtual HRESULT GetScriptFile(wchar_t* buffer, UINT capacity);
    virtual HRESULT GetScriptCommand(GUID* command);
    HRESULT SetScriptCommand(const GUID* command);
    HRESULT UpdateText();
    // A click: runs the script and reports a failure.
    HRESULT Run();
    // Opens the script file in the host's script editor.
    HRESULT Edit();

    bool IsValid() const { return m_bValid != 0; }
    IKQScriptCommand* GetScript() const { return m_pScript; }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    struct XKQScriptButton final : IKQScriptButton {
        CKQScriptButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetScriptFile(wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP GetScriptCommand(GUID* command) override;
        STDMETHODIMP CreateScript(const wchar_t* file, const wchar_t* text) override;
        STDMETHODIMP SetScriptCommand(const GUID* command) override;
    } m_xScriptButton;

    int m_bValid = 0;
    IKQScriptCommand* m_pScript = nullptr;
    UINT m_menuCommandId = 0;
};
