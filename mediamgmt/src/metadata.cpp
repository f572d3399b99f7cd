/*
 * Turns a media file's mob chain into one block of bytes that the caller owns. KQHWGetMetadata
 * wraps the server's chain in a ServerMetadataChain and passes it to WriteMetadata, which sees it
 * only through the MetadataChain interface. VuskFillBlob asks the chain for its values and gathers
 * them in a ClipInfoBlob; that is written to a memory stream and copied to COM task memory. The
 * picture questions share one cached video attributes object, found by Picture on first need. A
 * chain without chunks gives S_FALSE and no block.
 */
#include "metadata.h"

#include "clip_info_blob.h"

#include <vusk/file_names.h>
#include <vusk/records.h>

#include <kestral/time_value.h>
#include <kestral/video_compression_id.h>

#include <pirvel/mob_chain.h>

#include <platform/heap.h>

#include <cstring>

namespace vusk {

namespace {

// With g at 3, h alone decides; with g at 2 the result is DOMINANCE2 whatever h says. Otherwise h
// of 1 gives DOMINANCE1, and h of 2 gives it only when g is 1. So h=2, g=1 yields DOMINANCE1,
// while h=2, g=0 yields no bit.
uint32_t VuskDominanceBits(LONG h, LONG g)
{
    int dominance = 0;
    if (g == 3)
        dominance = h == 2 ? 2 : h == 1 ? 1 : 0;
    else if (g == 2)
        dominance = 2;
    else if (h == 1 || (h == 2 && g == 1))
        dominance = 1;
    return dominance == 2 ? VUSK_PLANES_DOMINANCE2 : dominance == 1 ? VUSK_PLANES_DOMINANCE1 : 0;
}

// Precision 0, 1 or 2 becomes the single bit 1, 2 or 4, and an odd matching value adds 8:
// precision 1 with matching 1 gives 10. A missing or unlisted precision gives 15.
uint32_t VuskQualityFlags(bool present, LONG precision, LONG matching)
{
    if (!present)
        return 15;
    uint32_t flags = precision == 0 ? 1 : precision == 1 ? 2 : precision == 2 ? 4 : 15;
    // 15 already contains the 8, so adding it again would carry into the next bit and give 23.
    if (flags != 15 && (matching & 1))
        flags += 8;
    return flags;
}

// May leave the blob half filled when a question fails, so the content counts only when the result
// is S_OK.
HRESULT VuskFillBlob(MetadataChain& chain, ClipInfoBlob& blob, int legacyFlag)
{
    std::vector<HJ::SourceRecord> chunks;
    if (FAILED(chain.GetChunks(chunks)))
        return VUSK_E_METADATA;
    // No chunks is not an error: S_FALSE tells the caller that there is nothing to write.
    if (chunks.empty())
        return S_FALSE;
    bool dropFrame = false;
    if (FAILED(chain.GetDropFrame(dropFrame)))
        return VUSK_E_METADATA;
    uint32_t flags = dropFrame ? VUSK_PLANES_DROPFRAME : 0;
    if (chain.HasVideo()) {
        LONG h = 0;
        LONG g = 0;
        bool still = false;
        MetadataChain::PlaneLayout layout;
        bool carried = false;
        // The questions run from left to right and stop at the first failure. World size and LUT
        // identifier go straight into the blob, the rest into locals that become flags below.
        if (FAILED(chain.GetPictureDominance(h)) || FAILED(chain.GetFieldOrder(g)) || FAILED(chain.GetStill(still)) ||
            FAILED(chain.GetWorldSize(blob.worldWidth, blob.worldHeight)) || FAILED(chain.GetPlaneLayout(layout)) ||
            FAILED(chain.GetCarriedAttribute(carried)) || FAILED(chain.GetRGBLUTId(blob.rgbLUTid)))
            return VUSK_E_METADATA;
        flags |= VuskDominanceBits(h, g);
        if (still)
            flags |= VUSK_PLANES_STATIC;
        // A compressed picture is marked as having alpha only when a single stream carries both.
        // Uncompressed, a single stream counts as picture alone, and otherwise the selected stream
        // decides: 1 is the picture, another index the alpha. An uncompressed two-stream chain
        // with stream 2 selected therefore gets VUSK_PLANES_ALPHA without VUSK_PLANES_PICTURE.
        if (layout.compressed) {
            flags |= VUSK_PLANES_PICTURE;
            if (layout.layoutFirst == 1 && layout.alpha == 1)
                flags |= VUSK_PLANES_ALPHA;
        } else if (layout.videoChannelValue == 1) {
            flags |= VUSK_PLANES_PICTURE;
        } else {
            flags |= layout.layoutSecond == 1 ? VUSK_PLANES_PICTURE : VUSK_PLANES_ALPHA;
        }
        if (carried)
            flags |= VUSK_PLANES_CARRIED;
        bool present = false;
        LONG precision = 0;
        LONG matching = 0;
        if (FAILED(chain.GetPrecision(present, precision, matching)))
            return VUSK_E_METADATA;
        blob.video = true;
        blob.qualityFlags = VuskQualityFlags(present, precision, matching);
    }
    if (chain.HasAudio()) {
        double rate = 0;
        tagKQTIMEFORMAT format{};
        if (FAILED(chain.GetEditRate(rate)) ||
            FAILED(KQGetTimeFormatFromSampleRate(&format, rate, dropFrame ? 1 : 0, 0)))
            return VUSK_E_METADATA;
        // With audio, only the flags inside the VUSK_PLANES_AUDIO_KEPT mask survive, and the time
        // format found from the edit rate shares the word with them.
        flags = (flags & VUSK_PLANES_AUDIO_KEPT) | static_cast<uint32_t>(format);
    }
    // Added after the audio step, so its mask cannot remove the legacy flag.
    blob.flags = flags | (legacyFlag ? VUSK_PLANES_LEGACY : 0);
    blob.countTerminator = true;
    // One entry for each chunk, in the chain's order. The source UMID supplies the entry's source
    // identifier and label, the file UMID its dsrcid.
    for (const HJ::SourceRecord& record : chunks) {
        ClipInfoEntry e;
        e.offset = record.position;
        e.duration = record.length;
        e.sourceid = record.sourceUMID.material;
        e.channelName = record.name;
        e.start = record.sourceStart;
        e.dsrcid = record.fileUMID.material;
        // Only bytes 4 to 15 of the label are filled here; the first four keep what ClipInfoEntry
        // put there.
        std::memcpy(e.umidlabel + 4, record.sourceUMID.SMPTELabel, 12);
        blob.entries.push_back(std::move(e));
    }
    return S_OK;
}

} // namespace

// On S_OK the caller owns the block and frees it with CoTaskMemFree. On S_FALSE or a failure after
// the pointer check, the outputs stay null and 0.
HRESULT WriteMetadata(MetadataChain& chain, BYTE** blob, ULONG* size, int legacyFlag)
{
    if (!blob || !size)
        return E_POINTER;
    *blob = nullptr;
    *size = 0;
    ClipInfoBlob content;
    const HRESULT filled = VuskFillBlob(chain, content, legacyFlag);
    // Compared with S_OK rather than tested with FAILED, because S_FALSE must also end here
    // instead of producing an empty blob.
    if (filled != S_OK)
        return filled;
    platform::ComPtr<IStream> stream;
    if (FAILED(platform::CreateMemoryStream(nullptr, 0, stream.put())))
        return VUSK_E_METADATA;
    {
        // The helper has a scope of its own, so it is gone before the stream is read back.
        CKQStreamHelper helper(stream.get());
        if (FAILED(WriteClipInfoBlob(helper, content)))
            return VUSK_E_METADATA;
    }
    std::vector<BYTE> bytes;
    if (!platform::ReadWholeStream(stream.get(), bytes) || bytes.empty())
        return VUSK_E_METADATA;
    auto* out = static_cast<BYTE*>(CoTaskMemAlloc(bytes.size()));
    if (!out)
        return VUSK_E_METADATA;
    // The outputs are set only once the copy exists, so no failure path hands out a block.
    std::memcpy(out, bytes.data(), bytes.size());
    *blob = out;
    *size = static_cast<ULONG>(bytes.size());
    return S_OK;
}

namespace {

// The chain of the mob-chain server, as read from a media file or filled by a
// writer. The picture values live in the video attributes of the image stream
// (of its chunk when it has one, where the writers keep the LUT identifier);
// the plane layout is told by the video channel's streams: one stream holds the
// picture (with its alpha when the chain uses alpha), two streams are the
// picture and a separate alpha, the selected one being this file's. The render
// values come with a chain whose origin is a render cache: its cache flag is the
// attribute that data sources carry, and its two cache values are the rendering
// precision and the matching mode.
class ServerMetadataChain final : public MetadataChain {
public:
    // Takes no reference on the chain, which must outlive this object.
    explicit ServerMetadataChain(IMobChainInfo* chain) : m_chain(chain) {}

