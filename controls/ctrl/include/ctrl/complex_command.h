// Complex command controls: the live controls that stand for complex commands
// on command toolbars, the two interfaces through which a toolbar drives
// them, and the base complex button that answers both with defaults.
//
// A complex control never runs a command itself: it posts
// "WM_KQCOMPLEXCOMMAND" to its toolbar (wParam its control id, lParam bits
// 0-15 the sub-command number it handed out from AddSubCommand).
#pragma once

#include <ctrl/toolbar_button.h>
#include <ctrl/widget_count.h>

#include <corbel/dictionary.h>

#include <platform/com.h>
#include <platform/menu.h>
#include <platform/persist_stream.h>

// {35F1377B-703D-472B-8B4D-81C88782A82B}
DEFINE_GUID(IID_IKQComplexCommandControl, 0x35F1377B, 0x703D, 0x472B, 0x8B, 0x4D, 0x81, 0xC8, 0x87, 0x82, 0xA8, 0x2B);
// {FC2E6CF9-2781-4DDE-A5AC-986661DA13DE}
DEFINE_GUID(IID_IKQContextMenu, 0xFC2E6CF9, 0x2781, 0x4DDE, 0xA5, 0xAC, 0x98, 0x66, 0x61, 0xDA, 0x13, 0xDE);

// {73178092-BEA2-460C-BBB6-C3A8AA42E413}
DEFINE_GUID(IID_IKQDictionary, 0x73178092, 0xBEA2, 0x460C, 0xBB, 0xB6, 0xC3, 0xA8, 0xAA, 0x42, 0xE4, 0x13);

// The toolbar's property dictionary as its controls and hosts see it.
struct IKQDictionary : IUnknown {
    STDMETHOD(SetProperty)(const wchar_t* name, const CKQVariant& value) PURE; // 3
    STDMETHOD(GetProperty)(const wchar_t* name, CKQVariant& value) PURE;       // 4
    STDMETHOD(RemoveProperty)(const wchar_t* name) PURE;                       // 5
    // 6: the position itself, not an HRESULT.
    STDMETHOD_(KQPOSITION, GetStartPosition)() PURE;
    STDMETHOD(GetNextName)(KQPOSITION& position, wchar_t** name) PURE; // 7
    // 8: *name a new BSTR that the caller frees.
    STDMETHOD(GetNextAssociation)(KQPOSITION& position, wchar_t** name, CKQVariant& value) PURE;

protected:
    ~IKQDictionary() = default;
};

struct IKQComplexCommandControl : IUnknown {
    STDMETHOD(AddSubCommand)(REFGUID map, REFGUID command, UINT* index) PURE;                  // 3
    STDMETHOD(GetCmdArguments)(REFGUID map, REFGUID command, IKQExecContext** arguments) PURE; // 4
    STDMETHOD(CommandStateChanged)(UINT index, DWORD state) PURE;                              // 5
    STDMETHOD(ParentPropertyChanged)(IKQDictionary* properties) PURE;                          // 6
    // 7: S_FALSE when the control handles the right button itself.
    STDMETHOD(CanDoContextMenuAtPoint)(POINT screen) PURE;
    STDMETHOD(PostCreateNoLoad)() PURE;                                            // 8
    STDMETHOD(GetTooltip)(wchar_t* buffer, UINT capacity) PURE;                    // 9
    STDMETHOD(SetPreferredButtonMode)(KQCOMMANDTOOLBAR_BUTTONMODE mode) PURE;      // 10
    STDMETHOD(SetPreferredButtonSize)(KQCOMMANDTOOLBAR_BUTTONSIZE size) PURE;      // 11
    STDMETHOD(SetCommandGuids)(REFGUID map, REFGUID command) PURE;                 // 12
    STDMETHOD(GetStatusBarText)(POINT point, wchar_t* buffer, UINT capacity) PURE; // 13
    STDMETHOD(RemovedByUser)() PURE;                                               // 14
    STDMETHOD(SetLoadingForCopy)(BOOL copying) PURE;                               // 15

protected:
    ~IKQComplexCommandControl() = default;
};

struct IKQContextMenu : IUnknown {
    // Inserts entries by position from `position`, ids firstId to lastId;
    // *lastUsed the highest id used (left 0 when nothing was added).
    STDMETHOD(AddMenuItems)
    (HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context, UINT* lastUsed) PURE;
    STDMETHOD(InvokeMenuCommand)(UINT id) PURE;

protected:
    ~IKQContextMenu() = default;
};

// Copies `text` with its terminator when it fits; otherwise E_FAIL and an
// empty buffer. E_POINTER for a null buffer.
HRESULT KQCopyTextToBuffer(const wchar_t* text, wchar_t* buffer, UINT capacity);
// Posts "WM_KQCOMPLEXCOMMAND" for sub-command `index` (its low 16 bits, with
// `extraBits` above them) to the control's parent; FALSE, nothing posted,
// without a parent or with control id 0.
BOOL KQPostComplexCommand(HWND control, UINT index, LPARAM extraBits = 0);

