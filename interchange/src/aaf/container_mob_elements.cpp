/*
 * Puts a tree of element objects over the open AAF file and finds bins and mobs in it. The root is
 * a project element if the file has a project, else a file element, and LiveRoot binds it on first
 * use. FindBinElement turns a kind and an index into an element below the root, and MobBase falls
 * back to the root of a plain file. Identifiers that name a mob are looked up in a cache of
 * counted references for one bin at a time, which ReleaseElements gives back.
 */
#include "tessel/aaf/container.h"

#include "tessel/aaf/elements.h"
#include "tessel/aaf/find_project.h"

#include "aaf/aaf_query.h"

#include <cstring>

namespace KA {

namespace {

// A mob identifier that names a mob: its material (the GUID form) is not all zero.
bool NamesAMob(const tagHJUMID& umid)
{
    // Only the material part is compared, so an identifier with other fields set but no material
    // still names no mob.
    static const GUID none{};
    return std::memcmp(&umid.material, &none, sizeof none) != 0;
}

std::array<BYTE, 32> MobElementKey(const tagHJUMID& umid)
{
    std::array<BYTE, 32> key{};
    // The key is the identifier's first 32 bytes as they lie in memory, so two identifiers match
    // only if all of these agree.
    std::memcpy(key.data(), &umid, key.size());
    return key;
}

// Whether `element` is held and answers the liveness test with an object.
bool IsLiveElement(HJ::ElementIF* element)
{
    if (!element)
        return false;
    void* identity = nullptr;
    // Only a query that succeeds with a null object rules the element out; one that refuses the
    // query still counts as live.
    if (SUCCEEDED(element->QueryInterface(HJ::IID_UnknownIF, &identity))) {
        if (!identity)
            return false;
        static_cast<HJ::UnknownIF*>(identity)->Release();
    }
    return true;
}

// The mob identifier of a mob element's mob.
HRESULT MobElementID(HJ::ElementIF* element, HJ::MobID* out)
{
    HJ::MobElementIF* mobElement = nullptr;
    HRESULT hr = element->QueryInterface(HJ::IID_MobElementIF, reinterpret_cast<void**>(&mobElement));
    if (FAILED(hr))
        return hr;
    HJ::MobIF* mob = nullptr;
    hr = mobElement->GetMob(&mob);
    mobElement->Release();
    if (FAILED(hr))
        return hr;
    hr = mob->GetMobID(out);
    mob->Release();
    return hr;
}

} // namespace

// Creates the root element and initializes it with the file and this container. A file in which
// FindProject succeeds gets a project element, any other a file element, and this choice decides
// which kinds FindBinElement and MobBase accept later.
HRESULT Container::BindRootElement()
{
    if (!m_file)
        return E_UNEXPECTED;
    platform::ComPtr<IUnknown> file;
    HRESULT hr = m_file->QueryInterface(IID_IUnknown, file.put_void());
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IUnknown> project;
    HJ::ElementIF* made = nullptr;
    if (SUCCEEDED(FindProject(file.get(), project.put()))) {
        HJ::ProjectElementIF* element = nullptr;
        if (FAILED(hr = CProjectElement::CreateInstance(HJ::IID_ProjectElementIF, reinterpret_cast<void**>(&element))))
            return hr;
        made = element;
        hr = element->Initialize(file.get(), project.get(), nullptr, this);
    } else {
        HJ::FileElementIF* element = nullptr;
        if (FAILED(hr = CFileElement::CreateInstance(HJ::IID_FileElementIF, reinterpret_cast<void**>(&element))))
            return hr;
        made = element;
        hr = element->Initialize(file.get(), nullptr, this);
    }
    // The root is kept only after a successful Initialize. It holds its own reference, so the
    // release below drops just the one from creation; after a failure that release lets the
    // element go.
    if (SUCCEEDED(hr))
        m_rootElement = made;
    made->Release();
    if (FAILED(hr))
        return hr;
    return IsLiveElement(m_rootElement.get()) ? S_OK : E_FAIL;
}

// The root is bound when first asked for: the definitions a project needs may be
// registered in the file's dictionary after it was opened.
HRESULT Container::LiveRoot()
{
    // A failed binding leaves the root empty, so the next call tries again. A container that is
    // not open and has no root ends in E_POINTER.
    if (!m_rootElement && m_isOpen) {
        const HRESULT hr = BindRootElement();
        if (FAILED(hr))
            return hr;
    }
    return IsLiveElement(m_rootElement.get()) ? S_OK : E_POINTER;
}

void Container::ReleaseElements()
{
    // Gives back the reference that AddMobElement took for each entry; clearing the map of plain
    // pointers would not.
    for (auto& [key, element] : m_mobElements)
        element->Release();
    m_mobElements.clear();
    // An emptied cache is built again: it must not answer from a file it no longer holds.
    m_mobElementCacheBuilt = false;
    m_rootElement = nullptr;
}

// An identifier that names a mob goes through the cache. A blank one asks for the bin itself, or
// for the root if there is no bin, and needs no cache.
HRESULT Container::GetMobElement(LONG binKind, LONG binIndex, const tagHJUMID& umid, HJ::ElementIF** out)
{
    if (NamesAMob(umid))
        return LookupMobElement(binKind, binIndex, umid, out);
    return FindMobElement(binKind, binIndex, umid, out);
}

// Kind 0 means the project and needs a project root; a negative kind means no base; a positive one
// is not supported. A negative index asks for the base itself, so a negative kind and index
// together give S_OK with a null *out. Otherwise the index counts the base's children from 0.
HRESULT Container::FindBinElement(LONG kind, LONG index, HJ::ElementIF** out)
{
    HRESULT hr = LiveRoot();
    if (FAILED(hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (kind > 0)
        return E_NOTIMPL;
    HJ::IFPtr<HJ::ElementIF> base;
    if (kind == 0) {
        void* project = nullptr;
        // The query only tests that the root is a project element, so its reference is released at
        // once.
        if (FAILED(hr = m_rootElement->QueryInterface(HJ::IID_ProjectElementIF, &project)))
            return hr;
        static_cast<HJ::ProjectElementIF*>(project)->Release();
        base = m_rootElement;
    }
    if (index < 0) {
        if (base) {
            *out = base.get();
            base->AddRef();
        }
        return S_OK;
    }
    // A negative kind with an index from 0 up ends here, as there is no base whose children could
    // be counted.
    if (!IsLiveElement(base.get()))
        return E_NOTIMPL;
    HJ::EnumElementsIF* children = nullptr;
    if (FAILED(hr = base->EnumChildren(&children)))
        return hr;
    HJ::ElementIF* last = nullptr;
    // The enumerator is stepped from the start: index 2 takes three calls to Next, and the two
    // children passed over are released.
    for (LONG i = 0; i <= index; ++i) {
        if (last)
            last->Release();
        last = nullptr;
        if (FAILED(hr = children->Next(1, &last, nullptr))) {
            last = nullptr;
            break;
        }
    }
    children->Release();
    if (FAILED(hr))
        return hr;
    *out = last;
    return hr;
}

HRESULT Container::MobBase(LONG kind, LONG index, HJ::IFPtr<HJ::ElementIF>& out)
{
    HJ::ElementIF* found = nullptr;
    HRESULT hr = FindBinElement(kind, index, &found);
    out = found;
    if (found)
        found->Release();
    if (FAILED(hr))
        return hr;
    if (IsLiveElement(out.get()))
        return S_OK;
    void* fileElement = nullptr;
    // Without a bin the root itself serves as the base, but only if it is a file element. In a
    // project the failed query is returned, so mobs there are reached through a bin.
    if (FAILED(hr = m_rootElement->QueryInterface(HJ::IID_FileElementIF, &fileElement)))
        return hr;
    static_cast<HJ::FileElementIF*>(fileElement)->Release();
    out = m_rootElement;
    return S_OK;
}

HRESULT Container::BuildMobElementCache(LONG kind, LONG index)
{
    HJ::IFPtr<HJ::ElementIF> base;
    HRESULT hr = MobBase(kind, index, base);
    if (FAILED(hr))
        return hr;
    HJ::EnumElementsIF* children = nullptr;
    if (FAILED(hr = base->EnumChildren(&children)))
        return hr;
    if (!children)
        return E_UNEXPECTED;
    for (;;) {
        HJ::ElementIF* child = nullptr;
        if (FAILED(children->Next(1, &child, nullptr)) || !child)
            break;
        HJ::MobID id;
        hr = MobElementID(child, &id);
        // A child whose mob identifier cannot be had, or is blank, fails the whole build.
        if (SUCCEEDED(hr))
            hr = AddMobElement(static_cast<tagHJUMID>(id), child);
        child->Release();
        if (FAILED(hr)) {
            children->Release();
            return hr;
        }
    }
    children->Release();
    // Set last, so a build that broke off is run again by the next lookup. Entries left from it
    // are replaced by AddMobElement.
    m_mobElementCacheBuilt = true;
    m_mobElementCacheBin = {kind, index};
    return S_OK;
}

HRESULT Container::AddMobElement(const tagHJUMID& umid, HJ::ElementIF* element)
{
    if (!element)
        return E_POINTER;
    if (!NamesAMob(umid))
        return E_FAIL;
    // The new reference is taken before an old entry is released, so adding the same element twice
    // cannot destroy it in between.
    element->AddRef();
    auto [at, added] = m_mobElements.try_emplace(MobElementKey(umid), element);
    // For a repeated identifier the later element wins.
    if (!added) {
        at->second->Release();
        at->second = element;
    }
    return S_OK;
}

HRESULT Container::LookupMobElement(LONG kind, LONG index, const tagHJUMID& umid, HJ::ElementIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The cache holds one bin's mobs: a lookup in another bin builds it again for that bin.
    if (m_mobElementCacheBuilt && m_mobElementCacheBin != std::make_pair(kind, index)) {
        for (auto& [key, element] : m_mobElements)
            element->Release();
        m_mobElements.clear();
        m_mobElementCacheBuilt = false;
    }
    if (!m_mobElementCacheBuilt) {
        const HRESULT hr = BuildMobElementCache(kind, index);
        if (FAILED(hr))
            return hr;
    }
    // Comes after the build, so a blank identifier fails here but leaves a filled cache behind.
    if (!NamesAMob(umid))
        return E_FAIL;
    const auto found = m_mobElements.find(MobElementKey(umid));
    if (found == m_mobElements.end())
        return E_FAIL;
    *out = found->second;
    // The caller gets a reference of its own, and the cache keeps the one it has.
    found->second->AddRef();
    return S_OK;
}

// Walks the children directly and leaves the cache alone. A blank identifier is answered with the
// bin or the root.
HRESULT Container::FindMobElement(LONG kind, LONG index, const tagHJUMID& umid, HJ::ElementIF** out)
{
    HRESULT hr = LiveRoot();
    if (FAILED(hr))
        return hr;
    if (!out)
        return E_POINTER;
    *out = nullptr;
    HJ::ElementIF* bin = nullptr;
    hr = FindBinElement(kind, index, &bin);
    HJ::IFPtr<HJ::ElementIF> binHeld(bin);
    if (bin)
        bin->Release();
    if (FAILED(hr))
        return hr;
    if (NamesAMob(umid)) {
        HJ::IFPtr<HJ::ElementIF> base;
        if (FAILED(hr = MobBase(kind, index, base)))
            return hr;
        HJ::EnumElementsIF* children = nullptr;
        if (FAILED(hr = base->EnumChildren(&children)))
            return hr;
        for (;;) {
            HJ::ElementIF* child = nullptr;
            if (FAILED(hr = children->Next(1, &child, nullptr)))
                break;
            HJ::MobID id;
            // On a match the reference from Next passes to the caller; children that do not match
            // are released. A child without a readable identifier is passed over here, whereas it
            // fails the cache build.
            if (SUCCEEDED(MobElementID(child, &id)) && id == HJ::MobID(umid)) {
                *out = child;
                break;
            }
            child->Release();
        }
        children->Release();
        return hr;
    }
    // With a negative kind and index there is no bin, so the root is the answer.
    HJ::ElementIF* answer = IsLiveElement(binHeld.get()) ? binHeld.get() : m_rootElement.get();
    *out = answer;
    answer->AddRef();
    return S_OK;
}

} // namespace KA
