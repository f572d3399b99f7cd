/*
 * Keeps the property pages an object offers as two trees of reference-counted nodes, small and
 * large, and hands them out as nodes or as a flat CLSID array. A node holds one reference per
 * child entry, passes its size flag on when a child is added, and can be deep-copied into a
 * childless node. The page-list object owns both roots: adding, removing and flat listing work on
 * the small root, while an embedded second interface, pointing back to its owner, gives out either
 * root. A nested variant passes interfaces it lacks to an outer object.
 */
#include <corbel/specify_pages.h>

#include <algorithm>
#include <new>

using platform::ComPtr;

// ---- Nodes -------------------------------------------------------------------

HRESULT CKQPropPageNode::CreateInstance(IKQPropPageNode** node)
{
    if (!node)
        return E_POINTER;
    *node = nullptr;
    auto* created = new (std::nothrow) CKQPropPageNode;
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->QueryInterface(IID_IKQPropPageNode, reinterpret_cast<void**>(node));
    // The query took the caller's reference, so the creation reference is given up here; after a
    // failed query this destroys the node.
    created->Release();
    return hr;
}

CKQPropPageNode::~CKQPropPageNode()
{
    RemoveChildren();
}

STDMETHODIMP CKQPropPageNode::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IKQPropPageNode)
        return E_NOINTERFACE;
    *ppv = static_cast<IKQPropPageNode*>(this);
    AddRef();
    return S_OK;
}