    // The server hands over a global memory block of packed records, which this method must free
    // on every path, including a failed call that still returned a block.
    HRESULT GetChunks(std::vector<HJ::SourceRecord>& chunks) override
    {
        BYTE* block = nullptr;
        LONG count = 0;
        const HRESULT hr = m_chain->GetFileRecords(reinterpret_cast<void**>(&block), &count);
        if (SUCCEEDED(hr) && block && count > 0) {
            const SIZE_T available = GlobalSize(block);
            // Checks that the block can hold the claimed count before reading it. Dividing the
            // size avoids the overflow that multiplying a huge count could cause.
            if (available / HJ::kSourceRecordSize < static_cast<SIZE_T>(count)) {
                GlobalFree(block);
                return E_UNEXPECTED;
            }
            for (LONG i = 0; i < count; ++i)
                chunks.push_back(HJ::ReadSourceRecord(block + i * HJ::kSourceRecordSize));
        }
        if (block)
            GlobalFree(block);
        return hr;
    }
    HRESULT GetDropFrame(bool& dropFrame) override { return AskFlag(&IMobChainInfo::GetDropFrame, dropFrame); }
    bool HasVideo() override
    {
        platform::ComPtr<IMobChainChannelInfo> channel;
        // Only S_OK means there is a channel; other success codes such as S_FALSE count as none.
        return m_chain->GetVideoChannel(channel.put()) == S_OK;
    }
    bool HasAudio() override
    {
        platform::ComPtr<IMobChainChannelInfo> channel;
        return m_chain->GetAudioChannel(0, channel.put()) == S_OK;
    }
    HRESULT GetPictureDominance(LONG& h) override
    {
        IMobChainVideoAttributes* picture = nullptr;
        const HRESULT hr = Picture(picture);
        return FAILED(hr) ? hr : picture->GetFieldDominance(&h);
    }
    HRESULT GetFieldOrder(LONG& g) override { return m_chain->GetFieldOrder(&g); }
    HRESULT GetStill(bool& still) override { return AskFlag(&IMobChainInfo::IsStillImage, still); }
    HRESULT GetWorldSize(double& width, double& height) override
    {
        IMobChainVideoAttributes* picture = nullptr;
        const HRESULT hr = Picture(picture);
        return FAILED(hr) ? hr : picture->GetSquarePixelSize(&width, &height);
    }
    // Each step runs only if those before it succeeded, and the layout is written only when all
    // have. Picture comes first because it also sets m_pictureStream, which is read at the end.
    HRESULT GetPlaneLayout(PlaneLayout& layout) override
    {
        IMobChainVideoAttributes* picture = nullptr;
        HRESULT hr = Picture(picture);
        LONG compression = 0;
        if (SUCCEEDED(hr))
            hr = picture->GetCompressionID(&compression);
        platform::ComPtr<IMobChainChannelInfo> channel;
        if (SUCCEEDED(hr))
            hr = m_chain->GetVideoChannel(channel.put());
        LONG streams = 0;
        if (SUCCEEDED(hr))
            hr = channel ? channel->GetStreamCount(&streams) : E_UNEXPECTED;
        BOOL alpha = FALSE;
        if (SUCCEEDED(hr))
            hr = m_chain->GetHasAlpha(&alpha);
        if (FAILED(hr))
            return hr;
        layout.compressed = KSIsVcIDUncompressed(static_cast<ULONG>(compression)) == 0;
        // The stream count serves both fields: VuskFillBlob reads layoutFirst for compressed
        // pictures and videoChannelValue for the others.
        layout.layoutFirst = streams;
        layout.videoChannelValue = streams;
        layout.alpha = alpha ? 1 : 0;
        layout.layoutSecond = m_pictureStream;
        return S_OK;
    }
    HRESULT GetCarriedAttribute(bool& set) override { return AskFlag(&IMobChainInfo::GetFlagN, set); }
    HRESULT GetRGBLUTId(GUID& id) override
    {
        IMobChainVideoAttributes* picture = nullptr;
        const HRESULT hr = Picture(picture);
        return FAILED(hr) ? hr : picture->GetCodecID(&id);
    }
    HRESULT GetEditRate(double& rate) override { return m_chain->GetEditRate(&rate); }
    // Asks the same flag as GetCarriedAttribute. When it is not set, precision and matching keep
    // the caller's values and the call still succeeds.
    HRESULT GetPrecision(bool& present, LONG& precision, LONG& matching) override
    {
        HRESULT hr = AskFlag(&IMobChainInfo::GetFlagN, present);
        if (SUCCEEDED(hr) && present)
            hr = m_chain->GetValueP(&precision);
        if (SUCCEEDED(hr) && present)
            hr = m_chain->GetValueQ(&matching);
        return hr;
    }

private:
    // The server answers its yes-or-no questions in BOOLs; the chain hands them on as bools.
    HRESULT AskFlag(HRESULT (STDMETHODCALLTYPE IMobChainInfo::*ask)(BOOL*), bool& answer)
    {
        BOOL value = FALSE;
        const HRESULT hr = (m_chain->*ask)(&value);
        // Written even when the call failed, so callers must look at the result before using the
        // answer.
        answer = value != FALSE;
        return hr;
    }

