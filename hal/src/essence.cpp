// The essence description of wrapped (MXF) files: the header from a
// container's description, the compression of an id with its two MXF
// labels, and the picture description and totals written to the mob chain.
#include "codec_picture.h"
#include "essence_labels.h"
#include "video_file_parser.h"

#include <corbel/lut_helpers.h>
#include <corbel/pixel_formats.h>
#include <kestral/video_compression_id.h>
#include <pendra/codec_manager.h>
#include <pirvel/mob_chain.h>

#include <cmath>
#include <cstring>
#include <new>

namespace zandor {
namespace {

constexpr BYTE kKeyPrefix[8] = {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x02, 0x01, 0x01};
constexpr BYTE kLabelPrefix[8] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01};
constexpr BYTE kSmpte[4] = {0x0D, 0x01, 0x03, 0x01};
constexpr BYTE kOwn[4] = {0x0E, 0x04, 0x03, 0x01};

// A label is 16 bytes: the prefix in bytes 0 to 7, the registry's four bytes in 8 to 11 and the
// four chosen values in 12 to 15. `out` must have room for all 16.
void SetLabel(BYTE* out, const BYTE* prefix, const BYTE* registry, BYTE a, BYTE b, BYTE c, BYTE d)
{
    std::memcpy(out, prefix, 8);
    std::memcpy(out + 8, registry, 4);
    out[12] = a;
    out[13] = b;
    out[14] = c;
    out[15] = d;
}

bool RateIs(double rate, double value)
{
    // The tolerance accepts both spellings of a fractional rate, 23.976 and 24000/1001, yet keeps
    // 23.976 apart from 24, which is 0.024 away.
    return std::fabs(rate - value) < 0.005;
}

// The S byte of uncompressed high-definition essence; -1 for another rate.
int HighDefinitionByte(bool wide, double rate, bool progressive)
{
    // Scan type matters only at 25, 29.97 and 30 in this table; the other rates have one byte each
    // whatever `progressive` says.
    if (wide) {
        if (RateIs(rate, 23.976) || RateIs(rate, 24000.0 / 1001))
            return 0x06;
        if (RateIs(rate, 24))
            return 0x16;
        if (RateIs(rate, 25))
            return progressive ? 0x26 : 0x2A;
        if (RateIs(rate, 29.97) || RateIs(rate, 30000.0 / 1001))
            return progressive ? 0x36 : 0x3A;
        if (RateIs(rate, 30))
            return progressive ? 0x46 : 0x4A;
        if (RateIs(rate, 50))
            return 0x52;
        if (RateIs(rate, 59.94) || RateIs(rate, 60000.0 / 1001))
            return 0x5A;
        if (RateIs(rate, 60))
            return 0x62;
        return -1;
    }
    // The two arrays run in parallel and `progressive` is not consulted: 25 is at index 2 and
    // gives 0x0A.
    const double rates[] = {23.976, 24, 25, 29.97, 30, 50, 59.94, 60};
    const int bytes[] = {0x02, 0x06, 0x0A, 0x12, 0x16, 0x1A, 0x22, 0x26};
    for (int i = 0; i < 8; ++i)
        if (RateIs(rate, rates[i]))
            return bytes[i];
    return -1;
}

// Returns x and hands y back through the pointer. 0xFF means that the id has no row, which is
// unambiguous since x is 1 or 2 in the table.
BYTE PackedByteX(DWORD id, BYTE* y)
{
    struct Row {
        DWORD id;
        BYTE x, y;
    };
    // The ids are not contiguous: 2014 to 2020 have no row and get their label from the video
    // standard in ChooseMxfLabels.
    static const Row kRows[] = {{2000, 2, 1}, {2001, 1, 1}, {2002, 1, 2}, {2003, 2, 2},  {2004, 2, 3},  {2005, 1, 3},
                                {2006, 1, 4}, {2007, 2, 4}, {2008, 1, 5}, {2009, 1, 6},  {2010, 2, 5},  {2011, 2, 6},
                                {2012, 1, 7}, {2013, 1, 8}, {2021, 1, 9}, {2022, 1, 10}, {2023, 1, 11}, {2024, 1, 12}};
    for (const Row& r : kRows) {
        if (r.id == id) {
            *y = r.y;
            return r.x;
        }
    }
    *y = 0;
    return 0xFF;
}

} // namespace

