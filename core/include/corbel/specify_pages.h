// Which property pages an object has: the OLE flat list of page classes, and
// this family's two trees of pages (small and large), whose nodes name a page
// with its caption and tab style and may hold sub-pages.
#pragma once

#include <corbel/com_object.h>
#include <platform/property_pages.h>
#include <platform/simple_object.h>

#include <atomic>
#include <vector>

// {898F6805-04E9-4944-9EAE-94158F842CF1}
DEFINE_GUID(IID_IKQPropPageNode, 0x898F6805, 0x04E9, 0x4944, 0x9E, 0xAE, 0x94, 0x15, 0x8F, 0x84, 0x2C, 0xF1);
// {441BFB31-2E81-11D5-A65E-009027BC3948}
DEFINE_GUID(IID_IKQSpecifyPropertyPages, 0x441BFB31, 0x2E81, 0x11D5, 0xA6, 0x5E, 0x00, 0x90, 0x27, 0xBC, 0x39, 0x48);

// The caption of a page's tab, terminator included.
constexpr UINT KQ_PAGE_CAPTION_LENGTH = 256;

struct IKQPropPageNode : IUnknown {
    // Makes this empty node a deep copy of the source.
    STDMETHOD(Clone)(IKQPropPageNode* source) PURE;
    STDMETHOD(AddChild)(IKQPropPageNode* node) PURE;
    STDMETHOD(AddChild)(REFCLSID page, IKQPropPageNode** node) PURE;
    STDMETHOD(SetPageSize)(LONG size) PURE;
    STDMETHOD(SetPageCLSID)(REFCLSID page) PURE;
    STDMETHOD(GetPageCLSID)(CLSID* page) PURE;
    STDMETHOD(SetPageCaption)(const wchar_t* text) PURE;
    STDMETHOD(GetPageCaption)(wchar_t* buffer, UINT length) PURE;
    STDMETHOD(SetTabStyle)(UINT style) PURE;
    STDMETHOD(GetTabStyle)(UINT* style) PURE;
    STDMETHOD(GetPages)(CAUUID* pages) PURE;
    STDMETHOD(GetChildNodeAtIndex)(UINT index, IKQPropPageNode** child) PURE;
    STDMETHOD(GetChildWithMatchingCLSID)(REFCLSID page, IKQPropPageNode** child) PURE;
    STDMETHOD(GetNumberOfChildren)(UINT* count) PURE;
    STDMETHOD(RemoveChildren)() PURE;
    STDMETHOD(RemoveChild)(IKQPropPageNode* node) PURE;
    STDMETHOD(RemoveChildAtIndex)(UINT index) PURE;
    STDMETHOD(HasChildren)() PURE;
    STDMETHOD(HasNestedChildren)() PURE;
    STDMETHOD(HasChildWithMatchingCLSID)(REFCLSID page) PURE;
    STDMETHOD(IsLarge)() PURE;

protected:
    ~IKQPropPageNode() = default;
};

struct IKQSpecifyPropertyPages : IUnknown {
    STDMETHOD(GetLargePageTreeRoot)(IKQPropPageNode** root) PURE;
    STDMETHOD(GetSmallPageTreeRoot)(IKQPropPageNode** root) PURE;
    STDMETHOD(HasSmallPages)() PURE;
    STDMETHOD(HasLargePages)() PURE;

protected:
    ~IKQSpecifyPropertyPages() = default;
};

