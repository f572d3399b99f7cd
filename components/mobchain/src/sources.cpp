// "TRASKEL-Source", "TRASKEL-TapeSource", "TRASKEL-FilmSource" and
// "TRASKEL-DISource": the framework faces of a chain's physical sources.
#include "component_base.h"

#include <string>

namespace TRASKEL {

namespace {

class CMobChainSource : public CTraskelComponent, public IMobChainSource {
public:
    using CTraskelComponent::CTraskelComponent;
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IMobChainSource, IID_IMobChainSource)
    HRESULT SetModelObject(HJ::MobChainSourceIF* model) override
    {
        if (!model)
            return E_FAIL;
        m_source.reset(model);
        return S_OK;
    }

protected:
    ModelRef<HJ::MobChainSourceIF> m_source;
};

// A source with a specific model face; both faces' slot 3 store the specific
// model object and its plain source face.
template <class Face, class Model> class CSpecificSource : public CMobChainSource, public Face {
public:
    CSpecificSource(IZMBUnknown* outer, const _zmbUID& faceId, const GUID& modelId)
        : CMobChainSource(outer), m_faceId(faceId), m_modelId(modelId)
    {
    }
    TRASKEL_DELEGATE_UNKNOWN
    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        if (out && iid == m_faceId)
            return Give(static_cast<Face*>(this), out);
        return CMobChainSource::InternalQueryInterface(iid, out);
    }
    HRESULT SetModelObject(Model* model) override
    {
        if (!model)
            return E_FAIL;
        auto* plain = QueryModel<HJ::MobChainSourceIF>(model, HJ::IID_MobChainSourceIF);
        if (!plain)
            return E_FAIL;
        m_specific.reset(model);
        m_source.attach(plain);
        return S_OK;
    }
    HRESULT SetModelObject(HJ::MobChainSourceIF* model) override
    {
        auto* specific = QueryModel<Model>(model, m_modelId);
        if (!specific)
            return E_FAIL;
        HRESULT hr = SetModelObject(specific);
        static_cast<HJ::UnknownIF*>(specific)->Release();
        return hr;
    }

protected:
    ModelRef<Model> m_specific;

private:
    _zmbUID m_faceId;
    GUID m_modelId;
};

class CMobChainTapeSource final : public CSpecificSource<IMobChainTapeSource, HJ::MobChainTapeSourceIF> {
public:
    explicit CMobChainTapeSource(IZMBUnknown* outer)
        : CSpecificSource(outer, IID_IMobChainTapeSource, HJ::IID_MobChainTapeSourceIF)
    {
    }
    HRESULT GetTapeName(LONG len, wchar_t* buffer) override
    {
        // A length below 1 leaves no room even for the terminator.
        if (!buffer || len < 1)
            return E_INVALIDARG;
        std::wstring name;
        if (!m_specific || FAILED(m_specific->GetTapeName(&name)))
            return E_FAIL;
        for (LONG i = 0; i < len; ++i)
            buffer[i] = static_cast<std::size_t>(i) < name.size() ? name[static_cast<std::size_t>(i)] : L'\0';
        buffer[len - 1] = L'\0';
        return S_OK;
    }
};

class CMobChainFilmSource final : public CSpecificSource<IMobChainFilmSource, HJ::MobChainFilmSourceIF> {
public:
    explicit CMobChainFilmSource(IZMBUnknown* outer)
        : CSpecificSource(outer, IID_IMobChainFilmSource, HJ::IID_MobChainFilmSourceIF)
    {
    }
};

class CMobChainDISource final : public CSpecificSource<IMobChainDISource, HJ::MobChainDISourceIF> {
public:
    explicit CMobChainDISource(IZMBUnknown* outer)
        : CSpecificSource(outer, IID_IMobChainDISource, HJ::IID_MobChainDISourceIF)
    {
    }
};

} // namespace

TRASKEL_COMPONENT_CREATOR(CreateSource, CMobChainSource)
TRASKEL_COMPONENT_CREATOR(CreateTapeSource, CMobChainTapeSource)
TRASKEL_COMPONENT_CREATOR(CreateFilmSource, CMobChainFilmSource)
TRASKEL_COMPONENT_CREATOR(CreateDISource, CMobChainDISource)

} // namespace TRASKEL
