// The control's enumerators filter the video formats of the current mode
// against a reference format; the blend effect mixes two 8-bit pictures.
#include <fennix/hw_enumerators.h>

#include <corbel/pixel_formats.h>
#include <corbel/video_compression.h>
#include <corbel/video_formats.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_ids.h>
#include <platform/simple_object.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <new>
#include <utility>

namespace fennix {
namespace {

constexpr DWORD kWorkingResFlag = 0x20;
// The top 12 bits of dwAttributes. kWorkingResFlag lies outside them, so SameLayout ignores it and
// Matches has to test it separately.
constexpr DWORD kLayoutFlagBits = 0xFFF00000;
constexpr LONG kCustomKind = 1;

// Cuts a rate to whole hundredths so that close spellings of one rate compare equal: 23.976 and
// 23.97602 both give 2397, while 24.0 gives 2400.
LONG Hundredths(double rate)
{
    return static_cast<LONG>(std::trunc(rate * 100.0));
}

bool SameLayout(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b)
{
    return Hundredths(a.dFrameRate) == Hundredths(b.dFrameRate) && a.fieldDominance == b.fieldDominance &&
           a.dwAspectNumerator == b.dwAspectNumerator && a.dwAspectDenominator == b.dwAspectDenominator &&
           (a.dwAttributes & kLayoutFlagBits) == (b.dwAttributes & kLayoutFlagBits);
}

// Adds picture size and split-field storage to the layout test. The != 0 on both sides makes two
// different non-zero answers from the helper count as the same.
bool SameRaster(const tagKQHwVideoFormat& a, const tagKQHwVideoFormat& b)
{
    return SameLayout(a, b) && a.dwWidth == b.dwWidth && a.dwHeight == b.dwHeight &&
           (vemtIsFormatSplitField(a.idImageFormat) != 0) == (vemtIsFormatSplitField(b.idImageFormat) != 0);
}

// Folds model 4096 into model 1, so the two count as equal when the bit-depth enumerator compares
// a format with its reference.
LONG ModelOf(const GUID& format)
{
    const LONG model = static_cast<LONG>(vemtGetColorModelFromFormat(format));
    return model == 4096 ? 1 : model;
}

// One format from the underlying enumerator: S_OK, S_FALSE at its end, E_UNEXPECTED when it misbehaves.
HRESULT ReadOne(IKQHwEnumVideoFormats* formats, tagKQHwVideoFormat* format)
{
    ULONG fetched = 0;
    *format = tagKQHwVideoFormat{};
    const HRESULT hr = formats->Next(1, format, &fetched);
    // The fetched count decides, not S_OK against S_FALSE: success with nothing fetched is the end
    // of the list. A failure code from Next is replaced by E_UNEXPECTED.
    if (FAILED(hr) || fetched > 1)
        return E_UNEXPECTED;
    return fetched == 1 ? S_OK : S_FALSE;
}

// Holds what the format enumerators share: the mode's format list and a copy of the reference
// format. The read position lives in the list object itself, so anything else that reads or resets
// that object moves this enumerator too.
template <class Face, const IID& Iid> class Enumerator : public platform::SimpleObject<Face, Iid> {
public:
    STDMETHODIMP Clone(Face** out) override
    {
        if (out)
            *out = nullptr;
        return E_NOTIMPL;
    }

protected:
    // Reads the records one by one, so that a skip passes only what Next would hand out.
    template <class Record> HRESULT SkipByNext(ULONG count)
    {
        Record record{};
        // Asked for one record, Next gives S_OK only when it delivered it, so the loop stops at
        // the first S_FALSE or error and returns that. A count of 0 gives S_OK.
        HRESULT hr = S_OK;
        for (ULONG i = 0; i < count && hr == S_OK; ++i)
            hr = this->Next(1, &record, nullptr);
        return hr;
    }

    // What Next answers once it has filled `filled` of the `count` asked for.
    static HRESULT Filled(ULONG filled, ULONG count, ULONG* fetched)
    {
        if (fetched)
            *fetched = filled;
        return filled == count ? S_OK : S_FALSE;
    }
    // Starts the mode's formats again, where there are any.
    HRESULT ResetFormats() { return m_formats ? m_formats->Reset() : S_OK; }

    // The list may be null. Otherwise it is kept with a reference that the destructor gives back;
    // it isn't rewound here, so reading starts at its present position.
    Enumerator(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference)
        : m_formats(formats), m_reference(reference)
    {
        if (m_formats)
            m_formats->AddRef();
    }
    ~Enumerator() override
    {
        if (m_formats)
            m_formats->Release();
    }
    IKQHwEnumVideoFormats* m_formats;
    tagKQHwVideoFormat m_reference;
};

// Hands out the highest working resolution first, then the other matching formats in list order.
// This takes two passes over the list: one to find the best and, after a rewind, one to deliver
// the rest.
class CFENNIXHwEnumWorkingResolutions final
    : public Enumerator<IKQHwEnumWorkingResolutions, IID_IKQHwEnumWorkingResolutions> {
public:
    // For a reference of the custom kind the base gets null, so no list is read and Next builds
    // its one answer from the reference.
    CFENNIXHwEnumWorkingResolutions(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference, ULONG vcid)
        : Enumerator(reference.videoConfig == kCustomKind ? nullptr : formats, reference), m_vcid(vcid)
    {
    }

    STDMETHODIMP Next(ULONG count, tagKQHwVideoFormat* items, ULONG* fetched) override
    {
        if (count == 0 || !items)
            return E_INVALIDARG;
        if (fetched)
            *fetched = 0;
        const bool custom = m_reference.videoConfig == kCustomKind;
        if (!m_formats && !custom)
            return E_NOINTERFACE;
        ULONG filled = 0;
        if (m_firstCall) {
            m_firstCall = false;
            if (custom) {
                m_best = m_reference;
                m_best.dwAttributes |= kWorkingResFlag;
                m_found = true;
            } else {
                tagKQHwVideoFormat format{};
                HRESULT hr;
                // The whole list is read before anything is handed out, as the best match may come
                // last. Each match is weighed against the best so far.
                while ((hr = ReadOne(m_formats, &format)) == S_OK) {
                    if (!Matches(format))
                        continue;
                    m_best =
                        m_found ? KQHWFindHigherWorkingResFormat(m_best, format, m_reference.idImageFormat) : format;
                    m_found = true;
                }
                if (FAILED(hr))
                    return hr;
            }
            if (!m_found)
                return S_FALSE;
            items[filled++] = m_best;
            // The search has left the list at its end; without this rewind the second pass would
            // find nothing.
            if (m_formats)
                m_formats->Reset();
            if (filled == count) {
                if (fetched)
                    *fetched = filled;
                return S_OK;
            }
        }
        // Later calls come straight here and go on from the list's position. In the custom case
        // m_formats is null, so nothing follows the first record.
        if (m_formats && m_found) {
            tagKQHwVideoFormat format{};
            while (filled < count && ReadOne(m_formats, &format) == S_OK) {
                // The best was already delivered as the first record, so it is recognised by size,
                // image format and layout and left out of this pass.
                const bool kept = format.dwWidth == m_best.dwWidth && format.dwHeight == m_best.dwHeight &&
                                  format.idImageFormat == m_best.idImageFormat && SameLayout(format, m_best);
                if (Matches(format) && !kept)
                    items[filled++] = format;
            }
        }
        return Filled(filled, count, fetched);
    }

    STDMETHODIMP Skip(ULONG count) override
    {
        tagKQHwVideoFormat item{};
        // The best format counts as the first record passed. Running out early still gives S_OK
        // here, whereas SkipByNext gives S_FALSE.
        for (ULONG i = 0; i < count; ++i) {
            ULONG fetched = 0;
            Next(1, &item, &fetched);
            if (fetched == 0)
                break;
        }
        return S_OK;
    }

    STDMETHODIMP Reset() override
    {
        // With both flags back, the following Next searches for the best again and doesn't weigh
        // matches against the old one.
        m_firstCall = true;
        m_found = false;
        return ResetFormats();
    }

    // The compression code is only carried along; it plays no part in choosing formats.
    ULONG Compression() const { return m_vcid; }

private:
    bool Matches(const tagKQHwVideoFormat& f) const
    {
        return (f.dwAttributes & kWorkingResFlag) && SameLayout(f, m_reference);
    }

    ULONG m_vcid;
    bool m_firstCall = true;
    bool m_found = false;
    tagKQHwVideoFormat m_best{};
};

// Lists the image formats that share the reference's raster and colour model, with their bits per
// channel. A custom reference gets a fixed table in place of the mode's list.
class CFENNIXHwEnumStorageBitDepths final
    : public Enumerator<IKQHwEnumStorageBitDepths, IID_IKQHwEnumStorageBitDepths> {
public:
    CFENNIXHwEnumStorageBitDepths(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference)
        : Enumerator(reference.videoConfig == kCustomKind ? nullptr : formats, reference),
          m_fixed(reference.videoConfig == kCustomKind)
    {
    }

    STDMETHODIMP Next(ULONG count, tagKQHwStorageBitDepth* items, ULONG* fetched) override
    {
        if (count == 0 || !items)
            return E_INVALIDARG;
        if (fetched)
            *fetched = 0;
        ULONG filled = 0;
        if (m_fixed) {
            static const struct {
                const GUID* format;
                ULONG bits;
            } kFixed[] = {{&MFIF_RGBA_RAW_32, 8}, {&MFIF_RGB_10LE, 10}, {&MFIF_RGBA_S2_14, 16}, {&MFIF_RGBA_FLOAT, 32}};
            // The position lasts from call to call: asking for 3 gives three entries and S_OK,
            // asking for 3 again gives the fourth and S_FALSE. The bound 4 must match the table's
            // length.
            while (filled < count && m_position < 4) {
                items[filled++] = {*kFixed[m_position].format, kFixed[m_position].bits};
                ++m_position;
            }
        } else {
            if (!m_formats)
                return E_NOINTERFACE;
            tagKQHwVideoFormat format{};
            while (filled < count && ReadOne(m_formats, &format) == S_OK) {
                if (!SameRaster(format, m_reference) ||
                    ModelOf(format.idImageFormat) != ModelOf(m_reference.idImageFormat))
                    continue;
                ULONG bits = 0;
                if (FAILED(KQHWGetNumOfBitsPerChannel(format.idImageFormat, ULONG(0), &bits))) {
                    items[filled] = {};
                    return E_UNEXPECTED;
                }
                if (vemtIsFormat10_6YCC422(format.idImageFormat)) {
                    // Ten bits only where a packed compression stores them.
                    ULONG vcid = 0;
                    // A format dropped here uses up no slot in items; the loop just reads on. For
                    // one that stays, 10 replaces the count the helper reported.
                    if (FAILED(KQHWGetPackedVcID(&format, &vcid, FALSE)) || vcid == 0)
                        continue;
                    bits = 10;
                }
                m_last = format;
                items[filled++] = {format.idImageFormat, bits};
            }
        }
        return Filled(filled, count, fetched);
    }

    STDMETHODIMP Skip(ULONG count) override { return SkipByNext<tagKQHwStorageBitDepth>(count); }

    STDMETHODIMP Reset() override
    {
        m_position = 0;
        return ResetFormats();
    }

private:
    bool m_fixed;
    ULONG m_position = 0;
    tagKQHwVideoFormat m_last{};
};

// Hands out the formats with the reference's raster, whatever their colour model or bit depth. The
// reference's own format isn't filtered out if the list has it.
class CFENNIXHwEnumColorSpaces final : public Enumerator<IKQHwEnumColorSpaces, IID_IKQHwEnumColorSpaces> {
public:
    CFENNIXHwEnumColorSpaces(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference)
        : Enumerator(reference.videoConfig == kCustomKind ? nullptr : formats, reference)
    {
    }

