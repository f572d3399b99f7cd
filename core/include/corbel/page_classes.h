// Property pages for concrete modules: the SDK page, which animates through
// the variable objects that plug-ins expose as property values, and the
// nested page, which hosts a second property frame for the objects of a
// page-tree node inside its own page.
#pragma once

#include <corbel/base_child.h>
#include <corbel/property_frame.h>
#include <corbel/property_page.h>
#include <corbel/specify_pages.h>

#include <vector>

struct IKQVarDoubleToDouble;

// The content module's inspector hosts a nested page's pages.
inline constexpr const GUID& CLSID_KQNestedPropertyFrame = CLSID_KqPropertyInspector;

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
    virtual HRESULT CreateNestedFrame(IKqPropertyFrame** frame);

    struct XFrame : IPropertyFrame {
        CKQNestedPropertyPage* m_pPage = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPage->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pPage->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pPage->Release(); }
        // `x` and `y` are the page's width and height.
        STDMETHODIMP Activate(HWND parent, UINT x, UINT y, ULONG locale, BOOL modal) override;
        STDMETHODIMP Deactivate() override { return m_pPage->Deactivate(); }
        STDMETHODIMP Show(UINT command) override { return m_pPage->Show(command); }
        STDMETHODIMP Move(UINT x, UINT y) override;
        STDMETHODIMP IsDirty() override;
        STDMETHODIMP Apply() override { return m_pPage->Apply(); }
        STDMETHODIMP SetCaption(const wchar_t*) override { return E_NOTIMPL; }
        STDMETHODIMP SetObjects(ULONG count, IUnknown** objects, ULONG pageCount, const GUID* pages,
                                IKQPropPageNode** nodes) override;
        STDMETHODIMP GetTabSelectionPath(wchar_t* buffer, UINT size) override;
    } m_xFrame;
    struct XChild : IKQChild {
        CKQNestedPropertyPage* m_pPage = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pPage->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pPage->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pPage->Release(); }
        STDMETHODIMP SetParent(IUnknown* parent) override;
        STDMETHODIMP GetParent(REFIID riid, IUnknown** parent) override;
    } m_xChild;

    IKqPropertyFrame* m_pFrame = nullptr;
};