// Fills the two 16-byte labels, `k` from the key prefix in most branches and `c` from the label
// prefix. The order of the tests matters: the first match wins, so a mono pixel format decides
// before any compression id is looked at. Some branches write `k` before they find that no label
// fits, so after a failure the contents of both buffers must not be used.
HRESULT ChooseMxfLabels(const MxfEssence& e, BYTE* k, BYTE* c)
{
    const GUID& pf = e.pixelFormat;
    const bool progressive = e.fieldDominance == 2;
    const DWORD id = e.compressionId;
    if (pf == VEMTUID_MONO_RAW_8_TD || pf == VEMTUID_MONO_S2_14 || pf == VEMTUID_MONO_RAW_16 ||
        pf == VEMTUID_MONO_RAW_16_TD || pf == VEMTUID_MONO_FLOAT) {
        // VEMTUID_MONO_RAW_16 and its TD form are not named in the choice below; they share the
        // closing value 0x02.
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x08, 0x00);
        const BYTE v = pf == VEMTUID_MONO_RAW_8_TD ? 0x01
                       : pf == VEMTUID_MONO_S2_14  ? 0x03
                       : pf == VEMTUID_MONO_FLOAT  ? 0x05
                                                   : 0x02;
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x08, v, 0x00);
    } else if (KSIsVcIDDV(id)) {
        SetLabel(k, kKeyPrefix, kSmpte, 0x18, 0x01, 0x02, 0x01);
        // The 50 family differs from the rest by 0x10 in byte 14 for standards 2 and 4: 0x41
        // becomes 0x51 and 0x40 becomes 0x50.
        const bool fifty = KSIsVcIDDV_50(id) != 0;
        if (e.standard == 4) {
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x02, fifty ? 0x51 : 0x41, 0x02);
        } else if (e.standard == 2) {
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x02, fifty ? 0x50 : 0x40, 0x02);
        } else if (e.standard == 64 && e.width == 1920 && e.height == 1080 && !progressive &&
                   (RateIs(e.rate, 25) || RateIs(e.rate, 29.97) || RateIs(e.rate, 30))) {
            // Reached for interlaced 1080-line pictures alone. 25 gives 0x61, while 29.97 and 30
            // share 0x60.
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x02, RateIs(e.rate, 25) ? 0x61 : 0x60, 0x02);
        } else if (e.standard == 64 && e.width == 1280 && e.height == 720) {
            // The frame rates fall into two families, and the lower rates go with the family they
            // belong to: 23.976 is labelled 0x62 like 60, and 25 is labelled 0x63 like 50. A rate
            // in neither family has no label.
            const bool sixty = RateIs(e.rate, 60) || RateIs(e.rate, 59.94) || RateIs(e.rate, 30) ||
                               RateIs(e.rate, 29.97) || RateIs(e.rate, 24) || RateIs(e.rate, 23.976);
            const bool fiftyHz = RateIs(e.rate, 50) || RateIs(e.rate, 25);
            if (!sixty && !fiftyHz)
                return E_FAIL;
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x02, sixty ? 0x62 : 0x63, 0x02);
        } else {
            return E_FAIL;
        }
    } else if (id >= 160 && id <= 162 && (e.standard == 4 || e.standard == 2)) {
        SetLabel(k, kKeyPrefix, kSmpte, 0x05, 0x01, 0x01, 0x00);
        // Each id takes two successive values, the first for standard 4 and the second for
        // standard 2. Id 161 gives 3 or 4, and the three ids together fill 1 to 6.
        const BYTE v = static_cast<BYTE>(2 * (id - 160) + (e.standard == 4 ? 1 : 2));
        SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x01, v, 0x7F);
    } else if (KSIsVcIDJFIF(id)) {
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x01, 0x00);
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x01, 0x00, 0x00);
    } else if (id == 1 && (e.standard == 4 || e.standard == 2 || e.standard == 64)) {
        // Uncompressed essence of a known video standard. Standards 2 and 4 need just the scan
        // type, while 64 is split further by raster and rate.
        SetLabel(k, kKeyPrefix, kSmpte, 0x15, 0x01, 0x03, 0x00);
        if (e.standard == 4) {
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x05, 0x01, progressive ? 0x1E : 0x06);
        } else if (e.standard == 2) {
            SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x05, 0x01, progressive ? 0x1A : 0x02);
        } else {
            // `r` becomes byte 14 of the label, and `wide` selects which of the two rate tables
            // supplies byte 15.
            struct Raster {
                DWORD w, h;
                BYTE r;
                bool wide;
            };
            static const Raster kRasters[] = {{1920, 1080, 0x02, true},
                                              {1280, 720, 0x03, false},
                                              {960, 540, 0x05, true},
                                              {480, 270, 0x04, true},
                                              {640, 360, 0x06, false}};
            const Raster* found = nullptr;
            // The rasters in the table are distinct, so at most one row matches and the loop needs
            // no early exit.
            for (const Raster& r : kRasters)
                if (r.w == e.width && r.h == e.height)
                    found = &r;
            // A raster outside the table still gets a label, from the kOwn registry, instead of
            // failing.
            if (!found) {
                SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x05, 0x00, 0x00);
            } else {
                // Interlaced 1920x1080 at 25 frames gives 0x2A, so the label ends in 02 05 02 2A.
                // For an unlisted rate the 1080 and 720 rasters change to kOwn labels, and the
                // smaller rasters keep the kSmpte label with a last byte of 0.
                const int s = HighDefinitionByte(found->wide, e.rate, progressive);
                if (s >= 0)
                    SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x05, found->r, static_cast<BYTE>(s));
                else if (found->r == 0x02)
                    SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x05, progressive ? 0x01 : 0x02, 0x00);
                else if (found->r == 0x03)
                    SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x05, 0x03, 0x00);
                else
                    SetLabel(c, kLabelPrefix, kSmpte, 0x02, 0x05, found->r, 0x00);
            }
        }
    } else if (id == 1) {
        // Uncompressed essence of any other standard is told apart by pixel format alone; a format
        // not named below keeps the value 0.
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x08, 0x00);
        BYTE v = 0x00;
        if (pf == VEMTUID_MONO_RAW_8_TD)
            v = 0x01;
        else if (pf == VEMTUID_RGBA_S2_14)
            v = 0x03;
        else if (pf == VEMTUID_MONO_RAW_16 || pf == VEMTUID_MONO_RAW_16_TD)
            v = 0x02;
        else if (pf == VEMTUID_RGBA_RAW_32)
            v = 0x05;
        else if (pf == VEMTUID_RGBA_FLOAT)
            v = 0x06;
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x08, v, 0x00);
    } else if (KSIsVcIDPacked(id) && !KSIsVcIDRGBPacked(id)) {
        // RGB packed ids are kept out of this branch, because SetCompressionId turns those into
        // uncompressed id 1 with a 10-bit pixel format.
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x07, 0x00);
        BYTE y = 0;
        BYTE x = PackedByteX(id, &y);
        if (x == 0xFF) {
            // An id without a row is labelled by its standard. Rows have y values from 1 up, so y
            // = 0 sets these labels apart from the table's.
            x = (e.standard == 2 || e.standard == 4) ? 0x01 : e.standard == 64 ? 0x02 : 0x00;
            y = 0;
        }
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x07, x, y);
    } else if (id >= 2500 && id <= 2588) {
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x07, 0x00);
        BYTE v = 0;
        // Three runs of 25 ids start at 0x01, 0x20 and 0x40, so they do not overlap: 2524 gives
        // 0x19, 2530 gives 0x20 and 2584 gives 0x58.
        if (id <= 2524)
            v = static_cast<BYTE>(id - 2499);
        else if (id >= 2530 && id <= 2554)
            v = static_cast<BYTE>(0x20 + (id - 2530));
        else if (id >= 2560 && id <= 2584)
            v = static_cast<BYTE>(0x40 + (id - 2560));
        else {
            // The ids lying between and after the runs follow no formula. Their values start at
            // 0x59, just past the last run, except for 2529 and 2559, which have 0.
            static const struct {
                DWORD id;
                BYTE v;
            } kOthers[] = {{2525, 0x59}, {2526, 0x60}, {2527, 0x65}, {2528, 0x66}, {2529, 0x00},
                           {2555, 0x61}, {2556, 0x62}, {2557, 0x67}, {2558, 0x68}, {2559, 0x00},
                           {2585, 0x63}, {2586, 0x64}, {2587, 0x69}, {2588, 0x6A}};
            for (const auto& o : kOthers)
                if (o.id == id)
                    v = o.v;
        }
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x10, v, 0x00);
    } else if (KSIsVcIDVORN_HD(id)) {
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x06, 0x00);
        static const struct {
            DWORD id;
            BYTE x, y;
        } kRows[] = {{1235, 1, 1}, {1237, 1, 2}, {1238, 1, 3}, {1241, 2, 1}, {1242, 2, 2}, {1243, 2, 3},
                     {1244, 2, 4}, {1250, 3, 1}, {1251, 3, 2}, {1252, 3, 3}, {1253, 1, 4}};
        // An id of this family without a row keeps 0 and 0 and still gets a label.
        BYTE x = 0, y = 0;
        for (const auto& r : kRows) {
            if (r.id == id) {
                x = r.x;
                y = r.y;
            }
        }
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x06, x, y);
    } else if (KSIsVcIDRLE(id)) {
        SetLabel(k, kKeyPrefix, kOwn, 0x15, 0x00, 0x09, 0x00);
        BYTE v = 0;
        // Ids from 3000 go in groups of seven, the group in the high digit and the place, counted
        // from 1, in the low one. For 3010 the group is 1 and the place 4, giving 0x14; 3041 ends
        // the scheme at 0x57. The two short runs after it start at 0x64 and 0x74, and ids above
        // 3049 keep 0.
        if (id <= 3041)
            v = static_cast<BYTE>(0x10 * ((id - 3000) / 7) + (id - 3000) % 7 + 1);
        else if (id <= 3045)
            v = static_cast<BYTE>(0x64 + (id - 3042));
        else if (id <= 3049)
            v = static_cast<BYTE>(0x74 + (id - 3046));
        SetLabel(c, kLabelPrefix, kOwn, 0x02, 0x09, v, 0x00);
    } else if (KSIsVcIDAVCIntra(id)) {
        // Written out in full because its eighth byte, 0x0A, differs from the one in kLabelPrefix.
        static const BYTE kAvc[16] = {0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x0A,
                                      0x0D, 0x01, 0x03, 0x01, 0x02, 0x10, 0x60, 0x02};
        std::memcpy(c, kAvc, 16);
        std::memcpy(k, kAvc, 16);
    } else {
        return E_FAIL;
    }
    // The common last step for each branch that found a label, so the values passed to SetLabel
    // for `k` are not the final ones: a key set as 15 01 03 00 leaves here as 15 01 03 01.
    k[13] = 1;
    k[15] = static_cast<BYTE>(k[15] + 1);
    return S_OK;
}