// The widget property of a control whose creation sets its own window text.
inline constexpr const char* kKQOwnsWindowText = "KQOwnsWindowText";

// Makes a control of a registered complex-control class as a child of
// `parent` with the control id; the creator returns the control's widget.
using KQComplexControlCreateFn = QWidget* (*)(QWidget* parent);
void KQRegisterComplexControlClass(const wchar_t* windowClass, KQComplexControlCreateFn create);
// The control's window, its IKQComplexCommandControl in *control (one
// reference). Null, and nothing left behind, for an unknown class or a
// window without the interface in "KQCTLIFACE".
HWND KQCreateComplexControl(const wchar_t* windowClass, QWidget* parent, UINT id, IKQComplexCommandControl** control);

// A toolbar button that answers the three interfaces of a complex control
// with defaults; a derived button overrides only the hooks it needs. The
// object is reference counted; its window holds one reference, published in
// "KQCTLIFACE", and the last release deletes it.
class CKQBaseCplxButton : public CKQToolbarButton {
public:
    explicit CKQBaseCplxButton(QWidget* parent = nullptr);
    ~CKQBaseCplxButton() override;

    ULONG ExternalAddRef();
    ULONG ExternalRelease();
    // A derived control answers its own interfaces first.
    virtual HRESULT ExternalQueryInterface(REFIID iid, void** out);
    IUnknown* GetControllingUnknown();

    virtual HRESULT OnAddSubCommand(REFGUID map, REFGUID command, UINT* index);
    virtual HRESULT OnGetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments);
    virtual HRESULT OnCommandStateChanged(UINT index, DWORD state);
    virtual HRESULT OnParentPropertyChanged(IKQDictionary* properties);
    virtual HRESULT OnCanDoContextMenuAtPoint(POINT screen);
    virtual HRESULT OnPostCreateNoLoad();
    virtual HRESULT OnGetTooltip(wchar_t* buffer, UINT capacity);
    virtual HRESULT OnSetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode);
    virtual HRESULT OnSetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size);
    virtual HRESULT OnSetCommandGuids(REFGUID map, REFGUID command);
    virtual HRESULT OnGetStatusBarText(POINT point, wchar_t* buffer, UINT capacity);
    virtual HRESULT OnRemovedByUser();
    virtual HRESULT OnSetLoadingForCopy(BOOL copying);
    virtual HRESULT OnGetClassID(GUID* id);
    virtual HRESULT OnIsDirty();
    virtual HRESULT OnGetSizeMax(ULARGE_INTEGER* size);
    virtual HRESULT OnLoad(IStream* stream);
    virtual HRESULT OnSave(IStream* stream, BOOL clearDirty);
    virtual HRESULT OnAddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                                   UINT* lastUsed);
    virtual HRESULT OnInvokeMenuCommand(UINT id);

protected:
    // The window's reference is gone: the object deletes itself.
    virtual void OnFinalRelease();

private:
    struct XKQComplexCommandControl final : IKQComplexCommandControl {
        CKQBaseCplxButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP AddSubCommand(REFGUID map, REFGUID command, UINT* index) override;
        STDMETHODIMP GetCmdArguments(REFGUID map, REFGUID command, IKQExecContext** arguments) override;
        STDMETHODIMP CommandStateChanged(UINT index, DWORD state) override;
        STDMETHODIMP ParentPropertyChanged(IKQDictionary* properties) override;
        STDMETHODIMP CanDoContextMenuAtPoint(POINT screen) override;
        STDMETHODIMP PostCreateNoLoad() override;
        STDMETHODIMP GetTooltip(wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP SetPreferredButtonMode(KQCOMMANDTOOLBAR_BUTTONMODE mode) override;
        STDMETHODIMP SetPreferredButtonSize(KQCOMMANDTOOLBAR_BUTTONSIZE size) override;
        STDMETHODIMP SetCommandGuids(REFGUID map, REFGUID command) override;
        STDMETHODIMP GetStatusBarText(POINT point, wchar_t* buffer, UINT capacity) override;
        STDMETHODIMP RemovedByUser() override;
        STDMETHODIMP SetLoadingForCopy(BOOL copying) override;
    } m_xComplexCommandControl;
    struct XPersistStream final : IPersistStream {
        CKQBaseCplxButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP GetClassID(CLSID* id) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Load(IStream* stream) override;
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;
    } m_xPersistStream;
    struct XKQContextMenu final : IKQContextMenu {
        CKQBaseCplxButton* owner = nullptr;
        STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
        STDMETHODIMP_(ULONG) AddRef() override;
        STDMETHODIMP_(ULONG) Release() override;
        STDMETHODIMP AddMenuItems(HMENU menu, UINT position, UINT firstId, UINT lastId, POINT screen, int context,
                                  UINT* lastUsed) override;
        STDMETHODIMP InvokeMenuCommand(UINT id) override;
    } m_xContextMenu;

    CKQWidgetCount m_refs;
};