// Deep copy: the node's own fields first, then each child cloned recursively into a new node. Only
// a childless node can be the target. A failure midway returns at once, with the children copied
// so far still attached.
STDMETHODIMP CKQPropPageNode::Clone(IKQPropPageNode* source)
{
    if (!source)
        return E_INVALIDARG;
    if (!m_children.empty())
        return E_FAIL;
    source->GetPageCLSID(&m_clsidPage);
    wchar_t caption[KQ_PAGE_CAPTION_LENGTH];
    // A source without a caption answers S_FALSE, and this node then keeps the caption it had.
    if (source->GetPageCaption(caption, KQ_PAGE_CAPTION_LENGTH) == S_OK)
        SetPageCaption(caption);
    source->GetTabStyle(&m_uTabStyle);
    // Must precede the child loop, because AddChild stamps this node's size onto each copy. Any
    // nonzero source size arrives as 1, since it is read through IsLarge.
    m_lPageSize = source->IsLarge() == S_OK ? 1 : 0;
    UINT count = 0;
    source->GetNumberOfChildren(&count);
    for (UINT i = 0; i < count; ++i) {
        ComPtr<IKQPropPageNode> child;
        HRESULT hr = source->GetChildNodeAtIndex(i, child.put());
        ComPtr<IKQPropPageNode> copy;
        if (SUCCEEDED(hr))
            hr = CreateInstance(copy.put());
        if (SUCCEEDED(hr))
            hr = copy->Clone(child.get());
        if (SUCCEEDED(hr))
            hr = AddChild(copy.get());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Shares the given node rather than copying it. The size reaches only that node, not its children,
// and a later SetPageSize on the parent does not reach children already added.
STDMETHODIMP CKQPropPageNode::AddChild(IKQPropPageNode* node)
{
    if (!node)
        return E_INVALIDARG;
    m_children.push_back(node);
    // Counted after push_back, so an insertion that throws leaves no surplus reference.
    node->AddRef();
    node->SetPageSize(m_lPageSize);
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::AddChild(REFCLSID page, IKQPropPageNode** node)
{
    if (node)
        *node = nullptr;
    ComPtr<IKQPropPageNode> created;
    const HRESULT hr = CreateInstance(created.put());
    if (FAILED(hr))
        return hr;
    created->SetPageCLSID(page);
    AddChild(created.get());
    // The list holds its own reference by now; detach moves the other one to the caller, and
    // without an out pointer the ComPtr drops it.
    if (node)
        *node = created.detach();
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::SetPageSize(LONG size)
{
    m_lPageSize = size;
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::SetPageCLSID(REFCLSID page)
{
    m_clsidPage = page;
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::GetPageCLSID(CLSID* page)
{
    if (!page)
        return E_POINTER;
    *page = m_clsidPage;
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::SetPageCaption(const wchar_t* text)
{
    UINT i = 0;
    // Stops one short of the array so the terminator fits: a text of exactly
    // KQ_PAGE_CAPTION_LENGTH characters loses its last one. Null text clears the caption.
    for (; text && text[i] && i + 1 < KQ_PAGE_CAPTION_LENGTH; ++i)
        m_szCaption[i] = text[i];
    m_szCaption[i] = L'\0';
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::GetPageCaption(wchar_t* buffer, UINT length)
{
    if (!buffer)
        return E_POINTER;
    // The whole fixed-size array is copied below, so the buffer needs the full length even for a
    // short caption.
    if (length < KQ_PAGE_CAPTION_LENGTH)
        return E_INVALIDARG;
    // The buffer stays unwritten here, so callers must test for S_OK and not just for success.
    if (!m_szCaption[0])
        return S_FALSE;
    std::copy(m_szCaption, m_szCaption + KQ_PAGE_CAPTION_LENGTH, buffer);
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::SetTabStyle(UINT style)
{
    m_uTabStyle = style;
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::GetTabStyle(UINT* style)
{
    if (!style)
        return E_POINTER;
    *style = m_uTabStyle;
    return S_OK;
}

// Lists direct children only, in insertion order; three children give a 48-byte array and cElems
// 3. The caller frees the array with CoTaskMemFree. A childless node succeeds with a zero count
// and a null array.
STDMETHODIMP CKQPropPageNode::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    pages->cElems = 0;
    pages->pElems = nullptr;
    if (m_children.empty())
        return S_OK;
    auto* ids = static_cast<GUID*>(CoTaskMemAlloc(m_children.size() * sizeof(GUID)));
    if (!ids)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < m_children.size(); ++i)
        m_children[i]->GetPageCLSID(&ids[i]);
    pages->cElems = static_cast<ULONG>(m_children.size());
    pages->pElems = ids;
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::GetChildNodeAtIndex(UINT index, IKQPropPageNode** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    if (index >= m_children.size())
        return E_FAIL;
    *child = m_children[index];
    (*child)->AddRef();
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::GetChildWithMatchingCLSID(REFCLSID page, IKQPropPageNode** child)
{
    if (!child)
        return E_POINTER;
    *child = nullptr;
    for (IKQPropPageNode* node : m_children) {
        CLSID id = GUID_NULL;
        node->GetPageCLSID(&id);
        if (id == page) {
            *child = node;
            node->AddRef();
            return S_OK;
        }
    }
    return E_FAIL;
}

STDMETHODIMP CKQPropPageNode::GetNumberOfChildren(UINT* count)
{
    if (!count)
        return E_POINTER;
    *count = static_cast<UINT>(m_children.size());
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::RemoveChildren()
{
    // Emptying the member before the first release means code run by a child's destruction finds
    // no half-released entries.
    std::vector<IKQPropPageNode*> children;
    children.swap(m_children);
    for (IKQPropPageNode* child : children)
        child->Release();
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::RemoveChild(IKQPropPageNode* node)
{
    if (!node)
        return E_INVALIDARG;
    auto found = std::find(m_children.begin(), m_children.end(), node);
    if (found == m_children.end())
        return S_FALSE;
    m_children.erase(found);
    node->Release();
    return S_OK;
}

STDMETHODIMP CKQPropPageNode::RemoveChildAtIndex(UINT index)
{
    // This temporary reference keeps the node alive while RemoveChild gives up the list's.
    ComPtr<IKQPropPageNode> child;
    const HRESULT hr = GetChildNodeAtIndex(index, child.put());
    if (FAILED(hr))
        return hr;
    return RemoveChild(child.get());
}

STDMETHODIMP CKQPropPageNode::HasChildren()
{
    return m_children.empty() ? S_FALSE : S_OK;
}

// Looking one level down is enough, since any deeper node implies a child that has children.
STDMETHODIMP CKQPropPageNode::HasNestedChildren()
{
    for (IKQPropPageNode* child : m_children)
        if (child->HasChildren() == S_OK)
            return S_OK;
    return S_FALSE;
}

STDMETHODIMP CKQPropPageNode::HasChildWithMatchingCLSID(REFCLSID page)
{
    ComPtr<IKQPropPageNode> child;
    return GetChildWithMatchingCLSID(page, child.put()) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CKQPropPageNode::IsLarge()
{
    return m_lPageSize != 0 ? S_OK : S_FALSE;
}

// ---- Page lists --------------------------------------------------------------

CKQBaseSpecifyPropertyPages::CKQBaseSpecifyPropertyPages()
{
    m_xSpecify.m_pOwner = this;
    CKQPropPageNode::CreateInstance(&m_pSmallRoot);
    // The size has to be set before pages are added, because children take it over in AddChild.
    if (SUCCEEDED(CKQPropPageNode::CreateInstance(&m_pLargeRoot)))
        m_pLargeRoot->SetPageSize(1);
}

CKQBaseSpecifyPropertyPages::CKQBaseSpecifyPropertyPages(const CKQBaseSpecifyPropertyPages& source)
    : ISpecifyPropertyPages()
{
    m_xSpecify.m_pOwner = this;
    if (SUCCEEDED(CKQPropPageNode::CreateInstance(&m_pSmallRoot)) && source.m_pSmallRoot)
        m_pSmallRoot->Clone(source.m_pSmallRoot);
    if (SUCCEEDED(CKQPropPageNode::CreateInstance(&m_pLargeRoot))) {
        // Clone replaces this with the source root's size, so it lasts only when the source has no
        // large root.
        m_pLargeRoot->SetPageSize(1);
        if (source.m_pLargeRoot)
            m_pLargeRoot->Clone(source.m_pLargeRoot);
    }
}

CKQBaseSpecifyPropertyPages::~CKQBaseSpecifyPropertyPages()
{
    platform::SafeRelease(m_pSmallRoot);
    platform::SafeRelease(m_pLargeRoot);
}

STDMETHODIMP CKQBaseSpecifyPropertyPages::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_ISpecifyPropertyPages)
        *ppv = static_cast<ISpecifyPropertyPages*>(this);
    else if (riid == IID_IKQSpecifyPropertyPages)
        *ppv = SpecifyFace();
    else
        return E_NOINTERFACE;
    // Either pointer is counted on this object, because the second interface is a member and
    // shares its lifetime.
    AddRef();
    return S_OK;
}

STDMETHODIMP CKQBaseSpecifyPropertyPages::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // A flat array cannot express nesting, so such a tree is refused instead of flattened: pages A
    // and B list as two CLSIDs, but once B gains a child the call returns E_FAIL.
    if (!m_pSmallRoot || m_pSmallRoot->HasNestedChildren() == S_OK)
        return E_FAIL;
    return m_pSmallRoot->GetPages(pages);
}

HRESULT CKQBaseSpecifyPropertyPages::AddPage(REFCLSID page)
{
    if (!m_pSmallRoot)
        return E_FAIL;
    return m_pSmallRoot->AddChild(page, nullptr);
}

// Takes out the first page with that CLSID. AddPage does not look for duplicates, so a page added
// twice needs two removals.
HRESULT CKQBaseSpecifyPropertyPages::RemovePage(REFCLSID page)
{
    if (!m_pSmallRoot)
        return E_FAIL;
    ComPtr<IKQPropPageNode> node;
    if (m_pSmallRoot->GetChildWithMatchingCLSID(page, node.put()) != S_OK)
        return E_FAIL;
    return m_pSmallRoot->RemoveChild(node.get());
}

namespace {

HRESULT GiveRoot(IKQPropPageNode* root, IKQPropPageNode** out)
{
    if (!out)
        return E_POINTER;
    *out = root;
    if (!root)
        return E_FAIL;
    root->AddRef();
    return S_OK;
}

} // namespace

STDMETHODIMP CKQBaseSpecifyPropertyPages::XSpecify::GetLargePageTreeRoot(IKQPropPageNode** root)
{
    return GiveRoot(m_pOwner->m_pLargeRoot, root);
}

STDMETHODIMP CKQBaseSpecifyPropertyPages::XSpecify::GetSmallPageTreeRoot(IKQPropPageNode** root)
{
    return GiveRoot(m_pOwner->m_pSmallRoot, root);
}

STDMETHODIMP CKQBaseSpecifyPropertyPages::XSpecify::HasSmallPages()
{
    // E_FAIL marks a root that could not be created, as distinct from S_FALSE for an empty tree.
    return m_pOwner->m_pSmallRoot ? m_pOwner->m_pSmallRoot->HasChildren() : E_FAIL;
}

STDMETHODIMP CKQBaseSpecifyPropertyPages::XSpecify::HasLargePages()
{
    return m_pOwner->m_pLargeRoot ? m_pOwner->m_pLargeRoot->HasChildren() : E_FAIL;
}

STDMETHODIMP CKQNestedSpecifyPropertyPages::QueryInterface(REFIID riid, void** ppv)
{
    const HRESULT hr = CKQBaseSpecifyPropertyPages::QueryInterface(riid, ppv);
    // Only a missing interface goes on to the outer object. The base does not answer IUnknown, so
    // that identity comes from the outer object too.
    if (hr != E_NOINTERFACE)
        return hr;
    return m_outer.QueryInterface(riid, ppv);
}