class CKQPropPageNode : public platform::RefCounted<IKQPropPageNode> {
public:
    // A new node with one reference, asked for IKQPropPageNode.
    static HRESULT CreateInstance(IKQPropPageNode** node);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP Clone(IKQPropPageNode* source) override;
    STDMETHODIMP AddChild(IKQPropPageNode* node) override;
    STDMETHODIMP AddChild(REFCLSID page, IKQPropPageNode** node) override;
    STDMETHODIMP SetPageSize(LONG size) override;
    STDMETHODIMP SetPageCLSID(REFCLSID page) override;
    STDMETHODIMP GetPageCLSID(CLSID* page) override;
    // A caption longer than 255 characters is cut to that length.
    STDMETHODIMP SetPageCaption(const wchar_t* text) override;
    STDMETHODIMP GetPageCaption(wchar_t* buffer, UINT length) override;
    STDMETHODIMP SetTabStyle(UINT style) override;
    STDMETHODIMP GetTabStyle(UINT* style) override;
    STDMETHODIMP GetPages(CAUUID* pages) override;
    STDMETHODIMP GetChildNodeAtIndex(UINT index, IKQPropPageNode** child) override;
    STDMETHODIMP GetChildWithMatchingCLSID(REFCLSID page, IKQPropPageNode** child) override;
    STDMETHODIMP GetNumberOfChildren(UINT* count) override;
    STDMETHODIMP RemoveChildren() override;
    STDMETHODIMP RemoveChild(IKQPropPageNode* node) override;
    STDMETHODIMP RemoveChildAtIndex(UINT index) override;
    STDMETHODIMP HasChildren() override;
    STDMETHODIMP HasNestedChildren() override;
    STDMETHODIMP HasChildWithMatchingCLSID(REFCLSID page) override;
    STDMETHODIMP IsLarge() override;
    ~CKQPropPageNode() override;

protected:
    CKQPropPageNode() = default;

    CLSID
    m_clsidPage = GUID_NULL;
    wchar_t m_szCaption[KQ_PAGE_CAPTION_LENGTH] = {};
    LONG m_lPageSize = 0;
    UINT m_uTabStyle = 0;
    std::vector<IKQPropPageNode*> m_children; // one reference each
};

// The two page trees of an object; AddRef and Release belong to the deriving class.
class CKQBaseSpecifyPropertyPages : public ISpecifyPropertyPages {
public:
    CKQBaseSpecifyPropertyPages();
    // New trees equal to the source's.
    CKQBaseSpecifyPropertyPages(const CKQBaseSpecifyPropertyPages& source);
    CKQBaseSpecifyPropertyPages& operator=(const CKQBaseSpecifyPropertyPages&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    // E_FAIL once a small page has sub-pages.
    STDMETHODIMP GetPages(CAUUID* pages) override;
    virtual ~CKQBaseSpecifyPropertyPages();
    virtual HRESULT AddPage(REFCLSID page);
    virtual HRESULT RemovePage(REFCLSID page);

    IKQSpecifyPropertyPages* SpecifyFace() { return &m_xSpecify; }

protected:
    struct XSpecify : IKQSpecifyPropertyPages {
        CKQBaseSpecifyPropertyPages* m_pOwner = nullptr;
        STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return m_pOwner->QueryInterface(riid, ppv); }
        STDMETHODIMP_(ULONG) AddRef() override { return m_pOwner->AddRef(); }
        STDMETHODIMP_(ULONG) Release() override { return m_pOwner->Release(); }
        STDMETHODIMP GetLargePageTreeRoot(IKQPropPageNode** root) override;
        STDMETHODIMP GetSmallPageTreeRoot(IKQPropPageNode** root) override;
        STDMETHODIMP HasSmallPages() override;
        STDMETHODIMP HasLargePages() override;
    } m_xSpecify;

    IKQPropPageNode* m_pSmallRoot = nullptr;
    IKQPropPageNode* m_pLargeRoot = nullptr;
};

// The page trees nested in a COM object, whose identity and count they share.
class CKQNestedSpecifyPropertyPages : public CKQBaseSpecifyPropertyPages {
public:
    explicit CKQNestedSpecifyPropertyPages(CKQCOMObject& outer) : m_outer(outer) {}
    CKQNestedSpecifyPropertyPages(const CKQBaseSpecifyPropertyPages& source, CKQCOMObject& outer)
        : CKQBaseSpecifyPropertyPages(source), m_outer(outer)
    {
    }
    CKQNestedSpecifyPropertyPages(const CKQNestedSpecifyPropertyPages& other)
        : CKQBaseSpecifyPropertyPages(other), m_outer(other.m_outer)
    {
    }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return m_outer.AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_outer.Release(); }

private:
    CKQCOMObject& m_outer;
};