    // The video attributes of the stream this file holds, found once.
    HRESULT Picture(IMobChainVideoAttributes*& out)
    {
        // Only a complete success is cached; after a failure the next call searches again. The
        // pointer handed out is borrowed and lives as long as this object.
        if (!m_picture) {
            platform::ComPtr<IMobChainStreamInfo> stream;
            platform::ComPtr<IMobChainChunk> chunk;
            HRESULT hr = m_chain->GetSelectedVideoStream(stream.put(), chunk.put());
            // A success that brings no stream is treated like a failure: both mean nothing is
            // selected.
            if (FAILED(hr) || !stream) {
                // A chain read from its file has selected nothing: the image stream is the file's.
                stream.reset();
                chunk.reset();
                hr = m_chain->GetVideoStream(1, stream.put());
                if (SUCCEEDED(hr) && stream) {
                    LONG chunks = 0;
                    // Failures here are not reported: if chunk stays empty, the stream's own media
                    // attributes are used below.
                    if (SUCCEEDED(stream->GetChunkCount(&chunks)) && chunks > 0)
                        stream->GetChunk(0, chunk.put());
                }
            }
            if (FAILED(hr))
                return hr;
            if (!stream)
                return E_UNEXPECTED;
            // A stream that cannot tell its index is taken as the first, hence as the picture.
            if (FAILED(stream->GetIndex(&m_pictureStream)))
                m_pictureStream = 1;
            platform::ComPtr<IMobChainMediaAttributes> media;
            hr = chunk ? chunk->GetMediaAttributes(media.put()) : stream->GetMediaAttributes(media.put());
            if (SUCCEEDED(hr) && !media)
                hr = E_UNEXPECTED;
            if (SUCCEEDED(hr))
                hr = media->QueryInterface(IID_IMobChainVideoAttributes, m_picture.put_void());
            if (FAILED(hr))
                return hr;
        }
        out = m_picture.get();
        return S_OK;
    }

    IMobChainInfo* m_chain;
    platform::ComPtr<IMobChainVideoAttributes> m_picture;
    // Set by Picture; stays 1 until a stream has been found.
    LONG m_pictureStream = 1;
};

} // namespace

} // namespace vusk

HRESULT KQHWGetMetadata(IMobChainInfo* chain, BYTE** blob, ULONG* size, int legacyFlag)
{
    // Cleared before the chain is checked, so a caller passing a null chain also gets empty
    // outputs. Null output pointers are tolerated here and refused by WriteMetadata.
    if (blob)
        *blob = nullptr;
    if (size)
        *size = 0;
    if (!chain)
        return E_POINTER;
    vusk::ServerMetadataChain source(chain);
    return vusk::WriteMetadata(source, blob, size, legacyFlag);
}
