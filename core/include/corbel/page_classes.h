// Property pages for concrete modules: the SDK page, which animates through
// the variable objects that plug-ins expose as property values, and the
// nested page, which hosts a second property frame for the objects of a
// page-tree node inside its own page.
#pragma once

#include <corbel/base_child.h>
#include <corbel/property_page.h>
#include <corbel/specify_pages.h>

#include <vector>

struct IKQVarDoubleToDouble;

// {B196B28A-BAB4-101A-B69C-00AA00341D07}
DEFINE_GUID(IID_IPropertyFrame, 0xB196B28A, 0xBAB4, 0x101A, 0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07);
// The property frame of the content module, {F5863350-9D1F-11CE-AEB4-00AA006297D6},
// driven through {2789E5A0-0A31-11CF-869D-00AA006297D6}.
DEFINE_GUID(CLSID_KQNestedPropertyFrame, 0xF5863350, 0x9D1F, 0x11CE, 0xAE, 0xB4, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);
DEFINE_GUID(IID_IKQPropertyFrame, 0x2789E5A0, 0x0A31, 0x11CF, 0x86, 0x9D, 0x00, 0xAA, 0x00, 0x62, 0x97, 0xD6);

// A frame of property pages for the objects of a page tree.
struct IPropertyFrame : IUnknown {
    STDMETHOD(Activate)(HWND parent, LONG cx, LONG cy, DWORD flags, BOOL modal) PURE;
    STDMETHOD(Deactivate)() PURE;
    STDMETHOD(Show)(UINT command) PURE;
    STDMETHOD(Move)(LONG x, LONG y) PURE;
    STDMETHOD(IsDirty)() PURE;
    STDMETHOD(Apply)() PURE;
    STDMETHOD(SetCaption)(const wchar_t* text) PURE;
    STDMETHOD(SetObjects)(ULONG count, IUnknown** objects, ULONG nodeCount, REFGUID id, IKQPropPageNode** nodes) PURE;
    // `size` counts characters.
    STDMETHOD(GetTabSelectionPath)(wchar_t* buffer, ULONG size) PURE;

protected:
    ~IPropertyFrame() = default;
};

// The content module's frame adds its size and its help.
struct IKQPropertyFrame : IPropertyFrame {
    STDMETHOD(SetSize)(LONG cx, LONG cy) PURE;
    STDMETHOD(Help)() PURE;

protected:
    ~IKQPropertyFrame() = default;
};

class CKQSDKPropertyPage : public CKQPropertyPage {
public:
    CKQSDKPropertyPage(LONG dialogId, LONG titleId) : CKQPropertyPage(dialogId, titleId) {}
    ~CKQSDKPropertyPage() override;

    // Keys every object's variable at its own local time; no undo event, no auto-key mode.
    HRESULT SetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, UNDO_STYLE style,
                                double time) override;
    // S_FALSE and an empty value when the variables disagree.
    HRESULT GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time) override;
    // Also builds the table of the animated rows' variables.
    HRESULT SetAnimatedVariables() override;
    HRESULT FreeAnimatedVariables() override;

protected:
    struct AnimatedVariables {
        GUID id;
        std::vector<IKQVarDoubleToDouble*> variables; // one per object, one reference each
    };
    const AnimatedVariables* FindVariables(REFGUID id) const;

    std::vector<AnimatedVariables> m_table;
};

class CKQNestedPropertyPage : public CKQPropertyPage {
public:
    CKQNestedPropertyPage(LONG dialogId, LONG titleId);
    ~CKQNestedPropertyPage() override;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Activate(HWND parent, const RECT* rect, BOOL modal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP Show(UINT command) override;
    STDMETHODIMP Move(const RECT* rect) override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR helpDir) override;

    IPropertyFrame* FrameFace() { return &m_xFrame; }
    IKQChild* ChildFace() { return &m_xChild; }

protected:
    // Makes the frame that hosts the node's pages.
    virtual HRESULT CreateNestedFrame(IKQPropertyFrame** frame);

    struct XFrame : IPropertyFrame {
        CKQNestedPropertyPage* m_pPage = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPage->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pPage->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pPage->Release(); }
        STDMETHODIMP Activate(HWND parent, LONG cx, LONG cy, DWORD flags, BOOL modal) override;
        STDMETHODIMP Deactivate() override { return m_pPage->Deactivate(); }
        STDMETHODIMP Show(UINT command) override { return m_pPage->Show(command); }
        STDMETHODIMP Move(LONG x, LONG y) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Apply() override { return m_pPage->Apply(); }
        STDMETHODIMP SetCaption(const wchar_t*) override { return E_NOTIMPL; }
        STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG nodeCount, REFGUID id,
                                IKQPropPageNode** nodes) override;
        STDMETHODIMP GetTabSelectionPath(wchar_t* buffer, ULONG size) override;
    } m_xFrame;
    struct XChild : IKQChild {
        CKQNestedPropertyPage* m_pPage = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPage->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pPage->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pPage->Release(); }
        STDMETHODIMP SetParent(IUnknown* parent) override;
        STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override;
    } m_xChild;

    IKQPropertyFrame* m_pFrame = nullptr;
};
