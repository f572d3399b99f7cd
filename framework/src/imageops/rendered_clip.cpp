// The media-management side of a rendered clip's information (see
// rendered_clip.h): one data source and clip record per piece, registered
// with the clip at the end.
#include "rendered_clip.h"

#include <vusk/channels.h>
#include <vusk/client_table.h>
#include <vusk/records.h>
#include <vusk/render_quality.h>
#include <vusk/source_models.h>

#include <corbel/hw_file_parser.h>
#include <corbel/lut_manager.h>
#include <corbel/parser_interfaces.h>

#include <corbel/generic_objects.h>
#include <platform/com.h>
#include <platform/guid.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <vector>

namespace pendra {

// What AddPiece carries from one piece to the next: the records pile up, while the data source and
// the quality are those of the latest piece.
struct CKQRenderedClipInfo::Impl {
    std::vector<tagVUSKClipInfo> records;
    tagVUSKDataSource dataSource{};
    tagVUSKQualityDescriptor quality{};
    bool haveDataSource = false;
    // The start of the next record: the lengths of the records before it.
    int64_t runningStart = 0;

    // Resetting the structure and the flag makes a second call harmless, so AddPiece and the
    // destructor can both call this without asking first.
    void ReleaseDataSource()
    {
        if (haveDataSource)
            VUSKReleaseDataSource(dataSource);
        dataSource = {};
        haveDataSource = false;
    }
};

namespace {

// The LUT currently in force, the null GUID without a LUT manager.
GUID CurrentLut()
{
    platform::ComPtr<IKQLUTManager> luts;
    if (FAILED(KQQueryGenericObject(CLSID_KQLUTManager, IID_IKQLUTManager, luts.put_void())) || !luts)
        return GUID_NULL;
    return luts->GetRGBLUT();
}

// The video essence of a clip whose file the hardware layer parses: its video
// standard, the size and skew of its frames, its field dominance and LUT.
// S_FALSE when the clip has no parser face (no essence then).
HRESULT EssenceOf(IKQHwClip* clip, tagVUSKVideoEssenceData& out)
{
    out = {};
    platform::ComPtr<IKQHwFileParser> parser;
    if (FAILED(clip->QueryInterface(IID_IKQHwFileParser, parser.put_void())) || !parser)
        return S_FALSE;
    LONG standard = 0;
    // Each query runs only if the one before it succeeded. The output is filled after the last
    // one, so on failure it is still all zero.
    HRESULT hr = parser->GetVideoStandard(&standard);
    DWORD frameSize = 0;
    DWORD skew = 0;
    if (SUCCEEDED(hr))
        hr = parser->GetFrameSize(-1, &frameSize, &skew);
    GUID format{};
    LONG dominance = 0;
    if (SUCCEEDED(hr))
        hr = parser->GetPixelFormat(&format, &dominance);
    GUID lut{};
    if (SUCCEEDED(hr))
        hr = parser->GetLUTId(&lut);
    if (FAILED(hr))
        return hr;
    out.config = static_cast<KQVideoConfig>(standard);
    out.value1 = frameSize;
    out.value2 = skew;
    out.value3 = 0;
    out.dominance = static_cast<KQVideoFieldDominance>(dominance);
    out.rgbLUTid = lut;
    return S_OK;
}

} // namespace

CKQRenderedClipInfo::CKQRenderedClipInfo() : m(std::make_unique<Impl>()) {}

CKQRenderedClipInfo::~CKQRenderedClipInfo()
{
    m->ReleaseDataSource();
    // The channel texts come from wcsdup, hence free. Copying a record copies just the pointer, so
    // the one in this vector is the owner.
    for (tagVUSKClipInfo& record : m->records)
        std::free(record.channelname);
}

ULONG CKQRenderedClipInfo::GetNumRecords() const
{
    return static_cast<ULONG>(m->records.size());
}

HRESULT CKQRenderedClipInfo::AddPiece(IUnknown* content, tagKQGRAPHIMAGEPARAM* request, BOOL withoutSourceTime,
                                      OVT_TCDATASOURCE* dataSource, REFGUID contentId, IKQHwClip* clip)
{
    if (!request || !dataSource || !clip)
        return E_POINTER;
    // Everything up to the stored quality descriptor works on locals. A failure before the old
    // data source is released leaves the object as it was.
    platform::ComPtr<IOvtQualityFactor> factor;
    HRESULT hr = CImgQfxDataSourceCache::GetQualityFromRequest(content, request, factor.put(), withoutSourceTime, FALSE);
    if (FAILED(hr))
        return hr;
    if (!factor)
        return E_UNEXPECTED;
    LONGLONG mediaStart = 0;
    hr = clip->GetClipStreamOffset(&mediaStart);
    if (FAILED(hr))
        return hr;
    tagVUSKQualityDescriptor quality{};
    hr = VUSKFromOVT(nullptr, dataSource, factor.get(), &quality);
    if (FAILED(hr))
        return hr;
    GUID qid{};
    hr = VUSKStoreQualityDescriptor(&quality, &qid);
    if (FAILED(hr))
        return hr;

    // The previous data source has to go before its slot is written again below. If a later step
    // fails before the new one is made, haveDataSource stays false and Register refuses.
    m->ReleaseDataSource();
    m->quality = quality;
    const GUID lut = CurrentLut();
    tagVUSKVideoEssenceData essence{};
    hr = EssenceOf(clip, essence);
    if (FAILED(hr))
        return hr;
    // S_FALSE passes the FAILED test above. It means a clip without a parser, whose data source is
    // made with a null essence.
    const bool withEssence = hr == S_OK;
    hr = VUSKFromOVT(nullptr, dataSource, qid, contentId, static_cast<uint64_t>(mediaStart),
                     withEssence ? &essence : nullptr, lut, &m->dataSource);
    if (FAILED(hr))
        return hr;
    m->haveDataSource = true;

    // A GUID in text form takes 38 characters and a terminator, so 64 is ample.
    wchar_t text[64] = {};
    StringFromGUID2(contentId, text, 64);
    tagVUSKClipInfo record{};
    // Records lie end to end. With pieces of 100 and 50 the offsets are 0 and 100, and
    // runningStart ends at 150.
    record.offset = m->runningStart;
    record.duration = m->dataSource.duration;
    record.sourceid = GUID_NULL;
    // The text buffer is local, so the record needs a heap copy that lives until the destructor.
    record.channelname = wcsdup(text);
    if (!record.channelname)
        return E_OUTOFMEMORY;
    record.start = m->dataSource.start;
    record.dsrcid = contentId;
    std::memcpy(record.umidlabel, VUSK_DEFAULT_UMID_LABEL, sizeof record.umidlabel);
    m->records.push_back(record);
    // The start moves on only once the record is in the list, so a piece that failed leaves no gap
    // in the offsets.
    m->runningStart += record.duration;
    return S_OK;
}

HRESULT CKQRenderedClipInfo::Register(ULONG storageIndex, const wchar_t* name, IKQHwClip* clip)
{
    // Refuses when no piece was added, or when the latest AddPiece gave up the old data source
    // without getting a new one.
    if (m->records.empty() || !m->haveDataSource)
        return E_UNEXPECTED;
    // One quality and one data source, those of the latest piece, go along with the whole array of
    // records.
    return VUSKSetClipInfo(KQ_MT_IMAGE, storageIndex, name, clip, &m->quality, &m->dataSource, m->records.data(),
                           static_cast<ULONG>(m->records.size()), TRUE, TRUE);
}

} // namespace pendra
