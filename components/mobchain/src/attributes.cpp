// "TRASKEL-MediaAttributes", "TRASKEL-VideoAttributes" and
// "TRASKEL-AudioAttributes": the framework faces of the essence descriptions
// of streams and chunks.
#include "component_base.h"

#include <traskel/conversions.h>

#include <kestral/codec_mgr_wrapper.h>

#include <tessel/module_entry.h>

#include <cstring>

namespace TRASKEL {

namespace {

// Wraps media, audio and video attribute models in component faces, translating values between the
// framework's form and the model's. The media base holds the media model, and a template adds one
// specific face whose model must also yield that media model. A component starts without a model,
// and its value calls fail until Create or SetModelObject has attached one. Some video answers
// build on others: interlace comes from signal standard and field dominance, and field order comes
// from interlace. HandOutAttributes goes the other way and turns a model object into a component
// that carries it.
class CMobChainMediaAttributes : public CTraskelComponent, public IMobChainMediaAttributes {
public:
    using CTraskelComponent::CTraskelComponent;
    TRASKEL_DELEGATE_UNKNOWN
    TRASKEL_ANSWER_FACE(IMobChainMediaAttributes, IID_IMobChainMediaAttributes)
    TRASKEL_MODEL_ACCESS(HJ::MobChainMediaAttributesIF, m_media)

    HRESULT SetMediaValue64(LONGLONG value) override { return m_media ? m_media->SetLength(value) : E_FAIL; }
    HRESULT GetMediaValue64(LONGLONG* out) override
    {
        return ReadValue(
            out, m_media.get(), [](auto* m) { return m->GetLength(); }, E_INVALIDARG);
    }
    HRESULT GetMediaID32(BYTE* out) override
    {
        // A null pointer gives E_INVALIDARG here, while the value getters of the audio and video
        // classes return E_POINTER for it.
        if (!out)
            return E_INVALIDARG;
        if (!m_media)
            return E_FAIL;
        // The identifier is read into a local first, so the caller's bytes stay untouched when the
        // model call fails.
        tagHJUMID id{};
        HRESULT hr = m_media->GetEssenceID(&id);
        if (SUCCEEDED(hr))
            HJ::WriteUMIDBytes(id, out);
        return hr;
    }

protected:
    // Keeps the specific model attributes' media face as the media model.
    HRESULT attachMedia(HJ::UnknownIF* specific)
    {
        // The query yields a reference of its own, which attach takes over without adding another.
        // On failure m_media keeps what it held.
        auto* media = QueryModel<HJ::MobChainMediaAttributesIF>(specific, HJ::IID_MobChainMediaAttributesIF);
        if (!media)
            return E_FAIL;
        m_media.attach(media);
        return S_OK;
    }