// A copy of the header fields at the moment of the call. It has to be taken after raster and
// dominance are corrected, since later changes to the header do not reach it.
MxfEssence CFENNIXVideoFileParser::EssenceOfHeader() const
{
    MxfEssence e;
    e.compressionId = m_header.compressionId;
    e.pixelFormat = m_header.pixelFormat;
    e.standard = m_header.videoStandard;
    e.width = m_header.dwWidth;
    e.height = m_header.dwHeight;
    e.fieldDominance = m_header.fieldDominance;
    e.rate = m_header.frameRate;
    return e;
}

// Asks the codec manager about the essence as the header now describes it and keeps the answer in
// m_codecPicture for SetCompressionId and SetMobChainInfo.
HRESULT CFENNIXVideoFileParser::AskCodecOfHeader()
{
    // The manager is created on the first question and kept for later ones.
    if (!m_codecManager) {
        auto* manager = new (std::nothrow) SWCodecManager();
        if (!manager)
            return E_OUTOFMEMORY;
        // A manager that does not initialise is released and not stored, so the next question
        // starts afresh.
        if (FAILED(manager->Initialize())) {
            manager->Release();
            return E_UNEXPECTED;
        }
        m_codecManager = manager;
    }
    const MxfEssence question = EssenceOfHeader();
    const HRESULT hr = AskCodec(m_codecManager, question, &m_codecPicture);
    // Recorded even when no codec knows the id, since AskCodec succeeds then too. This keeps
    // SetMobChainInfo from asking again for the same id.
    if (SUCCEEDED(hr))
        m_codecAskedFor = question.compressionId;
    return hr;
}

