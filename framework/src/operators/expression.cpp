// Expression nodes.
#include <pendra/expression.h>

#include <cwchar>
#include <new>

CKQExpression::CKQExpression() = default;

CKQExpression::~CKQExpression()
{
    Term();
}

HRESULT CKQExpression::CreateInstance(IUnknown* node, const tagKQExprType& type, CKQExpression** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* expression = new (std::nothrow) CKQExpression;
    if (!expression)
        return E_OUTOFMEMORY;
    const HRESULT hr = expression->Init(node, type);
    if (FAILED(hr)) {
        delete expression;
        return hr;
    }
    expression->AddRef();
    *out = expression;
    return S_OK;
}

HRESULT CKQExpression::Init(IUnknown* node, const tagKQExprType& type)
{
    if (node)
        node->AddRef();
    if (m_node)
        m_node->Release();
    m_node = node;
    m_type = type;
    switch (type.ulKind) {
    case KQEXPRTYPE_KIND_PATH:
        // The record points at the expression's own copy of the text.
        m_value = static_cast<const wchar_t*>(type.pValue);
        m_type.pValue = const_cast<wchar_t*>(static_cast<const wchar_t*>(m_value));
        break;
    case KQEXPRTYPE_KIND_INTERFACE:
    case KQEXPRTYPE_KIND_INTERFACE2:
        if (m_type.pValue)
            static_cast<IUnknown*>(m_type.pValue)->AddRef();
        break;
    default: break;
    }
    return S_OK;
}

void CKQExpression::Term()
{
    for (IKQExpression* sub : m_subs)
        if (sub)
            sub->Release();
    m_subs.clear();
    if (KQExprTypeHoldsInterface(m_type) && m_type.pValue)
        static_cast<IUnknown*>(m_type.pValue)->Release();
    m_type = tagKQExprType{};
    if (m_cache) {
        m_cache->Release();
        m_cache = nullptr;
    }
    if (m_node) {
        m_node->Release();
        m_node = nullptr;
    }
}

STDMETHODIMP CKQExpression::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown || riid == IID_IKQExpression)
        *ppv = static_cast<IKQExpression*>(this);
    else if (riid == IID_IKQMasterClipFactory)
        *ppv = static_cast<IKQClone*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

STDMETHODIMP_(ULONG) CKQExpression::AddRef()
{
    if (m_node)
        m_node->AddRef();
    return ULONG(++m_refs);
}

STDMETHODIMP_(ULONG) CKQExpression::Release()
{
    if (m_node)
        m_node->Release();
    const LONG left = --m_refs;
    if (left == 0)
        delete this;
    return ULONG(left);
}

STDMETHODIMP CKQExpression::GetNode(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = m_node;
    if (!m_node)
        return S_FALSE;
    m_node->AddRef();
    return S_OK;
}

STDMETHODIMP CKQExpression::GetCache(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = m_cache;
    if (!m_cache)
        return S_FALSE;
    m_cache->AddRef();
    return S_OK;
}

STDMETHODIMP CKQExpression::SetCache(IUnknown* cache)
{
    if (cache)
        cache->AddRef();
    if (m_cache)
        m_cache->Release();
    m_cache = cache;
    return S_OK;
}

STDMETHODIMP CKQExpression::GetType(tagKQExprType** out)
{
    if (!out)
        return E_POINTER;
    *out = &m_type;
    return S_OK;
}

STDMETHODIMP CKQExpression::GetNum(ULONG* count)
{
    if (!count)
        return E_POINTER;
    *count = ULONG(m_subs.size());
    return S_OK;
}

STDMETHODIMP CKQExpression::Add(IUnknown* sub)
{
    if (!sub)
        return E_POINTER;
    if (m_subs.size() >= 0x7FFFFFFF)
        return E_FAIL;
    IKQExpression* expression = nullptr;
    const HRESULT hr = sub->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
    if (SUCCEEDED(hr))
        m_subs.push_back(expression);
    return hr;
}

STDMETHODIMP CKQExpression::GetAt(ULONG index, IKQExpression** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (index >= m_subs.size())
        return E_INVALIDARG;
    if (!m_subs[index])
        return E_FAIL;
    *out = m_subs[index];
    (*out)->AddRef();
    return S_OK;
}

STDMETHODIMP CKQExpression::ReplaceAt(ULONG index, IUnknown* sub)
{
    if (!sub)
        return E_POINTER;
    if (index >= m_subs.size())
        return E_FAIL;
    IKQExpression* expression = nullptr;
    const HRESULT hr = sub->QueryInterface(IID_IKQExpression, reinterpret_cast<void**>(&expression));
    if (FAILED(hr))
        return hr;
    IKQExpression* previous = m_subs[index];
    m_subs[index] = expression;
    if (previous)
        previous->Release();
    return hr;
}

STDMETHODIMP CKQExpression::MakeSource()
{
    while (!m_subs.empty()) {
        IKQExpression* last = m_subs.back();
        m_subs.pop_back();
        if (last)
            last->Release();
    }
    m_type.ulClass = 0;
    m_type.ulFlags |= KQEXPR_FLAG_SOURCE;
    m_type.idType = KQEXPR_Source;
    return S_OK;
}

STDMETHODIMP CKQExpression::CreateContent(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQExpression* copy = nullptr;
    if (FAILED(CreateInstance(m_node, m_type, &copy)) || !copy)
        return E_POINTER;
    copy->SetCache(m_cache);
    for (IKQExpression* sub : m_subs)
        if (sub)
            copy->Add(sub);
    const HRESULT hr = copy->QueryInterface(riid, out);
    copy->Release();
    return hr;
}