    ModelRef<HJ::MobChainMediaAttributesIF> m_media;
};

// Audio or video attributes: the media face and the specific face, whose
// model object also gives the media model.
template <class Face, class Model> class CSpecificAttributes : public CMobChainMediaAttributes, public Face {
public:
    // The template cannot know which interface identifier belongs to Face, so the derived class
    // passes it in.
    CSpecificAttributes(IZMBUnknown* outer, const _zmbUID& faceId) : CMobChainMediaAttributes(outer), m_faceId(faceId)
    {
    }
    TRASKEL_DELEGATE_UNKNOWN
    zmbResult InternalQueryInterface(const _zmbUID& iid, void** out) override
    {
        // The specific face is answered here because the media base does not know it; other
        // identifiers go on to the base. The cast matters: with several bases, the Face part lies
        // at a different address than the object's start.
        if (out && iid == m_faceId)
            return Give(static_cast<Face*>(this), out);
        return CMobChainMediaAttributes::InternalQueryInterface(iid, out);
    }
    using CMobChainMediaAttributes::GetModelObject;
    using CMobChainMediaAttributes::SetModelObject;

    // This overload would hide the base's SetModelObject for the media model, hence the using
    // declarations above. A null model is refused, so this call cannot be used to detach one.
    HRESULT SetModelObject(Model* model) override
    {
        if (!model)
            return E_FAIL;
        // The media face comes first, because it is the step that can fail. If it does, m_specific
        // is left alone and the two references still belong to the same model as before.
        HRESULT hr = attachMedia(model);
        if (SUCCEEDED(hr))
            m_specific.reset(model);
        return hr;
    }
    // Lends the model without adding a reference, so the caller must not release it. With no model
    // attached the result is S_OK and a null pointer, which callers have to check for.
    HRESULT GetModelObject(Model** out) override
    {
        if (!out)
            return E_FAIL;
        *out = m_specific.get();
        return S_OK;
    }

protected:
    // Attaches a model object just made (the caller's reference is given up).
    HRESULT attachCreated(HRESULT made, Model* created)
    {
        // When creation failed there is no object to release, and the caller gets the creation
        // error itself.
        if (FAILED(made))
            return made;
        const HRESULT hr = SetModelObject(created);
        // SetModelObject has taken its own references by now, so the creator's one goes. This also
        // runs when attaching failed, where it keeps the refused model from leaking.
        created->Release();
        return hr;
    }

    // Set together with m_media by SetModelObject, so value calls on either face reach the same
    // model.
    ModelRef<Model> m_specific;

private:
    _zmbUID m_faceId;
};

class CMobChainAudioAttributes final
    : public CSpecificAttributes<IMobChainAudioAttributes, HJ::MobChainAudioAttributesIF> {
public:
    explicit CMobChainAudioAttributes(IZMBUnknown* outer) : CSpecificAttributes(outer, IID_IMobChainAudioAttributes) {}

    HRESULT Create(USHORT channelFormat) override
    {
        HJ::MobChainAudioAttributesIF* created = nullptr;
        const HRESULT hr = HJ::CreateMobChainAudioAttributes(&created);
        // The layout is set before attaching, and only on success, since created is still null
        // after a failed creation.
        if (SUCCEEDED(hr))
            created->SetChannelLayout(AudioChannelFormatToModel(channelFormat));
        return attachCreated(hr, created);
    }
    HRESULT GetSampleRate(double* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // The model keeps rates as fractions. This one is the sampling rate; the model's own
        // GetSampleRate is behind GetRateG.
        const HJ::Rational r = m_specific->GetSamplingRate();
        *out = RationalToRate(r.numerator, r.denominator);
        return S_OK;
    }
    HRESULT SetSampleRate(double rate) override
    {
        if (!m_specific)
            return E_FAIL;
        const HJ::Rational r = RateToRational(rate);
        return m_specific->SetSamplingRate(r.numerator, r.denominator);
    }
    HRESULT GetBitsPerSample(LONG* out) override
    {
        // Reads the quantization bits, matching SetBitsPerSample. The model's getter named
        // GetBitsPerSample is the one behind GetValueH.
        return get(out, &HJ::MobChainAudioAttributesIF::GetQuantizationBits);
    }
    HRESULT SetBitsPerSample(LONG bits) override { return m_specific ? m_specific->SetQuantizationBits(bits) : E_FAIL; }
    HRESULT GetBlockAlign(LONG* out) override
    {
        // The cast to USHORT undoes the sign that SetBlockAlign may have introduced, so the value
        // read lies between 0 and 65535.
        return ReadValue(out, m_specific.get(), [](auto* m) { return static_cast<USHORT>(m->GetBlockAlign()); });
    }
    HRESULT SetBlockAlign(LONG align) override
    {
        // The model takes 16 bits, so higher bits are dropped. An align of 40000 is passed as
        // -25536 and reads back as 40000 through the USHORT cast in GetBlockAlign; 65540 would
        // become 4.
        return m_specific ? m_specific->SetBlockAlign(static_cast<SHORT>(align & 0xFFFF)) : E_FAIL;
    }
    HRESULT GetAverageBytesPerSecond(LONG* out) override
    {
        return get(out, &HJ::MobChainAudioAttributesIF::GetAverageBytesPerSecond);
    }
    HRESULT SetAverageBytesPerSecond(LONG value) override
    {
        return m_specific ? m_specific->SetAverageBytesPerSecond(value) : E_FAIL;
    }
    HRESULT GetChannelCount(LONG* out) override { return get(out, &HJ::MobChainAudioAttributesIF::GetChannelCount); }
    HRESULT SetChannelCount(LONG count) override { return m_specific ? m_specific->SetChannelCount(count) : E_FAIL; }
    HRESULT GetChannelFormat(SHORT* out) override
    {
        return ReadValue(out, m_specific.get(), [](auto* m) {
            return static_cast<SHORT>(AudioChannelFormatFromModel(m->GetChannelLayout()));
        });
    }
    HRESULT SetChannelFormat(USHORT format) override
    {
        // Calls SetChannelLayoutOnly, not the SetChannelLayout that Create uses on a new model.
        return m_specific ? m_specific->SetChannelLayoutOnly(AudioChannelFormatToModel(format)) : E_FAIL;
    }
    HRESULT GetValueF(SHORT* out) override
    {
        return ReadValue(out, m_specific.get(), [](auto* m) { return static_cast<SHORT>(m->GetDescriptorFlag()); });
    }
    HRESULT GetRateG(double* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        const HJ::Rational r = m_specific->GetSampleRate();
        *out = RationalToRate(r.numerator, r.denominator);
        return S_OK;
    }
    HRESULT GetValueH(LONG* out) override { return get(out, &HJ::MobChainAudioAttributesIF::GetBitsPerSample); }

private:
    // Shared path of the plain LONG getters. The audio model returns values directly instead of a
    // result code, so once the pointer and the model are there the call succeeds.
    HRESULT get(LONG* out, LONG (HJ::MobChainAudioAttributesIF::*read)())
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        *out = (m_specific.get()->*read)();
        return S_OK;
    }
};

// Video attributes over the video model. Unlike the audio model, most getters here return a result
// code, which is passed on where the method does not derive its answer from several reads.
class CMobChainVideoAttributes final
    : public CSpecificAttributes<IMobChainVideoAttributes, HJ::MobChainVideoAttributesIF> {
public:
    explicit CMobChainVideoAttributes(IZMBUnknown* outer) : CSpecificAttributes(outer, IID_IMobChainVideoAttributes) {}

    HRESULT Create() override
    {
        HJ::MobChainVideoAttributesIF* created = nullptr;
        const HRESULT hr = HJ::CreateMobChainVideoAttributes(&created);
        if (SUCCEEDED(hr))
            created->MarkModified();
        return attachCreated(hr, created);
    }
    HRESULT GetCompressionID(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // The model wants an unsigned value, so a local stands in between. The output is written
        // even when the model call fails; check the result before using it.
        ULONG id = 0;
        HRESULT hr = m_specific->GetCompressionID(&id);
        *out = static_cast<LONG>(id);
        return hr;
    }
    HRESULT SetCompressionID(LONG id, BOOL flag) override
    {
        if (!m_specific)
            return E_FAIL;
        // An id of 1 is a shorthand that the flag resolves: 171 when set, 170 when clear. Other
        // ids pass through unchanged and the flag is ignored, so reading back after setting 1
        // gives 170 or 171.
        return m_specific->SetCompressionID(id == 1 ? (flag ? 171u : 170u) : static_cast<ULONG>(id));
    }
    HRESULT GetVideoValue64(LONGLONG* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // The low half goes through ULONG before widening; otherwise a negative low half would
        // fill the upper 32 bits with ones. With low -1 and high 0 the result is 4294967295, not
        // -1.
        LONG low = 0, high = 0;
        HRESULT hr = m_specific->GetCodingValues(&low, &high);
        *out = static_cast<LONGLONG>(static_cast<ULONG>(low)) | static_cast<LONGLONG>(high) << 32;
        return hr;
    }
    HRESULT SetVideoValue64(LONGLONG value) override
    {
        // Splits the value into the halves that GetVideoValue64 joins again: 4294967298 is stored
        // as low 2 and high 1.
        return m_specific ? m_specific->SetCodingValues(static_cast<LONG>(value), static_cast<LONG>(value >> 32))
                          : E_FAIL;
    }
    HRESULT GetValueR(LONG* out) override { return get(out, &HJ::MobChainVideoAttributesIF::GetFramePadding); }
    HRESULT SetValueR(LONG value) override { return m_specific ? m_specific->SetFramePadding(value) : E_FAIL; }
    HRESULT GetDisplayRect(LONG* x, LONG* y, LONG* w, LONG* h) override
    {
        return rect(x, y, w, h, &HJ::MobChainVideoAttributesIF::GetDisplayView);
    }
    HRESULT SetDisplayRect(LONG x, LONG y, LONG w, LONG h, bool halve) override
    {
        return m_specific ? m_specific->SetDisplayView(x, y, w, h, halve ? TRUE : FALSE) : E_FAIL;
    }
    HRESULT GetSampledRect(LONG* x, LONG* y, LONG* w, LONG* h) override
    {
        return rect(x, y, w, h, &HJ::MobChainVideoAttributesIF::GetSampledView);
    }
    HRESULT SetSampledRect(LONG x, LONG y, LONG w, LONG h, bool halve) override
    {
        return m_specific ? m_specific->SetSampledView(x, y, w, h, halve ? TRUE : FALSE) : E_FAIL;
    }
    HRESULT SetStoredSize(LONG w, LONG h, bool halve) override
    {
        return m_specific ? m_specific->SetStoredSize(w, h, halve ? TRUE : FALSE) : E_FAIL;
    }
    HRESULT GetStoredSize(LONG* w, LONG* h) override
    {
        // Both pointers are required here, whereas the rectangle getters accept null for width and
        // height.
        if (!w || !h)
            return E_POINTER;
        return m_specific ? m_specific->GetStoredSize(w, h) : E_FAIL;
    }
    HRESULT GetValueS(LONG* out) override { return get(out, &HJ::MobChainVideoAttributesIF::GetImageSize); }
    HRESULT SetValueS(LONG value) override { return m_specific ? m_specific->SetImageSize(value) : E_FAIL; }
    // Gives the display size in square pixels by keeping the width and deriving the height from
    // the aspect ratio. A width of 1920 at 16:9 gives 1920 * 9 / 16 = 1080.
    HRESULT GetSquarePixelSize(double* w, double* h) override
    {
        if (!w || !h)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        LONG x = 0, y = 0, width = 0, height = 0;
        m_specific->GetDisplayView(&x, &y, &width, &height);
        HJ::Rational aspect;
        m_specific->GetAspectRatio(&aspect);
        // A denominator of -1 is passed on as -1 for both sizes instead of entering the division.
        // A zero numerator, tested further down, gives height 0 for the same reason.
        if (aspect.denominator == -1) {
            *w = *h = -1;
            return S_OK;
        }
        *w = width;
        *h = aspect.numerator ? static_cast<double>(width) * aspect.denominator / aspect.numerator : 0.0;
        return S_OK;
    }
    HRESULT GetSignalStandard(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // The standard is not stored but worked out from pixel format, display size and stored
        // size, so a change to any of these can change the answer. The display offsets are read
        // just because the call returns them.
        HJ::MobChainPixelFormat layout;
        m_specific->GetPixelFormat(&layout);
        LONG x = 0, y = 0, width = 0, height = 0, storedWidth = 0, storedHeight = 0;
        m_specific->GetDisplayView(&x, &y, &width, &height);
        m_specific->GetStoredSize(&storedWidth, &storedHeight);
        return SignalStandardFromRaster(layout, width, height, storedWidth, storedHeight, out);
    }
    HRESULT GetCompressionInfo(void* info, double rate) override
    {
        if (!info)
            return E_POINTER;
        // Collects three inputs for the codec manager and stops at the first failure, before info
        // is touched. The offsets are unused, but GetDisplayRect rejects null for them.
        LONG vcid = 0, x = 0, y = 0, width = 0, height = 0;
        GUID format{};
        HRESULT hr = GetCompressionID(&vcid);
        if (SUCCEEDED(hr))
            hr = GetPixelFormat(&format);
        if (SUCCEEDED(hr))
            hr = GetDisplayRect(&x, &y, &width, &height);
        if (FAILED(hr))
            return hr;
        CKSCodecMgrWrapper codecs;
        // The untyped info pointer is cast as is, so the caller must pass a
        // _tagKSVideoCompressionInfo.
        return codecs.GetCompressionInfoFromVcID(static_cast<ULONG>(vcid),
                                                 static_cast<_tagKSVideoCompressionInfo*>(info), rate, format,
                                                 static_cast<ULONG>(width), static_cast<ULONG>(height));
    }
    HRESULT GetPixelFormat(GUID* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        HJ::MobChainPixelFormat layout;
        m_specific->GetPixelFormat(&layout);
        // The compression ID takes part in the mapping along with the layout, so SetCompressionID
        // can affect the format reported here.
        ULONG vcid = 0;
        m_specific->GetCompressionID(&vcid);
        return VideoFormatToPixelFormat(layout, vcid, out);
    }
    HRESULT SetPixelFormat(GUID format) override
    {
        if (!m_specific)
            return E_FAIL;
        HJ::MobChainPixelFormat layout;
        // Starts from the model's current layout, so fields the conversion leaves alone keep their
        // values when the whole layout is written back.
        m_specific->GetPixelFormat(&layout);
        PixelFormatToVideoFormat(format, &layout);
        return m_specific->SetPixelFormat(layout);
    }
    HRESULT SetPixelLayout(LONG matrix, LONG p2, LONG p3, LONG p4, LONG p5, LONG p6, LONG p7) override
    {
        if (!m_specific)
            return E_FAIL;
        // Builds a new layout and does not read the current one, so earlier fields are not kept.
        // For matrix 1 or 2, p3, p4 and p7 are ignored and p6 goes before p5: matrix 2 with p2 10,
        // p5 30 and p6 40 gives {2, 10, 1, 40, 30, 0, 0, 4}. For 1024 or 2048 all parameters are
        // used in order.
        HJ::MobChainPixelFormat layout;
        if (matrix == 1 || matrix == 2)
            layout = {matrix, p2, 1, p6, p5, 0, 0, 4};
        else if (matrix == 1024 || matrix == 2048)
            layout = {matrix, p2, 2, p3, p4, p5, p6, p7};
        else
            layout.layoutCode = matrix; // other matrices carry only their code
        return m_specific->SetPixelFormat(layout);
    }
    HRESULT SetFrameLayout(LONG layout) override { return m_specific ? m_specific->SetFrameLayout(layout) : E_FAIL; }
    HRESULT SetAspectRatio(LONG numerator, LONG denominator) override
    {
        return m_specific ? m_specific->SetAspectRatio(numerator, denominator) : E_FAIL;
    }
    HRESULT GetAspectRatio(LONG* numerator, LONG* denominator) override
    {
        if (!numerator || !denominator)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        HJ::Rational aspect;
        HRESULT hr = m_specific->GetAspectRatio(&aspect);
        *numerator = aspect.numerator;
        *denominator = aspect.denominator;
        return hr;
    }
    HRESULT GetFieldOrder(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        LONG interlace = 0;
        HRESULT hr = GetInterlace(&interlace);
        // The output is written on success alone, so a caller's value survives a failure.
        if (SUCCEEDED(hr))
            *out = TriStateFromModel(interlace);
        return hr;
    }
    HRESULT SetFieldDominance(LONG value) override
    {
        return m_specific ? m_specific->SetFieldDominance(TriStateToModel(value)) : E_FAIL;
    }
    HRESULT SetLineMap(LONG count, const LONG* lines, LONG dominance) override
    {
        if (!m_specific)
            return E_FAIL;
        // A negative count must stop here, because the cast to ULONG below would turn -1 into
        // 4294967295 lines.
        if (count < 0 || (count > 0 && !lines))
            return E_POINTER;
        // An empty map may come with a null pointer; the model then still gets a valid array, with
        // count 0.
        const LONG none[2] = {};
        return m_specific->SetLineMap(static_cast<ULONG>(count), count ? lines : none, TriStateToModel(dominance));
    }
    HRESULT GetValueT(LONG* out) override { return get(out, &HJ::MobChainVideoAttributesIF::GetAlignmentFactor); }
    HRESULT SetValueT(LONG value) override { return m_specific ? m_specific->SetAlignmentFactor(value) : E_FAIL; }
    HRESULT GetValueU(LONG* out) override { return get(out, &HJ::MobChainVideoAttributesIF::GetColourSiting); }
    HRESULT SetValueU(LONG value) override { return m_specific ? m_specific->SetColourSiting(value) : E_FAIL; }
    HRESULT IsRGB(BOOL* out) override
    {
        if (!out)
            return E_POINTER;
        HJ::MobChainPixelFormat layout;
        if (!m_specific || FAILED(m_specific->GetPixelFormat(&layout)))
            return E_FAIL;
        *out = layout.pixelKind == 1 ? 1 : 0;
        return S_OK;
    }
    HRESULT GetCodecID(GUID* out) override
    {
        if (!out)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // The 16 bytes of the GUID travel as the model's four reference level values. SetCodecID
        // splits them in the same order, so both methods must change together.
        LONG words[4] = {};
        HRESULT hr = m_specific->GetReferenceLevels(words);
        std::memcpy(out, words, sizeof *out);
        return hr;
    }
    HRESULT SetCodecID(GUID id) override
    {
        if (!m_specific)
            return E_FAIL;
        LONG words[4];
        std::memcpy(words, &id, sizeof words);
        return m_specific->SetReferenceLevels(words[0], words[1], words[2], words[3]);
    }
    HRESULT GetFieldDominance(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        if (!m_specific)
            return E_FAIL;
        LONG stored = 0;
        m_specific->GetFieldDominance(&stored);
        if (stored != 0) {
            *out = stored;
            return S_OK;
        }
        ULONG count = 0;
        m_specific->GetLineMapCount(&count);
        if (count == 1) {
            *out = 3;
            return S_OK;
        }
        LONG lines[2] = {};
        // Asks for at most two lines, the size of the array, however long the map is.
        m_specific->GetLineMap(count < 2 ? count : 2, lines);
        *out = ((lines[0] ^ lines[1]) & 1) == 0 ? 1 : 2;
        return S_OK;
    }
    HRESULT GetInterlace(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        // Both inputs are derived themselves, so an error from either is returned before the
        // conversion runs.
        LONG standard = 0, dominance = 0;
        HRESULT hr = GetSignalStandard(&standard);
        if (SUCCEEDED(hr))
            hr = GetFieldDominance(&dominance);
        return FAILED(hr) ? hr : InterlaceFromSignalStandard(standard, dominance, out);
    }
    HRESULT GetVideoValue64B(LONGLONG* out) override
    {
        if (!out)
            return E_POINTER;
        return m_specific ? m_specific->GetDescriptorLength(out) : E_FAIL;
    }

private:
    // Shared path of the plain LONG getters; the model writes straight to the caller's pointer and
    // its result code is returned.
    HRESULT get(LONG* out, HRESULT (HJ::MobChainVideoAttributesIF::*read)(LONG*))
    {
        if (!out)
            return E_POINTER;
        return m_specific ? (m_specific.get()->*read)(out) : E_FAIL;
    }
    HRESULT rect(LONG* x, LONG* y, LONG* w, LONG* h,
                 HRESULT (HJ::MobChainVideoAttributesIF::*read)(LONG*, LONG*, LONG*, LONG*))
    {
        if (!x || !y)
            return E_POINTER;
        if (!m_specific)
            return E_FAIL;
        // Width and height are optional for the caller, so the model fills locals and they are
        // copied out where wanted. The offsets x and y are written directly and must not be null.
        LONG width = 0, height = 0;
        HRESULT hr = (m_specific.get()->*read)(x, y, &width, &height);
        if (w)
            *w = width;
        if (h)
            *h = height;
        return hr;
    }
};

} // namespace