    STDMETHODIMP Next(ULONG count, tagKQHwVideoFormat* items, ULONG* fetched) override
    {
        if (count == 0 || !items)
            return E_INVALIDARG;
        if (fetched)
            *fetched = 0;
        ULONG filled = 0;
        if (m_reference.videoConfig == kCustomKind) {
            // A custom reference yields itself once; the counter then keeps later calls empty
            // until Reset.
            if (m_returned == 0 && count) {
                items[filled++] = m_reference;
                ++m_returned;
            }
        } else {
            if (!m_formats)
                return E_NOINTERFACE;
            tagKQHwVideoFormat format{};
            while (filled < count && ReadOne(m_formats, &format) == S_OK)
                if (SameRaster(format, m_reference))
                    items[filled++] = format;
        }
        return Filled(filled, count, fetched);
    }

    STDMETHODIMP Skip(ULONG count) override { return SkipByNext<tagKQHwVideoFormat>(count); }

    STDMETHODIMP Reset() override
    {
        m_returned = 0;
        return ResetFormats();
    }

private:
    ULONG m_returned = 0;
};

// An enumerator with no records, so Skip and Reset have nothing to do. Unlike the others, its Next
// insists on a fetched pointer.
class CUHALEnumDVEFilters final : public Enumerator<IKQHwEnumDVEFilters, IID_IKQHwEnumDVEFilters> {
public:
    CUHALEnumDVEFilters() : Enumerator(nullptr, tagKQHwVideoFormat{}) {}
    STDMETHODIMP Next(ULONG count, void* items, ULONG* fetched) override
    {
        if (!count || !items || !fetched)
            return E_INVALIDARG;
        *fetched = 0;
        return S_FALSE;
    }
    STDMETHODIMP Skip(ULONG) override { return S_OK; }
    STDMETHODIMP Reset() override { return S_OK; }
    STDMETHODIMP Clone(IKQHwEnumDVEFilters** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        return E_NOTIMPL;
    }
};

// Only Blend does any picture work; the pointer kept by SetSource isn't read by it.
class CKQBlendFx final : public platform::SimpleObject<IKQRealTimeEffects, IID_IKQRealTimeEffects> {
public:
    STDMETHODIMP Op3() override { return E_NOTIMPL; }
    STDMETHODIMP Op4() override { return E_NOTIMPL; }
    STDMETHODIMP Describe(tagKQRealTimeEffectOutput*) override { return E_NOTIMPL; }
    STDMETHODIMP Render(tagKQRealTimeEffectFrame*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSource(IUnknown* source) override
    {
        if (m_source)
            m_source->Release();
        m_source = source;
        return 0;
    }
    STDMETHODIMP Op8() override { return E_NOTIMPL; }
    STDMETHODIMP BeginFrameRange() override { return E_NOTIMPL; }
    STDMETHODIMP EndFrameRange() override { return E_NOTIMPL; }

    STDMETHODIMP Blend(double factor, ULONG width, ULONG rows, LONG, LONG, const unsigned char* const (&sources)[2],
                       unsigned char* destination) override
    {
        if (!sources[0] || !sources[1] || !destination)
            return E_POINTER;
        // The factor becomes a weight from 0 to 255 with the fraction cut off: 0.5 gives 127 and
        // 1.0 gives 255. Only the low 8 bits are kept, so a factor above 1.0 wraps: 2.0 gives 510
        // and then 254.
        const auto k = static_cast<uint16_t>(static_cast<int64_t>(factor * 255.0) & 0xFF);
        // Two bytes a pixel, rows one after another; every byte of each row,
        // the last width mod 4 pixels included, in the same 16-bit arithmetic.
        const size_t bytes = static_cast<size_t>(width) * 2 * rows;
        const unsigned char* a = sources[0];
        const unsigned char* b = sources[1];
        for (size_t i = 0; i < bytes; ++i) {
            // Approximates (b - a) * k / 255 with shifts in place of a division. With a = 100, b =
            // 200 and k = 127, d is 12828, t is 50 and the result is 150.
            const auto d = static_cast<uint16_t>(static_cast<uint16_t>(b[i] - a[i]) * k + 128);
            const auto t = static_cast<uint16_t>(static_cast<uint16_t>(d + (d >> 8)) >> 8);
            const auto saturated = static_cast<unsigned char>(static_cast<int16_t>(t) > 255 ? 255 : t);
            // A negative difference is carried as a 16-bit wrap, and the wrap to 8 bits here turns
            // the sum back into a decrease. With a = 200, b = 100 and k = 127, d is 52964, t is
            // 207, and 407 becomes 151.
            destination[i] = static_cast<unsigned char>(a[i] + saturated);
        }
        return 0;
    }

private:
    ~CKQBlendFx()
    {
        if (m_source)
            m_source->Release();
    }
    LONG m_reserved[5] = {};
    IUnknown* m_source = nullptr;
};

// The out pointer is checked before anything is built. The allocation doesn't throw, so lack of
// memory comes back as E_OUTOFMEMORY with a null object.
template <class T, class Face, class... Args> HRESULT Make(Face** out, Args&&... args)
{
    if (!out)
        return E_POINTER;
    *out = new (std::nothrow) T(std::forward<Args>(args)...);
    return *out ? S_OK : E_OUTOFMEMORY;
}

} // namespace

HRESULT CreateWorkingResolutions(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference, ULONG vcid,
                                 IKQHwEnumWorkingResolutions** out)
{
    return Make<CFENNIXHwEnumWorkingResolutions>(out, formats, reference, vcid);
}

HRESULT CreateStorageBitDepths(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference,
                               IKQHwEnumStorageBitDepths** out)
{
    return Make<CFENNIXHwEnumStorageBitDepths>(out, formats, reference);
}

HRESULT CreateColorSpaces(IKQHwEnumVideoFormats* formats, const tagKQHwVideoFormat& reference,
                          IKQHwEnumColorSpaces** out)
{
    return Make<CFENNIXHwEnumColorSpaces>(out, formats, reference);
}

HRESULT CreateDVEFilters(IKQHwEnumDVEFilters** out)
{
    return Make<CUHALEnumDVEFilters>(out);
}

HRESULT CreateBlendEffect(IKQRealTimeEffects** out)
{
    return Make<CKQBlendFx>(out);
}

} // namespace fennix