// Makes the header describe essence compressed with `id`. Standard, raster, pixel format, rate and
// dominance must already be in the header, because the raster corrections, the question to the
// codec and the choice of labels read them, in that order.
HRESULT CFENNIXVideoFileParser::SetCompressionId(DWORD id)
{
    m_header.compressed = TRUE;
    m_header.compressionId = id;
    m_header.compressionGuid = KSGuidFromVcID(id);
    // Packed RGB ends up as uncompressed essence with a 10-bit pixel format. The width picks the
    // byte order: 2560 still gets the LE format and anything wider the BE one. The return comes
    // before the codec and the labels, so the labels stay as the caller had them.
    if (KSIsVcIDRGBPacked(id)) {
        const bool mono = MonoFormat(m_header.pixelFormat);
        const bool big = m_header.dwWidth > 2560;
        m_header.pixelFormat =
            mono ? (big ? VEMTUID_MONO_10BE : VEMTUID_MONO_10LE) : (big ? VEMTUID_RGB_10BE : VEMTUID_RGB_10LE);
        m_header.compressionId = 1;
        m_header.compressed = FALSE;
        m_header.compressionGuid = GUID_NULL;
        return S_OK;
    }
    // These two standards have a fixed raster, which replaces whatever size and dominance were
    // given. It must be in place before the codec is asked, since the scheme is built from the
    // header.
    if (m_header.videoStandard == 2) {
        m_header.dwWidth = 720;
        m_header.dwHeight = 486;
        m_header.fieldDominance = 0;
    } else if (m_header.videoStandard == 4) {
        m_header.dwWidth = 720;
        m_header.dwHeight = 576;
        m_header.fieldDominance = 1;
    }
    // The width becomes that of the full raster, so 960 by 720 turns into 1280 by 720.
    // ChooseMxfLabels matches DV of standard 64 by exactly 1920x1080 or 1280x720 and would fail
    // with a narrower width.
    if (KSIsVcIDDV_100(id)) {
        if (m_header.dwHeight == 1080)
            m_header.dwWidth = 1920;
        else if (m_header.dwHeight == 720)
            m_header.dwWidth = 1280;
    }
    // Only the 1440-wide form is widened; other sizes of the family stay as they are.
    if (KSIsVcIDVORN_HD_TR(id) && m_header.dwWidth == 1440 && m_header.dwHeight == 1080)
        m_header.dwWidth = 1920;
    HRESULT hr = AskCodecOfHeader();
    if (FAILED(hr))
        return hr;
    // Without a codec for the id, or a figure from it, a ratio already known is
    // kept rather than replaced by a guess.
    if (m_codecPicture.found && m_codecPicture.ratio > 0)
        m_header.compressionRatio = m_codecPicture.ratio;
    else if (!(m_header.compressionRatio > 0))
        m_header.compressionRatio = 1.0;
    // An unknown codec was no error above, but an id without a label fails the call here, after
    // the header has already been changed.
    return ChooseMxfLabels(EssenceOfHeader(), m_labelK, m_labelC);
}

