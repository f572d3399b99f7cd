// "TRASKEL-ChannelInfo", "TRASKEL-StreamInfo" and "TRAKSEL-Chunk": the
// framework faces of a chain's channels, their streams and the streams' chunks.
#include "component_base.h"

#include <traskel/conversions.h>

#include <tessel/module_entry.h>

namespace TRASKEL {

namespace {

// The model object behind a face that offers GetModelObject, or null.
template <class Model, class Face> Model* modelOf(Face* face)
{
    Model* model = nullptr;
    if (!face || FAILED(face->GetModelObject(&model)))
        return nullptr;
    return model;
}

// The attributes of a stream or chunk, handed out as an audio or video component.
template <class Model> HRESULT getAttributes(Model* model, IMobChainMediaAttributes** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!model)
        return E_FAIL;
    HJ::MobChainMediaAttributesIF* attributes = nullptr;
    HRESULT hr = model->GetAttributes(&attributes);
    if (FAILED(hr))
        return hr;
    if (!attributes)
        return E_FAIL;
    hr = HandOutAttributes(attributes, out);
    static_cast<HJ::UnknownIF*>(attributes)->Release();
    return hr;
}

// The model attributes behind an attributes component, given to a stream or chunk.
template <class Model> HRESULT setAttributes(Model* model, IMobChainMediaAttributes* attributes)
{
    HJ::MobChainMediaAttributesIF* attributesModel = modelOf<HJ::MobChainMediaAttributesIF>(attributes);
    if (!attributesModel || !model)
        return E_FAIL;
    return model->SetAttributes(attributesModel);
}

class CMobChainChannelInfo final : public CTraskelComponent, public IMobChainChannelInfo {
public:
    using CTraskelComponent::CTraskelComponent;
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IMobChainChannelInfo, IID_IMobChainChannelInfo)
    TRASKEL_MODEL_ACCESS(HJ::MobChainChannelInfoIF, m_model)

    HRESULT SetEditRate(double rate) override
    {
        if (!m_model)
            return E_FAIL;
        const HJ::Rational r = RateToRational(rate);
        return m_model->SetEditRate(r.numerator, r.denominator);
    }
    HRESULT GetEditRate(double* out) override
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        if (!m_model)
            return E_FAIL;
        const HJ::Rational r = m_model->GetEditRate();
        if (r.denominator == 0)
            return E_UNEXPECTED;
        *out = RationalToRate(r.numerator, r.denominator);
        return S_OK;
    }
    HRESULT HasAlpha(BOOL* out) override
    {
        return ReadValue(out, m_model.get(), [](auto* m) { return m->HasAlpha() ? 1 : 0; });
    }
    HRESULT GetStreamCount(LONG* out) override
    {
        return ReadValue(out, m_model.get(), [](auto* m) { return m->GetStreamCount(); });
    }
    HRESULT GetStream(LONG index, IMobChainStreamInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainStreamInfoIF* stream = m_model ? m_model->GetStreamAt(index) : nullptr;
        return stream ? HandOutStream(stream, out) : E_FAIL;
    }
    HRESULT AddStream(IMobChainStreamInfo* stream) override
    {
        HJ::MobChainStreamInfoIF* model = modelOf<HJ::MobChainStreamInfoIF>(stream);
        if (!model || !m_model)
            return E_FAIL;
        return m_model->AddStream(model);
    }
    HRESULT AddFileRecord(const BYTE* record) override
    {
        if (!record)
            return E_INVALIDARG;
        if (!m_model)
            return E_FAIL;
        return FAILED(m_model->AddChunk(record)) ? E_FAIL : S_OK;
    }
    HRESULT AddFileRecordAt(const BYTE* record, LONG position, IMobChainChunk** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!record)
            return E_INVALIDARG;
        if (!m_model)
            return E_FAIL;
        HJ::MobChainChunkIF* chunk = nullptr;
        HRESULT hr = m_model->AddChunk(record, position, &chunk);
        if (FAILED(hr) || !chunk)
            return E_FAIL;
        hr = HandOutChunk(chunk, out);
        chunk->Release();
        return FAILED(hr) ? E_FAIL : S_OK;
    }
    // The two values are the low and high words of an essence position: the
    // identifier is that of the source whose segment starts there.
    HRESULT FindReferencedMobID(LONG low, LONG high, GUID* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_model)
            return E_FAIL;
        const auto position = static_cast<LONGLONG>(static_cast<ULONGLONG>(static_cast<ULONG>(high)) << 32 |
                                                    static_cast<ULONG>(low));
        HJ::MobChainSegmentSource* source = nullptr;
        const HJ::MobID* id = m_model->FindSegment(position, &source) ? HJ::GetSegmentSourceID(source) : nullptr;
        if (!id)
            return E_FAIL;
        *out = *id;
        return S_OK;
    }

private:
    ModelRef<HJ::MobChainChannelInfoIF> m_model;
};