// These creators are what the component table in catalogue.cpp points to, so their names have to
// match the declarations there.
TRASKEL_COMPONENT_CREATOR(CreateMediaAttributes, CMobChainMediaAttributes)
TRASKEL_COMPONENT_CREATOR(CreateAudioAttributes, CMobChainAudioAttributes)
TRASKEL_COMPONENT_CREATOR(CreateVideoAttributes, CMobChainVideoAttributes)

HRESULT HandOutAttributes(HJ::MobChainMediaAttributesIF* model, IMobChainMediaAttributes** out)
{
    *out = nullptr;
    IZMBUnknown* face = nullptr;
    // Stays E_FAIL when the model is neither audio nor video, and the output stays null.
    HRESULT hr = E_FAIL;
    if (auto* audio = QueryModel<HJ::MobChainAudioAttributesIF>(model, HJ::IID_MobChainAudioAttributesIF)) {
        hr = HandOut(CID_AudioAttributes, IID_IMobChainAudioAttributes, audio,
                     reinterpret_cast<IMobChainAudioAttributes**>(&face));
        // Drops the reference the query added, whether or not the component was made.
        audio->Release();
    } else if (auto* video = QueryModel<HJ::MobChainVideoAttributesIF>(model, HJ::IID_MobChainVideoAttributesIF)) {
        hr = HandOut(CID_VideoAttributes, IID_IMobChainVideoAttributes, video,
                     reinterpret_cast<IMobChainVideoAttributes**>(&face));
        video->Release();
    }
    if (FAILED(hr))
        return hr;
    // The component was asked for by its specific face, while the caller wants the media face of
    // the same object.
    hr = face->QueryInterface(IID_IMobChainMediaAttributes, reinterpret_cast<void**>(out));
    // After a successful query the caller's reference keeps the component alive; after a failed
    // one this release gives it up.
    face->Release();
    return hr;
}

} // namespace TRASKEL