// Rebuilds the whole header, the labels and the index from a container's description. The header
// is cleared first, so nothing from an earlier load shows through, but a failure further down
// leaves it partly filled.
HRESULT CFENNIXVideoFileParser::LoadDescription(const BYTE* r, size_t size)
{
    if (!r || size < kEssenceDescriptionBytes)
        return E_INVALIDARG;
    EssenceDescription d;
    ReadEssenceDescription(r, &d);
    m_header = tagKQHwFileHeader{};
    m_header.dwSize = KQHW_FILE_HEADER_SIZE;
    m_header.dwVersion = KQHW_FILE_VERSION;
    m_header.fileType = GUID_KQHwVideoFileType;
    m_header.frameRate = d.rate;
    // A missing sector size is kept as a unit of one byte, never as 0.
    m_header.sectorSize = d.sectorSize ? d.sectorSize : 1;
    m_header.aspectX = d.aspectX;
    m_header.aspectY = d.aspectY;
    m_header.pixelFormat = d.pixelFormat;
    m_header.videoStandard = d.standard;
    m_header.fieldDominance = d.fieldDominance;
    m_header.dwHeight = d.height;
    m_header.dwWidth = d.width;
    m_header.prefixBytes = d.prefix;
    // The essence counts as uncompressed until SetCompressionId says otherwise.
    m_header.compressionId = 1;
    m_header.compressionRatio = 1.0;
    // Default labels, which stay for uncompressed and packed RGB essence; for other ids
    // SetCompressionId has new ones chosen.
    SetLabel(m_labelK, kKeyPrefix, kOwn, 0x15, 0x00, 0x04, 0x00);
    SetLabel(m_labelC, kLabelPrefix, kOwn, 0x02, 0x04, 0x00, 0x00);
    // All uncompressed ids are folded into 1, so the tests below need to compare with one value
    // only.
    const DWORD id = KSIsVcIDUncompressed(d.compressionId) ? 1 : d.compressionId;
    if (id == 1) {
        m_header.extraLines = d.extraLines;
        ULONG bytes = 0;
        if (d.extraLines && SUCCEEDED(KQHWComputeBufferSize(static_cast<LONG>(d.width), static_cast<LONG>(d.extraLines),
                                                            d.pixelFormat, &bytes)))
            m_header.extraLineBytes = bytes;
        // The described height includes the extra lines and the header's does not: 1112 lines with
        // 32 extra become 1080. A height smaller than the extra lines gives 0 instead of wrapping
        // around.
        m_header.dwHeight = d.height >= d.extraLines ? d.height - d.extraLines : 0;
    } else {
        HRESULT hr = SetCompressionId(id);
        if (FAILED(hr))
            return hr;
    }
    // Without a lookup table id of its own, the essence gets the preset one.
    m_header.lutId = d.lutId == GUID_NULL ? KQGetPresetLUTId(LutPreset_ITU601_709) : d.lutId;
    // A stored frame is prefix, extra lines, picture and possibly padding. Taking off the first
    // two leaves the picture with its padding, and the comparison below keeps the unsigned
    // subtraction from wrapping when the stored size is too small.
    const ULONGLONG fixed = static_cast<ULONGLONG>(d.prefix) + m_header.extraLineBytes;
    m_header.dwFrameBufferBytes = d.storedBytes > fixed ? static_cast<DWORD>(d.storedBytes - fixed) : 0;
    // An uncompressed picture may be followed by padding up to the next frame: the picture is its raster.
    ULONG pictureBytes = 0;
    // A 1920x1080 picture at 2 bytes per pixel is 4,147,200 bytes; stored in 4,149,248, its buffer
    // size drops to the former. The size is only ever lowered. `id` is the described id, so packed
    // RGB, which the header now holds as id 1, keeps its stored size.
    if (id == 1 &&
        SUCCEEDED(KQHWComputeBufferSize(static_cast<LONG>(m_header.dwWidth), static_cast<LONG>(m_header.dwHeight),
                                        d.pixelFormat, &pictureBytes)) &&
        pictureBytes != 0 && pictureBytes < m_header.dwFrameBufferBytes)
        m_header.dwFrameBufferBytes = pictureBytes;
    // Placed after the compression branch so that these labels replace the ones chosen there.
    if (d.singleChannel) {
        SetLabel(m_labelK, kKeyPrefix, kOwn, 0x15, 0x00, 0x08, 0x00);
        SetLabel(m_labelC, kLabelPrefix, kOwn, 0x02, 0x08, 0x00, 0x00);
        m_labelK[13] = 1;
    }
    m_header.frameCount = d.frameCount;
    // Without a stated total, the stored frame size times the frame count stands in.
    m_header.totalBytes = d.totalBytes ? d.totalBytes : d.frameCount * d.storedBytes;
    m_indexed = FALSE;
    // Cleared even when the description has no index, so that entries of an earlier load do not
    // survive.
    m_index.clear();
    if (d.index) {
        // An index given with a frame count of 0 is still read, as one entry.
        const ULONGLONG entries = d.frameCount ? d.frameCount : 1;
        // Limits the index to 67,108,864 entries before any memory is taken for it.
        if (entries > (1ull << 26))
            return E_OUTOFMEMORY;
        // Growing the index can throw; the exception is turned into a result code here and does
        // not leave the method.
        try {
            ReadIndexBytes(d.index, static_cast<size_t>(entries), &m_index);
        } catch (...) {
            return E_OUTOFMEMORY;
        }
        // Set after the entries are in place, so a failed read does not leave a parser that
        // believes it has an index.
        m_indexed = TRUE;
        m_header.indexBytes = static_cast<DWORD>(entries * kIndexEntryBytes);
    }
    // Writing starts where the data starts.
    m_dataStart = m_writePos = d.dataStart;
    // Comes last, once each step above has succeeded.
    m_headerValid = TRUE;
    return S_OK;
}

