// FileIndex: media-file descriptions keyed by the SHA-1 of a channel's description.
#include "file_index.h"

#include <platform/heap.h>
#include <platform/text.h>

#include <nettle/sha1.h>

#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>

namespace pirvel {

namespace {

// Size of one file record, and the amount copied into an index entry. The fields DescribeChannel
// reads, bytes 32 to 47 and 48 to 559, lie inside it.
constexpr std::size_t kFileRecordSize = 608;

// Writes low byte first whatever the machine's byte order, because the key is hashed byte by byte.
// The value 0x01020304 at offset 64 becomes 04 03 02 01 in bytes 64 to 67.
void putLong(FileIndexKey& key, std::size_t offset, ULONG value)
{
    for (int i = 0; i < 4; ++i)
        key[offset + i] = static_cast<BYTE>(value >> (8 * i));
}

void putDouble(FileIndexKey& key, std::size_t offset, double value)
{
    // The bits are copied into an integer because reading a double through an integer pointer is
    // undefined. 1.0 has the bits 0x3FF0000000000000 and so ends in the bytes F0 3F.
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        key[offset + i] = static_cast<BYTE>(bits >> (8 * i));
}

// Data1 to Data3 go in low byte first and Data4 in its stored order, which is how a GUID lies in
// memory on a little-endian machine.
void putGuid(FileIndexKey& key, std::size_t offset, const GUID& g)
{
    putLong(key, offset, g.Data1);
    key[offset + 4] = static_cast<BYTE>(g.Data2);
    key[offset + 5] = static_cast<BYTE>(g.Data2 >> 8);
    key[offset + 6] = static_cast<BYTE>(g.Data3);
    key[offset + 7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(key.data() + offset + 8, g.Data4, 8);
}

// Owns one COM reference and drops it at the end of the scope, so the many early returns of
// DescribeChannel need no Release of their own.
template <class T> struct Ref {
    T* p = nullptr;
    Ref() = default;
    // A copy would release the same reference twice.
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref()
    {
        if (p)
            p->Release();
    }
    // Hands out the bare slot without releasing what it holds, so use it on an empty Ref; a second
    // put() on a filled one would lose the first reference.
    T** put() { return &p; }
    T* operator->() const { return p; }
};

// The block of file records, freed on every path.
struct RecordBlock {
    BYTE* bytes = nullptr;
    ~RecordBlock()
    {
        if (bytes)
            GlobalFree(bytes);
    }
};

// The attributes face of the only chunk of a stream, or null.
template <class Face> HRESULT onlyChunkFace(IMobChainStreamInfo* stream, REFIID iid, Face** out)
{
    LONG chunks = 0;
    // A stream with no chunk or with several has no single set of attributes to describe, so it
    // counts as not describable.
    if (FAILED(stream->GetChunkCount(&chunks)) || chunks != 1)
        return S_FALSE;
    Ref<IMobChainChunk> chunk;
    if (FAILED(stream->GetChunk(0, chunk.put())) || !chunk.p)
        return S_FALSE;
    Ref<IMobChainMediaAttributes> attributes;
    if (FAILED(chunk->GetMediaAttributes(attributes.put())) || !attributes.p)
        return S_FALSE;
    // A missing face is turned into S_FALSE, which FAILED() does not catch; callers have to
    // compare with S_OK. The face carries its own reference, so chunk and attributes may go at
    // return.
    return FAILED(attributes->QueryInterface(iid, reinterpret_cast<void**>(out))) ? S_FALSE : S_OK;
}

} // namespace

HRESULT ComputeFileIdentifier(const FileIndexKey* key, GUID* identifier)
{
    if (!identifier)
        return E_POINTER;
    if (!key)
        return S_FALSE;
    sha1_ctx context;
    sha1_init(&context);
    // All 592 bytes are hashed, including those no field fills, so a key must be zeroed before it
    // is built or equal channels would get different identifiers.
    sha1_update(&context, key->size(), key->data());
    BYTE digest[SHA1_DIGEST_SIZE];
    sha1_digest(&context, sizeof digest, digest);
    // The digest is read low byte first, so on a little-endian machine the GUID's memory equals
    // the first 16 digest bytes. A digest starting A9 99 3E 36 gives Data1 0x363E99A9.
    identifier->Data1 = static_cast<ULONG>(digest[0]) | static_cast<ULONG>(digest[1]) << 8 |
                        static_cast<ULONG>(digest[2]) << 16 | static_cast<ULONG>(digest[3]) << 24;
    identifier->Data2 = static_cast<USHORT>(digest[4] | digest[5] << 8);
    identifier->Data3 = static_cast<USHORT>(digest[6] | digest[7] << 8);
    std::memcpy(identifier->Data4, digest + 8, 8);
    return S_OK;
}

HRESULT DescribeChannel(IMobChainInfo* chain, LONG videoIndex, LONG audioIndex, GUID* identifier, FileIndexEntry* entry,
                        FileIndexKey* keyOut)
{
    if (!chain || !identifier || !entry)
        return E_POINTER;
    // Exactly one index must be non-negative: (0, -1) asks for video and (-1, 0) for audio, while
    // (0, 0) and (-1, -1) are refused.
    if ((videoIndex >= 0) == (audioIndex >= 0))
        return E_INVALIDARG;
    // Key layout: flags at 0, height at 8, width at 16, record bytes at 24, pixel format at 40,
    // edit rate at 56, aspect ratio at 64 and 68, name at 72 to 583. The rest stays zero, as do
    // the picture fields of an audio channel.
    FileIndexKey key{};
    std::memset(entry->bytes, 0, sizeof entry->bytes);

    RecordBlock block;
    LONG count = 0;
    HRESULT hr = chain->GetFileRecords(reinterpret_cast<void**>(&block.bytes), &count);
    if (FAILED(hr))
        return S_FALSE;
    static const BYTE kZeros[16] = {};
    if (count == 0 || !block.bytes || std::memcmp(block.bytes + 32, kZeros, 16) == 0)
        return hr;
    // Just the first record of the block enters the key, and later the entry, whatever number
    // count gives.
    std::memcpy(key.data() + 24, block.bytes + 32, 16);
    // The record's name field (256 UTF-16 units) always fits the key's 260.
    std::memcpy(key.data() + 72, block.bytes + 48, 512);

    ULONG flags = 0;
    Ref<IMobChainChannelInfo> channel;
    if (videoIndex >= 0) {
        Ref<IMobChainStreamInfo> stream;
        if (FAILED(chain->GetVideoChannel(channel.put())) || FAILED(chain->GetVideoStream(videoIndex, stream.put())) ||
            !channel.p || !stream.p)
            return S_FALSE;
        Ref<IMobChainVideoAttributes> video;
        if (onlyChunkFace(stream.p, IID_IMobChainVideoAttributes, video.put()) != S_OK)
            return S_FALSE;
        flags |= 0x1;
        GUID pixelFormat{};
        LONG fieldOrder = 0, chainOrder = 0;
        BOOL still = 0, alpha = 0;
        if (FAILED(video->GetPixelFormat(&pixelFormat)) || FAILED(video->GetFieldOrder(&fieldOrder)) ||
            FAILED(chain->GetFieldOrder(&chainOrder)) || FAILED(chain->IsStillImage(&still)))
            return S_FALSE;
        putGuid(key, 40, pixelFormat);
        // Order 2 from either the chain or the stream wins over order 1 from the stream:
        // chainOrder 2 with fieldOrder 1 sets 0x04000000 alone.
        if (chainOrder == 2 || fieldOrder == 2)
            flags |= 0x04000000;
        else if (fieldOrder == 1)
            flags |= 0x08000000;
        // Bits are added and none is cleared, so a still image with fieldOrder 1 ends with
        // 0x0D000001.
        if (still)
            flags |= 0x01000000 | 0x04000000;
        Ref<IMobChainChannelInfo> again;
        if (FAILED(chain->GetVideoChannel(again.put())) || FAILED(chain->GetHasAlpha(&alpha)))
            return S_FALSE;
        if (alpha) {
            BOOL channelAlpha = 0;
            if (FAILED(again->HasAlpha(&channelAlpha)))
                return S_FALSE;
            if (channelAlpha == 1)
                flags |= 0x4;
        }
        double width = 0, height = 0;
        LONG numerator = 0, denominator = 0;
        if (FAILED(video->GetSquarePixelSize(&width, &height)) ||
            FAILED(video->GetAspectRatio(&numerator, &denominator)))
            return S_FALSE;
        // Height sits before width in the key. Swapping the two offsets would change the
        // identifier of each picture that is not square.
        putDouble(key, 16, width);
        putDouble(key, 8, height);
        putLong(key, 64, static_cast<ULONG>(numerator));
        putLong(key, 68, static_cast<ULONG>(denominator));
    } else {
        Ref<IMobChainStreamInfo> stream;
        if (FAILED(chain->GetAudioStream(audioIndex, channel.put(), stream.put())) || !channel.p || !stream.p)
            return S_FALSE;
        Ref<IMobChainAudioAttributes> audio;
        double rate = 0;
        // The audio attributes and their sample rate must be readable, but add nothing to the key.
        // Audio differs from video by bit 0x1 staying clear and the picture fields staying zero.
        if (onlyChunkFace(stream.p, IID_IMobChainAudioAttributes, audio.put()) != S_OK ||
            FAILED(audio->GetSampleRate(&rate)))
            return S_FALSE;
    }
    // From here both kinds of channel share the code, which is why each branch above had to fill
    // channel.
    double editRate = 0;
    BOOL channelAlpha = 0, flagN = 0, drop = 0;
    if (FAILED(channel->GetEditRate(&editRate)) || FAILED(channel->HasAlpha(&channelAlpha)) ||
        FAILED(chain->GetFlagN(&flagN)) || FAILED(chain->GetDropFrame(&drop)))
        return S_FALSE;
    putDouble(key, 56, editRate);
    if (channelAlpha == 1)
        flags |= 0x4;
    if (flagN)
        flags |= 0x10000000;
    if (drop)
        flags |= 0x02000000;
    // The flags go in last because both the branch and the shared part add bits to them.
    putLong(key, 0, flags);
    // The entry stays zeroed until each getter has answered, so a failure on the way never leaves
    // half a description.
    std::memcpy(entry->bytes, block.bytes, kFileRecordSize);
    if (keyOut)
        *keyOut = key;
    return ComputeFileIdentifier(&key, identifier);
}

HRESULT CFileIndex::QueryFace(REFIID iid, void** out)
{
    return iid == IID_IFileIndex ? Give(static_cast<IFileIndex*>(this), out) : E_NOINTERFACE;
}

// The folder text is a prefix ending in a separator. Paths are built to any
// length, and links to folders are not walked, so a link loop cannot recur.
STDMETHODIMP CFileIndex::IndexFolder(const wchar_t* folder)
{
    if (!folder)
        return E_POINTER;
    const std::string prefix = platform::ToUtf8(folder);
    // opendir fails on an empty name, so an empty prefix is read as the current folder.
    DIR* directory = opendir(prefix.empty() ? "." : prefix.c_str());
    if (!directory)
        return S_FALSE;
    // An empty folder answers S_FALSE; otherwise the result of the last entry handled is returned.
    HRESULT result = S_FALSE;
    while (const dirent* item = readdir(directory)) {
        const std::string name = item->d_name;
        // Following these two would walk the same folders without end.
        if (name == "." || name == "..")
            continue;
        const std::string path = prefix + name;
        struct stat status {};
        // lstat reports a link as a link, so the folder test below does not follow it. An entry
        // that vanished since readdir is passed over.
        if (lstat(path.c_str(), &status) != 0)
            continue;
        if (S_ISDIR(status.st_mode)) {
            // The added slash keeps the prefix rule for the inner call: "a/" and "b" give "a/b/".
            // A failure inside a subfolder ends the walk, but one that cannot be opened answers
            // S_FALSE and does not.
            result = IndexFolder(platform::FromUtf8(path + "/").c_str());
            if (FAILED(result))
                break;
        } else if (!S_ISLNK(status.st_mode) || stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            // Reached by entries that are not folders, by links to such entries and by broken
            // links, for which stat fails.
            result = AddFile(platform::FromUtf8(path).c_str());
        }
    }
    closedir(directory);
    return result;
}

STDMETHODIMP CFileIndex::Clear()
{
    // Arrays handed out by FindMatches are copies and outlive this.
    m_index.clear();
    return S_OK;
}

STDMETHODIMP CFileIndex::FindMatches(IMobChainInfo* chain, LONG videoIndex, LONG audioIndex, FileIndexEntry** entries,
                                     ULONG* count)
{
    if (!chain || !entries || !count)
        return E_POINTER;
    GUID identifier{};
    auto entry = std::make_unique<FileIndexEntry>();
    HRESULT hr = DescribeChannel(chain, videoIndex, audioIndex, &identifier, entry.get());
    // S_FALSE is returned here too, before entries or count is written.
    if (hr != S_OK)
        return hr;
    // The map needs an ordered key, which a byte array has and a GUID does not.
    std::array<BYTE, 16> bytes;
    std::memcpy(bytes.data(), &identifier, 16);
    auto found = m_index.find(bytes);
    if (found == m_index.end())
        return S_OK;
    // With nothrow a failed allocation gives null, reported as E_OUTOFMEMORY, instead of an
    // exception leaving a COM method. The array belongs to the caller afterwards.
    auto* copy = new (std::nothrow) FileIndexEntry[found->second.size()];
    if (!copy)
        return E_OUTOFMEMORY;
    std::copy(found->second.begin(), found->second.end(), copy);
    *entries = copy;
    *count = static_cast<ULONG>(found->second.size());
    return S_OK;
}

HRESULT CreateFileIndex(IUnknown* outer, REFIID iid, void** out)
{
    return CreatePirvelObject<CFileIndex>(outer, iid, out);
}

} // namespace pirvel
