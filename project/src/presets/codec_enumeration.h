// The compressions a preset may use for one uncompressed picture format: the
// codec manager's compressed data formats that suit the format's video standard
// and channel type, after "Uncompressed", each as one compression record.
#pragma once

#include <corbel/hal_records.h>
#include <corbel/lower_hal.h>
#include <platform/com.h>

#include <zmb/codec.h>

class SWCodecManager;

namespace Quaymark {

// The lower HAL's enumerator of video compression formats.
inline constexpr const GUID& IID_IKQEnumCompressionFormats = IID_IKQHwEnumVideoCompressionFormats;

// The codec id, rate kind and data rate of the "Uncompressed" record.
constexpr DWORD kUncompressedCodecId = 1;
constexpr DWORD kRateKindUncompressed = 57;
constexpr DWORD kRateKindCodecFigure = 1;
constexpr DWORD kRateKindComputed = 4;

// The video-standard bit of an uncompressed format, as codec data formats name
// their signal standard; 0 when the format has none.
DWORD GetVideoStandardFlags(const tagKQHwVideoFormat& format);

// Sets the record's display name by its codec id (a copy of the codec name for
// "Uncompressed", a rate suffix for the IMX family); other ids are left alone.
void FormatCodecDisplayName(tagKQHwVideoCompressionFormat& record);

class SWCodecEnumCompressionFormats : public IEnumKQHwVideoCompressionFormat {
public:
    // dataRateMode 0 asks for rates in bits per second computed by the codec manager.
    SWCodecEnumCompressionFormats(SWCodecManager* manager, const tagKQHwVideoFormat& format, LONG dataRateMode);
    virtual ~SWCodecEnumCompressionFormats();
    SWCodecEnumCompressionFormats(const SWCodecEnumCompressionFormats&) = delete;
    SWCodecEnumCompressionFormats& operator=(const SWCodecEnumCompressionFormats&) = delete;

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    // Fills up to count zero-filled records: "Uncompressed" first after a reset,
    // then the suitable codecs. S_OK when count were filled, else S_FALSE.
    STDMETHOD(Next)(ULONG count, tagKQHwVideoCompressionFormat* records, ULONG* fetched) override;
    virtual HRESULT Skip(ULONG count);
    virtual void Reset();
    virtual HRESULT Clone(SWCodecEnumCompressionFormats** out);

    bool IsUncompressedOnly() const { return m_uncompressedOnly; }

private:
    bool Suits(IDataFormat* format) const;
    void FillRecord(IDataFormat* format, tagKQHwVideoCompressionFormat& record);

    volatile LONG m_refs = 1;
    SWCodecManager* m_manager;
    tagKQHwVideoFormat m_format;
    double m_frameRate = 0.0;
    LONG m_dataRateMode;
    DWORD m_videoStandard = 0;
    int m_channelType = 0;
    IDataFormatEnumerator* m_enumerator = nullptr;
    IDataFormat* m_dataFormat = nullptr;
    bool m_delivered = false;
    bool m_uncompressedOnly = false;
};

} // namespace Quaymark