namespace {

// The video attributes of the chain's selected stream: of its chunk when it has one.
HRESULT VideoAttributesOf(IMobChainInfo* chain, LONG layout, IMobChainVideoAttributes** out,
                          IMobChainStreamInfo** streamOut, IMobChainChunk** chunkOut)
{
    *out = nullptr;
    // The selection has to come first, because the stream and chunk fetched next are the selected
    // ones.
    HRESULT hr = chain->SelectVideoStream(layout);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMobChainStreamInfo> stream;
    platform::ComPtr<IMobChainChunk> chunk;
    hr = chain->GetSelectedVideoStream(stream.put(), chunk.put());
    if (FAILED(hr))
        return hr;
    // A successful call may still yield no stream, which counts as an error; a missing chunk is
    // normal and makes the stream's own attributes serve.
    if (!stream)
        return E_UNEXPECTED;
    platform::ComPtr<IMobChainMediaAttributes> media;
    hr = chunk ? chunk->GetMediaAttributes(media.put()) : stream->GetMediaAttributes(media.put());
    if (FAILED(hr))
        return hr;
    if (!media)
        return E_UNEXPECTED;
    hr = media->QueryInterface(IID_IMobChainVideoAttributes, reinterpret_cast<void**>(out));
    if (FAILED(hr))
        return E_UNEXPECTED;
    // detach passes the reference to the caller, who must release it. This happens on success
    // alone, so after a failure streamOut and chunkOut have not been written.
    if (streamOut)
        *streamOut = stream.detach();
    if (chunkOut)
        *chunkOut = chunk.detach();
    return S_OK;
}

} // namespace