class CMobChainStreamInfo final : public CTraskelComponent, public IMobChainStreamInfo {
public:
    using CTraskelComponent::CTraskelComponent;
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IMobChainStreamInfo, IID_IMobChainStreamInfo)
    TRASKEL_MODEL_ACCESS(HJ::MobChainStreamInfoIF, m_model)

    HRESULT SetMediaKind(LONG kind) override
    {
        if (kind != 0 && kind != 1)
            return E_UNEXPECTED;
        if (!m_model)
            return E_FAIL;
        // The interface counts audio as 0, the model as 1.
        m_model->SetKind(kind == 0 ? 1 : 0);
        return S_OK;
    }
    HRESULT SetIndex(LONG index) override { return m_model ? m_model->SetStreamID(index) : E_FAIL; }
    HRESULT GetIndex(LONG* out) override
    {
        return ReadValue(
            out, m_model.get(), [](auto* m) { return m->GetStreamID(); }, E_INVALIDARG);
    }
    HRESULT GetLength(LONGLONG* out) override
    {
        return ReadValue(
            out, m_model.get(), [](auto* m) { return m->GetTotalLength(); }, E_INVALIDARG);
    }
    HRESULT SetLength(LONGLONG length) override
    {
        if (!m_model)
            return E_FAIL;
        const LONG chunks = m_model->GetChunkCount();
        if (chunks == 0)
            return E_FAIL;
        if (chunks > 1)
            return E_NOTIMPL;
        return m_model->SetFileLength(length);
    }
    HRESULT GetMediaAttributes(IMobChainMediaAttributes** out) override { return getAttributes(m_model.get(), out); }
    HRESULT SetMediaAttributes(IMobChainMediaAttributes* attributes) override
    {
        return setAttributes(m_model.get(), attributes);
    }
    HRESULT GetChunkCount(LONG* out) override
    {
        return ReadValue(out, m_model.get(), [](auto* m) { return m->GetChunkCount(); });
    }
    HRESULT GetChunk(LONG index, IMobChainChunk** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChunkIF* chunk = m_model ? m_model->GetChunkAt(index) : nullptr;
        return chunk ? HandOutChunk(chunk, out) : E_FAIL;
    }
    HRESULT Reserved(LONG a, LONG b) override { return m_model ? m_model->Reserved2(a, b, 0) : E_FAIL; }

private:
    ModelRef<HJ::MobChainStreamInfoIF> m_model;
};

class CMobChainChunk final : public CTraskelComponent, public IMobChainChunk {
public:
    using CTraskelComponent::CTraskelComponent;
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IMobChainChunk, IID_IMobChainChunk)
    TRASKEL_MODEL_ACCESS(HJ::MobChainChunkIF, m_model)

    HRESULT Init(GUID mobID, LONGLONG start, LONGLONG length) override
    {
        return m_model ? m_model->Initialize(HJ::MobID(mobID), start, length) : E_FAIL;
    }
    HRESULT GetOffset(LONGLONG* out) override
    {
        return ReadValue(
            out, m_model.get(), [](auto* m) { return m->GetFileLength(); }, E_INVALIDARG);
    }
    HRESULT SetOffset(LONGLONG offset) override { return m_model ? m_model->SetFileLength(offset) : E_FAIL; }
    HRESULT SetFileName(const wchar_t* path) override { return m_model ? m_model->SetPath(path) : E_FAIL; }
    HRESULT GetMediaAttributes(IMobChainMediaAttributes** out) override { return getAttributes(m_model.get(), out); }
    HRESULT SetMediaAttributes(IMobChainMediaAttributes* attributes) override
    {
        return setAttributes(m_model.get(), attributes);
    }
    HRESULT GetMobID(GUID* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_model || !m_model->GetMobID())
            return E_FAIL;
        *out = static_cast<GUID>(*m_model->GetMobID());
        return S_OK;
    }
    HRESULT SetMobID(GUID id) override { return m_model ? m_model->SetMobID(HJ::MobID(id)) : E_FAIL; }
    HRESULT GetLength(LONGLONG* out) override
    {
        return ReadValue(
            out, m_model.get(), [](auto* m) { return m->GetLength(); }, E_INVALIDARG);
    }
    HRESULT GetFlagK(BOOL* out) override
    {
        return ReadValue(
            out, m_model.get(), [](auto* m) { return m->GetAuxiliaryFlag() ? 1 : 0; }, E_INVALIDARG);
    }

private:
    ModelRef<HJ::MobChainChunkIF> m_model;
};

} // namespace

TRASKEL_COMPONENT_CREATOR(CreateChannelInfo, CMobChainChannelInfo)
TRASKEL_COMPONENT_CREATOR(CreateStreamInfo, CMobChainStreamInfo)
TRASKEL_COMPONENT_CREATOR(CreateChunk, CMobChainChunk)

HRESULT HandOutStream(HJ::MobChainStreamInfoIF* model, IMobChainStreamInfo** out)
{
    return HandOut(CID_StreamInfo, IID_IMobChainStreamInfo, model, out);
}
HRESULT HandOutChunk(HJ::MobChainChunkIF* model, IMobChainChunk** out)
{
    return HandOut(CID_Chunk, IID_IMobChainChunk, model, out);
}
HRESULT HandOutChannel(HJ::MobChainChannelInfoIF* model, IMobChainChannelInfo** out)
{
    return HandOut(CID_ChannelInfo, IID_IMobChainChannelInfo, model, out);
}

} // namespace TRASKEL
