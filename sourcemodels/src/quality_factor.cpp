// The quality factor object: an identifier and an aggregated custom property set.
#include <ovt/quality_factor.h>

#include <ovt/custom_properties.h>

#include "stream_version.h"

#include <corbel/stream_helper.h>

#include <platform/guid.h>

#include <new>

namespace {

// Joins an identifier and an aggregated custom property set into one COM object. Init must succeed
// before use, since loading and saving pass on to the set's stream interface. A saved record is
// the version, the identifier and then the set's own data, and Load reads in the same order.
// Interface queries are answered by this object's own faces first, then by the set.
constexpr USHORT kFactorVersion = 1;
// Two version bytes plus 16 identifier bytes, as Save writes them ahead of the set's data.
constexpr ULONG kHeaderBytes = 18;

class COvtQualityFactor final : public CCfxAggObject {
public:
    explicit COvtQualityFactor(IUnknown* outer) : CCfxAggObject(outer), m_persist(this, this), m_factor(this, this) {}
    ~COvtQualityFactor() override
    {
        // The set's inner unknown is the one reference owned here; m_innerPersist holds none and
        // must not be released.
        if (m_inner)
            m_inner->Release();
    }

    // A new factor starts with a fresh identifier, which a successful Load replaces.
    HRESULT Init()
    {
        HRESULT hr = CoCreateGuid(&m_id);
        // Aggregation requires asking for IUnknown, which yields the set's inner unknown, the one
        // that does not delegate to the outer object.
        if (SUCCEEDED(hr))
            hr = OvtCreateCustomProperties(GetControllingUnknown(), IID_IUnknown, reinterpret_cast<void**>(&m_inner));
        if (FAILED(hr))
            return hr;
        // The query's reference lands on this object, the controlling unknown:
        // it is given back at once, and the pointer kept without one.
        ++m_refCount;
        hr = m_inner->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&m_innerPersist));
        if (SUCCEEDED(hr))
            GetControllingUnknown()->Release();
        // The raised count kept the Release above from reaching zero and destroying the object
        // while it is being built. It is lowered directly, because a Release here could do just
        // that.
        --m_refCount;
        return hr;
    }

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            if (!ppv)
                return E_FAIL;
            return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
        }
        // Answered before the set is asked, because the set's own IPersistStream would leave out
        // the version and the identifier.
        if (riid == IID_IPersist || riid == IID_IPersistStream)
            return CfxHandOutFace(m_persist, ppv);
        if (riid == IID_IOvtQualityFactor)
            return CfxHandOutFace(m_factor, ppv);
        if (m_inner && m_inner->QueryInterface(riid, ppv) == S_OK)
            return S_OK;
        return CCfxAggObject::NonDelegatingQueryInterface(riid, ppv);
    }

    HRESULT GetID(GUID* id) const
    {
        if (!id)
            return E_INVALIDARG;
        *id = m_id;
        return S_OK;
    }

    HRESULT Load(IStream* stream)
    {
        if (!stream)
            return E_INVALIDARG;
        CKQStreamHelper in(stream);
        if (FAILED(OvtReadStreamVersion(in, kFactorVersion, L"OVT: CQFIPersistStream::Load")))
            return E_FAIL;
        BYTE id[16];
        ULONG read = 0;
        // A stream that ends early can report success with fewer bytes, so the count is tested
        // too.
        if (FAILED(in.Read(id, 16, &read)) || read != 16)
            return E_FAIL;
        // The identifier is taken only with the properties, so a damaged
        // record leaves the factor as it was.
        const HRESULT hr = m_innerPersist->Load(stream);
        if (SUCCEEDED(hr))
            m_id = platform::GuidFromBytes(id);
        return hr;
    }

    HRESULT Save(IStream* stream, BOOL clearDirty)
    {
        if (!stream)
            return E_INVALIDARG;
        CKQStreamHelper out(stream);
        out.PutUInt16(kFactorVersion);
        BYTE id[16];
        platform::GuidToBytes(m_id, id);
        out.Write(id, 16);
        // The status is asked once, after both writes and before the set adds its data.
        if (FAILED(out.GetStatus()))
            return E_FAIL;
        return m_innerPersist->Save(stream, clearDirty);
    }

    HRESULT GetSizeMax(ULARGE_INTEGER* size)
    {
        if (!size)
            return E_INVALIDARG;
        HRESULT hr = m_innerPersist->GetSizeMax(size);
        // A set that needs at most 100 bytes makes 118 for the whole record.
        if (SUCCEEDED(hr))
            size->QuadPart += kHeaderBytes;
        return hr;
    }

private:
    class CQFIPersistStream final : public CCfxFace<IPersistStream, COvtQualityFactor> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetClassID(CLSID* id) override
        {
            if (!id)
                return E_INVALIDARG;
            *id = CLSID_OvtQualityFactor;
            return S_OK;
        }
        // The identifier changes only in Init and Load, so the set's flag answers for the whole
        // object.
        STDMETHODIMP IsDirty() override { return m_impl->m_innerPersist->IsDirty(); }
        STDMETHODIMP Load(IStream* stream) override { return m_impl->Load(stream); }
        STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override { return m_impl->Save(stream, clearDirty); }
        STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override { return m_impl->GetSizeMax(size); }
    };
    class CIOvtQualityFactor final : public CCfxFace<IOvtQualityFactor, COvtQualityFactor> {
    public:
        using CCfxFace::CCfxFace;
        STDMETHODIMP GetID(GUID* id) override { return m_impl->GetID(id); }
    };

    IUnknown* m_inner = nullptr;
    IPersistStream* m_innerPersist = nullptr; // no reference: it is this object's own
    GUID m_id{};
    CQFIPersistStream m_persist;
    CIOvtQualityFactor m_factor;
};

} // namespace

CCfxObject* OvtNewQualityFactor(IUnknown* outer)
{
    auto* factor = new (std::nothrow) COvtQualityFactor(outer);
    // Deleted directly, as no reference has been handed out yet; the destructor releases the set
    // if it was made.
    if (factor && FAILED(factor->Init())) {
        delete factor;
        return nullptr;
    }
    return factor;
}