// Writes a display geometry to the attached chain. `g` must hold at least 15 values, since index
// 14 is read.
HRESULT CFENNIXVideoFileParser::SetGeometryOfMobChain(const LONG* g)
{
    if (!g)
        return E_POINTER;
    if (!m_mobChain)
        return E_UNEXPECTED;
    platform::ComPtr<IMobChainStreamInfo> stream;
    HRESULT hr = (m_mobChain->*pirvel_names::GetStreamObjects)(stream.put(), nullptr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IMobChainMediaAttributes> media;
    if (!stream || FAILED(stream->GetMediaAttributes(media.put())) || !media)
        return E_UNEXPECTED;
    platform::ComPtr<IMobChainVideoAttributes> video;
    hr = media->QueryInterface(IID_IMobChainVideoAttributes, video.put_void());
    if (FAILED(hr))
        return hr;
    // Each further setter runs only if the one before it succeeded, so `hr` ends up as the first
    // failure and the rest is left unwritten.
    hr = video->SetStoredSize(g[0], g[1], true);
    if (SUCCEEDED(hr))
        hr = video->SetSampledRect(g[5], g[6], g[3], g[4], true);
    if (SUCCEEDED(hr))
        hr = video->SetDisplayRect(g[9], g[10], g[8], g[7], true);
    if (SUCCEEDED(hr))
        hr = video->SetValueU(g[14]);
    return hr;
}

// Writes the sizes and the frame count of the finished essence to the chain, from the header as it
// stands at the call.
HRESULT CFENNIXVideoFileParser::WriteTotals()
{
    // With writing locked, or without a file or chain, there is nothing to report, and that is a
    // success.
    if (m_writeLocked || !m_file || !m_mobChain)
        return S_OK;
    platform::ComPtr<IMobChainVideoAttributes> attributes;
    platform::ComPtr<IMobChainStreamInfo> stream;
    platform::ComPtr<IMobChainChunk> chunk;
    HRESULT hr = VideoAttributesOf(m_mobChain, m_mono ? 2 : 1, attributes.put(), stream.put(), chunk.put());
    if (FAILED(hr))
        return hr;
    const bool variable = m_header.compressed && !m_header.fixedSize;
    // Zero stands for no common frame size: frames of a variable-size compression differ, and an
    // empty essence has none.
    const LONG stored = (variable || m_header.frameCount == 0) ? 0 : static_cast<LONG>(StoredFrameSize());
    if (FAILED(hr = attributes->SetValueS(stored)))
        return hr;
    if (FAILED(hr = attributes->SetVideoValue64(static_cast<LONGLONG>(m_header.totalBytes))))
        return hr;
    // The chain's frame padding is what follows each picture up to the next frame, in bits.
    const ULONGLONG picture =
        static_cast<ULONGLONG>(m_header.prefixBytes) + m_header.extraLineBytes + m_header.dwFrameBufferBytes;
    // A stored size of 4,149,248 with a picture of 4,147,200 leaves 2,048 bytes, written below as
    // 16,384 bits. When `stored` is 0 the comparison yields 0 and the subtraction cannot wrap.
    const ULONGLONG tail = static_cast<ULONGLONG>(stored) > picture ? static_cast<ULONGLONG>(stored) - picture : 0;
    if (FAILED(hr = attributes->SetValueR(static_cast<LONG>(tail * 8))))
        return hr;
    if (FAILED(hr = attributes->SetCodecID(m_header.lutId)))
        return hr;
    // The length is counted in frames and is written after all the attributes have been accepted.
    return stream->SetLength(static_cast<LONGLONG>(m_header.frameCount));
}

// Attaches the chain and writes the picture description to it. Pixel format, sector size and
// compression id go in for all essence; after that, uncompressed essence takes its line map from
// fixed values and compressed essence from the codec's answer. A failure partway leaves the
// attributes written so far in the chain.
STDMETHODIMP CFENNIXVideoFileParser::SetMobChainInfo(IMobChainInfo* mobChain)
{
    if (!mobChain)
        return E_POINTER;
    AttachMobChainInfo(mobChain);
    platform::ComPtr<IMobChainVideoAttributes> attributes;
    HRESULT hr = VideoAttributesOf(mobChain, m_mono ? 2 : 1, attributes.put(), nullptr, nullptr);
    if (FAILED(hr))
        return hr;
    // The picture description of the essence.
    if (FAILED(hr = attributes->SetPixelFormat(m_header.pixelFormat)))
        return hr;
    if (FAILED(hr = attributes->SetValueT(static_cast<LONG>(SectorSize()))))
        return hr;
    const BOOL progressive = m_header.fieldDominance == 2;
    // The dominance given with a line map: the chain's own, corrected by the essence's.
    const auto correctedDominance = [&] {
        // Starts from the essence's own dominance, since the result of the query is not checked.
        LONG captured = m_header.fieldDominance;
        attributes->GetFieldDominance(&captured);
        return KQHWGetCorrectedCapturedFieldDominance(static_cast<KQVideoFieldDominance>(captured),
                                                      static_cast<KQVideoFieldDominance>(m_header.fieldDominance));
    };
    if (FAILED(hr = attributes->SetCompressionID(static_cast<LONG>(m_header.compressionId), progressive)))
        return hr;
    if (!m_header.compressed) {
        // Interlaced pictures name one line for each field, progressive high-definition ones a
        // single line.
        LONG lines[2] = {0, 0};
        LONG count = 0;
        // The standard starts as the header's and is then asked of the chain, whose answer decides
        // the map and the layout below.
        LONG standard = m_header.videoStandard;
        attributes->GetSignalStandard(&standard);
        if (standard == 2) {
            lines[0] = 16, lines[1] = 278, count = 2;
        } else if (standard == 4) {
            lines[0] = 15, lines[1] = 328, count = 2;
        } else if (standard == 64 && m_header.dwHeight == 720) {
            lines[0] = 26, count = 1;
        } else if (standard == 64 && m_header.dwHeight == 1080) {
            if (progressive)
                lines[0] = 42, count = 1;
            else
                lines[0] = 21, lines[1] = 584, count = 2;
        }
        // A standard or height without a case above is written with a count of 0.
        if (FAILED(hr = attributes->SetLineMap(count, lines, correctedDominance())))
            return hr;
        if (FAILED(hr = attributes->SetFrameLayout((standard == 2 || standard == 4) ? 4 : 0)))
            return hr;
        // Uncompressed essence ends here; pixel layout and aspect ratio are written for compressed
        // essence alone.
        return S_OK;
    }
    // Files created with their compression in the open arguments never set it
    // by id: their codec is asked here.
    if (m_codecAskedFor != m_header.compressionId && FAILED(hr = AskCodecOfHeader()))
        return hr;
    // An id no codec knows is no failure: the general attributes above stay written and the rest
    // of the chain is left as it was.
    if (!m_codecPicture.found)
        return S_OK;
    // Compressed essence: the line map the codec's data format names, with the
    // dominance corrected as for uncompressed essence; where it names none, the
    // map (and the dominance given with it) the chain holds is kept.
    const CodecPicture& p = m_codecPicture;
    if (p.lineMapCount > 0) {
        LONG lines[2] = {p.lineMap[0], p.lineMap[1]};
        if (FAILED(hr = attributes->SetLineMap(p.lineMapCount, lines, correctedDominance())))
            return hr;
    }
    // A layout of -1 means the codec named none that fits, and the chain keeps its own.
    if (p.frameLayout >= 0 && FAILED(hr = attributes->SetFrameLayout(p.frameLayout)))
        return hr;
    // An unknown matrix, 0, matches neither branch; `hr` then still holds the earlier success and
    // the chain's pixel layout is kept.
    if (p.matrix == 1 || p.matrix == 2) {
        // RGB and mono: the largest component code stands where colour
        // difference keeps its reference white.
        hr = attributes->SetPixelLayout(p.matrix, p.depth, 0, 0, 0, p.white, 0);
    } else if (p.matrix == 1024 || p.matrix == 2048) {
        // For 10-bit 4:2:2 of matrix 2048 this passes 10, 2, 1, 64, 940 and 897 after the matrix.
        hr = attributes->SetPixelLayout(p.matrix, p.depth, p.horizontal, p.vertical, p.black, p.white, p.range);
    }
    if (FAILED(hr))
        return hr;
    // A ratio with a zero side says nothing, so both sides must be set before the chain's own is
    // replaced.
    if (m_header.aspectX && m_header.aspectY &&
        FAILED(hr = attributes->SetAspectRatio(static_cast<LONG>(m_header.aspectX), static_cast<LONG>(m_header.aspectY))))
        return hr;
    return S_OK;
}

} // namespace zandor
