// corbel's push sources for media-stream graphs: one turns a media graph into
// video, pulling an image per frame of a span from a producer; the other
// delivers an array of fixed-size reference records, one per frame, as a
// video stream of a private subtype.
#pragma once

#include <corbel/coord_converter.h>
#include <corbel/media_node.h>

#include <kestral/time_span.h>
#include <mediastreams/filters.h>
#include <oskel/oskel.h>

#include <array>
#include <vector>

// Both source filters: their class identifier is the value of the
// request-data interface's.
inline constexpr const GUID& CLSID_KQRequestDataSource = IID_IKQRequestData;

// "QBRF", the subtype of reference records.
constexpr DWORD kFourCCReferenceRecords = MakeFourCC('Q', 'B', 'R', 'F');

// One reference record, carried as opaque bytes.
struct QBAVIREFSTRUCT {
    std::array<BYTE, 584> bytes;
};

using qbILInterpolationType = LONG;

class CKQRequestDataSource;

class CKQRequestDataStream final : public CSourceStream, public CSourceSeeking {
public:
    CKQRequestDataStream(CKQRequestDataSource* source, IKQRequestData* producer, const CKQTimeSpan& span,
                         const tagKQGRAPHIMAGEPARAM& param, LONG width, LONG height, const qbILBox& srcBox,
                         const qbILBox& dstBox, qbILInterpolationType interpolation, int offerARGB32, int videoLevels,
                         int scaleParam1, int scaleParam2, const GUID& lut);
    ~CKQRequestDataStream() override;

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT SetMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(CMediaSample* sample) override;
    IMediaSeeking* GetSeeking() override { return this; }

    const GUID& OutputFormat() const { return m_guidOutputFormat; }
    bool VideoLevels() const { return m_bVideoLevels != 0; }

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    HRESULT PullImage(IKQImage** image);
    HRESULT AdaptToProjectVideo(IKQImage** image);

    CCritSec m_cSharedState; // held by each fill; apart from the state lock so stopping can wait for one
    CKQTime m_tCurrent;
    CKQTimeSpan m_tsSpan;
    IKQRequestData* m_pRequestData;
    tagKQGRAPHIMAGEPARAM m_Param;
    GUID m_guidOutputFormat{};
    LONG m_nWidth;
    LONG m_nHeight;
    qbILBox m_SrcBox;
    qbILBox m_DstBox;
    qbILInterpolationType m_eInterpolation;
    int m_bVideoLevels;
    int m_lScaleParam1;
    int m_lScaleParam2;
    int m_bOfferARGB32;
    int m_bSourceIsYCC;
    GUID m_guidLut;
};

class CKQRequestDataSource final : public CSource {
public:
    CKQRequestDataSource(IKQRequestData* producer, const CKQTimeSpan& span, const tagKQGRAPHIMAGEPARAM& param,
                         LONG width, LONG height, const qbILBox& srcBox, const qbILBox& dstBox,
                         qbILInterpolationType interpolation, int offerARGB32, int videoLevels, int scaleParam1,
                         int scaleParam2, const GUID& lut);
    ~CKQRequestDataSource() override;
    CKQRequestDataStream* Stream() { return m_stream.get(); }

private:
    std::unique_ptr<CKQRequestDataStream> m_stream;
};

class CAviRefDataSource;

class CAviRefDataStream final : public CSourceStream, public CSourceSeeking {
public:
    CAviRefDataStream(CAviRefDataSource* source, const std::vector<QBAVIREFSTRUCT>& records, LONG width, LONG height,
                      tagKQTIMEFORMAT format);

    HRESULT GetMediaType(int position, CMediaType* type) override;
    HRESULT CheckMediaType(const CMediaType* type) override;
    HRESULT DecideBufferSize(CMemAllocator* allocator, ALLOCATOR_PROPERTIES* request) override;
    HRESULT FillBuffer(CMediaSample* sample) override;
    IMediaSeeking* GetSeeking() override { return this; }

protected:
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override { return S_OK; }
    HRESULT ChangeRate() override { return S_OK; }

private:
    REFERENCE_TIME FrameTime(LONG frames) const;

    CCritSec m_cSharedState;
    std::vector<QBAVIREFSTRUCT> m_Records;
    tagKQTIMEFORMAT m_eTimeFormat;
    LONG m_nWidth;
    LONG m_nHeight;
    LONG m_nIndex = 0;
};

class CAviRefDataSource final : public CSource {
public:
    CAviRefDataSource(const std::vector<QBAVIREFSTRUCT>& records, LONG width, LONG height, tagKQTIMEFORMAT format);
    ~CAviRefDataSource() override;
    CAviRefDataStream* Stream() { return m_stream.get(); }

private:
    std::unique_ptr<CAviRefDataStream> m_stream;
};
