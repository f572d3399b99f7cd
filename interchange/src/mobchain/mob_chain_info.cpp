/*
 * Keeps the description of one clip in memory (names, IDs, rates, files, sources, picture and
 * sound channels) and moves it in and out of media containers. Channels hold streams and streams
 * hold chunks; a physical flag on the chunks marks what is selected, and selecting picture clears
 * sound and the reverse. That selection decides which channel the exported source records are
 * built from. Reading opens a container through a helper and fills a description or a format
 * record from it; writing binds this object to a base mob chain, which fills a new container.
 * Essence files take two calls, WriteToStorageEx and then WriteWithIndexEntries, with the
 * container held open between them.
 */
#include "mobchain/mob_chain_info.h"
#include "playlist/playlist.h"
#include "playlist/playlist_parser_output.h"
#include "tessel/module_entry.h"

#include <kestral/com_registration.h>
#include <platform/guid.h>
#include <platform/heap.h>
#include <platform/variant.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <type_traits>

namespace HJ {

namespace {

// The identity under which sources of a description with files are exported:
// the automation dispatch interface's, which no source carries.
constexpr const GUID& kExportPlaceholder = IID_IDispatch;

} // namespace

// Neither step reports a failure. Without a new GUID the clip ID keeps its default, and without a
// source list m_sourceList stays null, which is why the source methods test it before use.
MobChainInfo::MobChainInfo()
{
    GUID fresh{};
    if (SUCCEEDED(KSGenerateOMFGuid(&fresh)))
        m_clipID = MobID(fresh);
    MobChainSourceListIF* list = nullptr;
    if (SUCCEEDED(CreateAndQuery<MobChainSourceList>(IID_MobChainSourceListIF, reinterpret_cast<void**>(&list)))) {
        m_sourceList = list;
        // The holder took a reference of its own on assignment, so the one that came from creation
        // is given back.
        list->Release();
    }
}

MobChainInfo::~MobChainInfo()
{
    // Containers handed out by WriteToStorageEx and not yet completed are still in this list. They
    // are closed here, before the list drops its references.
    for (const Received<ContainerIF>& open : m_openContainers)
        open->Close();
    ClearSoundChannels();
    ClearPictureChannels();
    // The entries are allocated with CoTaskMemAlloc in WriteWithIndexEntries, so they have to go
    // back to the same allocator.
    if (m_indexEntries)
        CoTaskMemFree(m_indexEntries);
}

HRESULT MobChainInfo::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    TESSEL_ANSWER(MobChainInfoIF)
    return Unknown::QueryInterface(iid, out);
}

HRESULT MobChainInfo::HasChannels(BOOL* out)
{
    if (!out)
        return E_POINTER;
    *out = (!m_picture.empty() || !m_sound.empty()) ? TRUE : FALSE;
    return S_OK;
}

// WriteToStorageEx stores the essence offset in this value, and GetPictureFormatOfFile replaces
// both container values with those of the file it examined.
HRESULT MobChainInfo::GetFirstContainerValue(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_containerValues[0];
    return S_OK;
}

HRESULT MobChainInfo::GetSecondContainerValue(LONGLONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_containerValues[1];
    return S_OK;
}

HRESULT MobChainInfo::SetClipName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    m_clipName = name;
    return S_OK;
}

HRESULT MobChainInfo::SetClipID(const MobID& id)
{
    m_clipID = id;
    return S_OK;
}

HRESULT MobChainInfo::SetTapeName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    m_tapeName = name;
    return S_OK;
}

// Files take precedence over the tape name: with a file name or a pattern present the answer is a
// fixed label, whatever m_tapeName holds. The stored name itself is not changed.
std::wstring MobChainInfo::GetTapeName()
{
    if (HasFiles())
        return IsStillImage() ? L"File Still" : L"File";
    return m_tapeName;
}

HRESULT MobChainInfo::SetAuxiliaryName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    m_auxiliaryName = name;
    return S_OK;
}

HRESULT MobChainInfo::SetHeaderString(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    m_headerString = text;
    return S_OK;
}

HRESULT MobChainInfo::SetOptionFlags(ULONG mask, ULONG value)
{
    // Only the bits named in the mask change. With flags 5, mask 3 and value 2, the new bits are
    // 2, the kept bits are 4, and the result is 6.
    m_optionFlags = (value & mask) | (m_optionFlags & ~mask);
    return S_OK;
}

HRESULT MobChainInfo::GetOptionFlags(ULONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_optionFlags;
    return S_OK;
}

// The index is a position in the list, not a channel number. The pointer is borrowed: no reference
// is added, so a caller that keeps it must add one.
MobChainChannelInfoIF* MobChainInfo::GetSoundChannelAt(LONG index)
{
    if (index < 0 || index >= GetSoundChannelCount())
        return nullptr;
    return m_sound[static_cast<std::size_t>(index)].get();
}

// Channel numbers need not match positions, so the list is searched and the first match wins. As
// with GetSoundChannelAt, the result carries no added reference.
MobChainChannelInfoIF* MobChainInfo::FindSoundChannel(LONG channelNumber)
{
    for (auto& c : m_sound)
        if (c->GetChannelNumber() == channelNumber)
            return c.get();
    return nullptr;
}

// Looks for a stream ID across the sound channels, accepting only kind 1, the sound kind. On
// success both results carry a reference the caller must release; on E_FAIL neither is written.
HRESULT MobChainInfo::GetStreamInfo(LONG streamID, MobChainChannelInfoIF** outChannel, MobChainStreamInfoIF** outStream)
{
    if (!outChannel || !outStream)
        return E_POINTER;
    for (auto& c : m_sound) {
        for (LONG i = 0; i < c->GetStreamCount(); ++i) {
            MobChainStreamInfoIF* s = c->GetStreamAt(i);
            if (s->GetStreamID() == streamID && s->GetKind() == 1) {
                *outChannel = c.get();
                c->AddRef();
                *outStream = s;
                s->AddRef();
                return S_OK;
            }
        }
    }
    return E_FAIL;
}

// Marks each chunk of each stream, because a sound channel is selected as a whole. Picture
// selection differs: it marks only the first chunk of one stream.
void MobChainInfo::markChannel(MobChainChannelInfoIF* channel, BOOL physical)
{
    for (LONG i = 0; i < channel->GetStreamCount(); ++i) {
        MobChainStreamInfoIF* s = channel->GetStreamAt(i);
        for (LONG j = 0; j < s->GetChunkCount(); ++j)
            s->GetChunkAt(j)->SetPhysical(physical);
    }
}

// Channel number 0 means no sound selection. A nonzero number is stored before the channel is
// looked up, so after E_FAIL it is still the stored selection, though no channel is marked for it.
HRESULT MobChainInfo::SelectSoundChannel(LONG channelNumber)
{
    // The old marks must be cleared before the number is overwritten, since that number is the
    // only way back to the old channel.
    if (m_selectedSoundChannel != 0)
        if (MobChainChannelInfoIF* old = FindSoundChannel(m_selectedSoundChannel))
            markChannel(old, FALSE);
    m_selectedSoundChannel = channelNumber;
    if (channelNumber == 0)
        return S_OK;
    MobChainChannelInfoIF* channel = FindSoundChannel(channelNumber);
    if (!channel)
        return E_FAIL;
    markChannel(channel, TRUE);
    // Selecting sound drops the picture selection. SelectPictureStream returns early for 0, so the
    // two methods do not call each other without end.
    return SelectPictureStream(0);
}

HRESULT MobChainInfo::GetSelectedSoundChannel(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_selectedSoundChannel;
    return S_OK;
}

HRESULT MobChainInfo::GetSelectedSoundChannelInfo(MobChainChannelInfoIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_selectedSoundChannel != 0 ? FindSoundChannel(m_selectedSoundChannel) : nullptr;
    // The stored number can outlive its channel: ClearSoundChannels empties the list but leaves
    // the selection as it was, and the lookup then ends here.
    if (!*out)
        return E_FAIL;
    (*out)->AddRef();
    return S_OK;
}

HRESULT MobChainInfo::GetSelectedSoundChunk(MobChainChunkIF** out)
{
    if (!out)
        return E_POINTER;
    MobChainChannelInfoIF* channel = m_selectedSoundChannel != 0 ? FindSoundChannel(m_selectedSoundChannel) : nullptr;
    if (!channel)
        return S_OK;
    MobChainStreamInfoIF* first = channel->GetStreamAt(0);
    // The chunk is handed out only when the first stream has exactly one. With no chunks or
    // several the answer is S_OK and a null pointer.
    if (first && first->GetChunkCount() == 1) {
        MobChainChunkIF* chunk = first->GetChunkAt(0);
        if (!chunk)
            return E_UNEXPECTED;
        *out = chunk;
        chunk->AddRef();
        return S_OK;
    }
    *out = nullptr;
    return S_OK;
}

HRESULT MobChainInfo::AddPictureChannel(MobChainChannelInfoIF* channel)
{
    if (!channel)
        return E_POINTER;
    // The list's holder takes its own reference, so the caller still owns, and must release, the
    // one it came with.
    m_picture.emplace_back(channel);
    return S_OK;
}

HRESULT MobChainInfo::AddSoundChannel(MobChainChannelInfoIF* channel)
{
    if (!channel)
        return E_POINTER;
    m_sound.emplace_back(channel);
    return S_OK;
}

HRESULT MobChainInfo::ClearPictureChannels()
{
    // Erasing from the front releases the channels in the order they were added.
    while (!m_picture.empty())
        m_picture.erase(m_picture.begin());
    return S_OK;
}

HRESULT MobChainInfo::ClearSoundChannels()
{
    while (!m_sound.empty())
        m_sound.erase(m_sound.begin());
    return S_OK;
}

// The first picture channel stands for the picture in selection, length and still-image tests. The
// pointer is borrowed, and null means there is no picture.
MobChainChannelInfoIF* MobChainInfo::GetPictureChannel()
{
    return m_picture.empty() ? nullptr : m_picture.front().get();
}

// Searches only the first picture channel and accepts only kind 0, the picture kind, so a sound
// stream with the same ID cannot match. The stream comes back with a reference for the caller to
// release.
HRESULT MobChainInfo::FindStreamInfo(LONG streamID, MobChainStreamInfoIF** out)
{
    if (!out)
        return E_POINTER;
    MobChainChannelInfoIF* channel = GetPictureChannel();
    if (!channel)
        return E_FAIL;
    for (LONG i = 0; i < channel->GetStreamCount(); ++i) {
        MobChainStreamInfoIF* s = channel->GetStreamAt(i);
        if (s->GetStreamID() == streamID && s->GetKind() == 0) {
            *out = s;
            s->AddRef();
            return S_OK;
        }
    }
    return E_FAIL;
}

// The picture half of the selection pair, with 0 meaning no stream. As with sound, the new ID is
// stored before it is looked up.
HRESULT MobChainInfo::SelectPictureStream(LONG streamID)
{
    if (m_selectedPictureStream != 0) {
        MobChainStreamInfoIF* old = nullptr;
        // A stream that has disappeared since it was selected is not an error; there is simply no
        // mark left to clear.
        if (SUCCEEDED(FindStreamInfo(m_selectedPictureStream, &old))) {
            if (old->GetChunkCount() > 0)
                old->GetChunkAt(0)->SetPhysical(FALSE);
            old->Release();
        }
    }
    m_selectedPictureStream = streamID;
    // This early return also ends the call that SelectSoundChannel makes to clear the picture.
    if (streamID == 0)
        return S_OK;
    MobChainStreamInfoIF* stream = nullptr;
    HRESULT hr = FindStreamInfo(streamID, &stream);
    if (FAILED(hr))
        return hr;
    if (stream->GetChunkCount() > 0)
        stream->GetChunkAt(0)->SetPhysical(TRUE);
    stream->Release();
    // Picture and sound exclude each other, so a successful picture selection ends by clearing the
    // sound channel's marks.
    return SelectSoundChannel(0);
}

HRESULT MobChainInfo::GetSelectedPictureStream(MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk)
{
    if (!outStream)
        return E_POINTER;
    if (!GetPictureChannel())
        return E_FAIL;
    MobChainStreamInfoIF* stream = nullptr;
    // With nothing selected this looks for stream ID 0. When no stream has that ID the call fails,
    // and that failure is what sends ExportSourceRecords on to the selected sound channel.
    HRESULT hr = FindStreamInfo(m_selectedPictureStream, &stream);
    if (FAILED(hr))
        return hr;
    *outStream = stream;
    // The reference added by FindStreamInfo passes to the caller. A caller that wants only the
    // stream passes null for the chunk.
    if (!outChunk)
        return S_OK;
    if (stream->GetChunkCount() == 0) {
        *outChunk = nullptr;
        // S_FALSE still counts as success: the stream has been handed out and must be released,
        // only the chunk is null.
        return S_FALSE;
    }
    for (LONG i = 0; i < stream->GetChunkCount(); ++i) {
        MobChainChunkIF* chunk = stream->GetChunkAt(i);
        if (chunk->IsPhysical()) {
            *outChunk = chunk;
            chunk->AddRef();
            break;
        }
    }
    return S_OK;
}

HRESULT MobChainInfo::SetAttachedObject(UnknownIF* object)
{
    m_attached = object;
    return S_OK;
}

// A pattern counts as files even without separate names. GetTapeName and the export of source
// records both depend on this answer.
BOOL MobChainInfo::HasFiles()
{
    return !m_fileNames.empty() || !m_filePattern.empty();
}

// Files, a tape name only, and nothing at all are the three cases told apart here. This last case
// makes fillRecords identify records by the source's own ID.
BOOL MobChainInfo::HasNoSourceName()
{
    return m_fileNames.empty() && m_filePattern.empty() && m_tapeName.empty();
}

BOOL MobChainInfo::HasSourceNameOnly()
{
    return m_fileNames.empty() && m_filePattern.empty() && !m_tapeName.empty();
}

HRESULT MobChainInfo::AddFileName(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    m_fileNames.emplace_back(name);
    return S_OK;
}

HRESULT MobChainInfo::AddFileNameCopy(const wchar_t* name)
{
    return AddFileName(name);
}

const wchar_t* MobChainInfo::GetFileName(LONG index)
{
    if (index < 0 || index >= static_cast<LONG>(m_fileNames.size()))
        return nullptr;
    // The pointer reaches into the stored string, so the caller must neither free it nor keep it
    // across a change to the names.
    return std::next(m_fileNames.begin(), index)->c_str();
}

HRESULT MobChainInfo::SetFileNameList(const wchar_t* text)
{
    if (!text)
        return E_POINTER;
    std::wstring_view rest(text);
    // A name counts once a semicolon ends it, which is the form GetFileNameList writes:
    // "a.tga;b.tga;" adds two names. They are appended to those already stored, and two semicolons
    // in a row add an empty name.
    for (std::size_t semicolon = rest.find(L';'); semicolon != std::wstring_view::npos; semicolon = rest.find(L';')) {
        m_fileNames.emplace_back(rest.substr(0, semicolon));
        rest.remove_prefix(semicolon + 1);
    }
    return S_OK;
}

HRESULT MobChainInfo::GetFileNameList(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    // Text is appended to what the string already holds, so a caller who wants only the list
    // passes an empty string. Empty names are left out here, though SetFileNameList can store
    // them.
    for (const auto& name : m_fileNames)
        if (!name.empty())
            out->append(name).append(L";");
    return S_OK;
}

HRESULT MobChainInfo::SetFilePattern(const wchar_t* pattern)
{
    if (!pattern)
        return E_POINTER;
    m_filePattern = pattern;
    // The pattern is also entered as a file name, so code that looks only at the names finds it. A
    // second call replaces the pattern but adds a further name.
    m_fileNames.emplace_back(pattern);
    return S_OK;
}

namespace {

bool fileIsStill(const std::wstring& name)
{
    // Starting from 0 means a file counts as still only when the call itself says so; its return
    // code is not consulted.
    int still = 0;
    KSFileIsStillImageExt(name.c_str(), &still);
    return still != 0;
}

} // namespace

// The decision rests on the sources when the channel has both sources and a length, and on the
// extension of the single file name otherwise. More than one file is never a still.
BOOL MobChainInfo::IsStillImage()
{
    MobChainChannelInfoIF* picture = GetPictureChannel();
    if (!picture || m_fileNames.size() > 1)
        return FALSE;
    auto* channel = picture;
    if (channel->GetSourceCount() > 0 && channel->GetLength() != 0) {
        // A still needs as many sources as the channel is long. One source with length 1 goes on
        // to the next tests, while one source with length 100 is rejected here.
        if (channel->GetSourceCount() != channel->GetLength())
            return FALSE;
        for (LONG i = 0; i < channel->GetSourceCount(); ++i) {
            // A flagged source settles the matter at once. For an unflagged one, having no file
            // names means no and an empty first name means yes; with a non-empty name the loop
            // moves on to the next source.
            if (channel->GetSourceAt(i)->GetFlag())
                return TRUE;
            if (m_fileNames.empty())
                return FALSE;
            if (m_fileNames.front().empty())
                return TRUE;
        }
        // None of the sources was flagged. The extension is not consulted on this path, so even a
        // file of a still-image type gets FALSE here.
        return FALSE;
    }
    if (m_fileNames.empty())
        return FALSE;
    return fileIsStill(m_fileNames.front());
}

BOOL MobChainInfo::IsPictureSequence()
{
    MobChainChannelInfoIF* picture = GetPictureChannel();
    if (!picture)
        return FALSE;
    // Several names, or a pattern longer than one character, are enough for a sequence; a pattern
    // of a single character is not.
    if (m_fileNames.size() >= 2 || m_filePattern.size() > 1)
        return TRUE;
    // A channel with sources and a length of 1 is a single picture, whatever its file type.
    if (picture->GetSourceCount() > 0 && picture->GetLength() == 1)
        return FALSE;
    if (m_fileNames.empty())
        return FALSE;
    // One still-type file that passed the length test counts as a sequence. For a channel without
    // sources IsStillImage can say TRUE for the same file, so the two answers do not exclude each
    // other.
    return fileIsStill(m_fileNames.front());
}

HRESULT MobChainInfo::SetDominance(LONG value)
{
    m_dominance = value;
    return S_OK;
}

HRESULT MobChainInfo::SetSampleRate(LONG numerator, LONG denominator)
{
    m_sampleRate = {numerator, denominator};
    return S_OK;
}

HRESULT MobChainInfo::SetCacheValue1(LONG value)
{
    m_cacheValues[0] = value;
    return S_OK;
}

HRESULT MobChainInfo::SetCacheValue2(LONG value)
{
    m_cacheValues[1] = value;
    return S_OK;
}

HRESULT MobChainInfo::SetSourceTimecodeRate(Rational rate, BOOL dropFrame)
{
    m_sourceTimecodeRate = rate;
    // Any nonzero flag is stored as exactly TRUE, so later comparisons with TRUE hold.
    m_sourceTimecodeDrop = dropFrame ? TRUE : FALSE;
    return S_OK;
}

HRESULT MobChainInfo::SetClipEditRate(Rational rate, BOOL dropFrame)
{
    m_clipEditRate = rate;
    m_clipDrop = dropFrame ? TRUE : FALSE;
    return S_OK;
}

// The first picture channel gives the length, or the first sound channel when there is no picture.
// The totals of its sources are added up, so sources of 100 and 50 give 150, and no channel at all
// gives 0.
LONGLONG MobChainInfo::GetLength()
{
    MobChainChannelInfoIF* channel = GetPictureChannel();
    if (!channel)
        channel = GetSoundChannelAt(0);
    if (!channel)
        return 0;
    LONGLONG total = 0;
    for (LONG i = 0; i < channel->GetSourceCount(); ++i)
        total = WrappingAdd(total, channel->GetSourceAt(i)->GetTotalLength());
    return total;
}

// ---- exported source records ----

LONG MobChainInfo::fillRecords(MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream, BYTE* block, LONG capacity,
                               HRESULT& hr)
{
    // These two answers hold for the whole export and choose the form of each record: identified
    // by the source itself, or by a label with either the real source ID or the placeholder.
    const bool noSourceName = HasNoSourceName();
    const bool placeholder = (m_optionFlags & 1) && HasFiles();

    // The file ID comes from the first physical chunk, the one the selection marked. Without such
    // a chunk, or without a stream, it keeps its default value.
    MobID fileID;
    for (LONG i = 0; stream && i < stream->GetChunkCount(); ++i) {
        if (stream->GetChunkAt(i)->IsPhysical()) {
            fileID = *stream->GetChunkAt(i)->GetMobID();
            break;
        }
    }

    std::wstring label;
    MobChainStreamInfoIF* first = channel->GetStreamAt(0);
    if (first && first->GetKind() == 0) {
        label = L"Video00";
    } else if (first) {
        label = L"Audio";
        // The sound label is built in two parts: the channel layout, when the first chunk offers
        // audio attributes, and then one digit for each stream.
        MobChainMediaAttributesIF* attributes = nullptr;
        if (first->GetChunkCount() > 0 && SUCCEEDED(first->GetChunkAt(0)->GetAttributes(&attributes)) && attributes) {
            MobChainAudioAttributesIF* audio = nullptr;
            if (SUCCEEDED(QueryAs(attributes, IID_MobChainAudioAttributesIF, &audio))) {
                label += ChannelLayoutLabel(audio->GetChannelLayout());
                audio->Release();
            }
            attributes->Release();
        }
        for (LONG i = 0; i < channel->GetStreamCount(); ++i) {
            // Stream IDs count from 1 and the digits from 0, so IDs 1 and 2 add "01" and ID 11
            // adds "0" again. The remainder of a negative number is negative in C++: ID 0 gives
            // -1, which is lifted to 9.
            const LONG digit = (channel->GetStreamAt(i)->GetStreamID() - 1) % 10;
            label += static_cast<wchar_t>(L'0' + (digit < 0 ? digit + 10 : digit));
        }
    }

    LONG filled = 0;
    for (LONG s = 0; s < channel->GetSourceCount(); ++s) {
        MobChainSegmentSource* source = channel->GetSourceAt(s);
        for (LONG e = 0; e < source->GetSegmentCount(); ++e) {
            const MobChainSegmentEntry* entry = source->GetSegmentAt(e);
            // ExportSourceRecords counts with this same test. The two must stay alike, or the
            // block will not match the number of records.
            if (!entry->flag)
                continue;
            // Stops before a record would be written past the end of the block.
            if (filled >= capacity)
                return filled;
            SourceRecord r;
            r.position = entry->essencePosition;
            r.length = entry->length;
            if (noSourceName) {
                r.sourceUMID = MobID(GUID{});
                // Clears the identifier byte by byte, so nothing the constructor may place around
                // the zero GUID remains.
                std::memset(&r.sourceUMID, 0, sizeof r.sourceUMID);
                r.name = source->GetID().GetGUIDString();
                r.fileUMID = source->GetID();
            } else {
                r.sourceUMID = placeholder ? MobID(kExportPlaceholder) : source->GetID();
                r.name = label;
                // Under the placeholder the record no longer carries the real source ID, so that
                // ID goes into the name instead; otherwise the name carries the capture GUID. A
                // left-side source then reads "Video00 - $$L - " followed by the GUID text. A zero
                // GUID adds neither side nor GUID.
                const GUID key = placeholder ? static_cast<GUID>(source->GetID()) : source->GetCapture();
                if (!IsZeroGuid(key)) {
                    if (source->IsLeftSide())
                        r.name += L" - $$L";
                    else if (source->IsRightSide())
                        r.name += L" - $$R";
                    r.name += L" - " + platform::GuidToString(key);
                }
                r.fileUMID = fileID;
            }
            r.sourceStart = entry->sourceStart;
            // Records lie one after another at a fixed size, so record 2 starts at twice
            // kSourceRecordSize. A failure reaches the caller through hr, while the return value
            // still counts only finished records.
            hr = WriteSourceRecord(r, block + static_cast<std::size_t>(filled) * kSourceRecordSize);
            if (FAILED(hr))
                return filled;
            ++filled;
        }
    }
    return filled;
}

// Builds one block of fixed-size records for the selected channel. Both results are cleared first,
// so having nothing selected or nothing flagged gives S_OK with null and 0. On success the caller
// owns the block, which comes from GlobalAlloc.
HRESULT MobChainInfo::ExportSourceRecords(BYTE** outBuffer, LONG* outCount)
{
    if (!outBuffer || !outCount)
        return E_POINTER;
    *outBuffer = nullptr;
    *outCount = 0;

    // The records are counted in the channel they are filled from, so the
    // block always holds every record written into it.
    MobChainChannelInfoIF* channel = nullptr;
    MobChainStreamInfoIF* stream = nullptr;
    // These holders keep the picked stream or channel alive until the method ends; the plain
    // pointers beside them carry no reference of their own.
    IFPtr<MobChainStreamInfoIF> heldStream;
    IFPtr<MobChainChannelInfoIF> heldChannel;
    MobChainStreamInfoIF* picked = nullptr;
    // A selected picture stream comes first; the selected sound channel is used only when that
    // lookup fails.
    if (SUCCEEDED(GetSelectedPictureStream(&picked, nullptr)) && picked) {
        heldStream = picked;
        picked->Release();
        channel = GetPictureChannel();
        stream = picked;
    } else {
        MobChainChannelInfoIF* sound = nullptr;
        if (SUCCEEDED(GetSelectedSoundChannelInfo(&sound)) && sound) {
            heldChannel = sound;
            sound->Release();
            channel = sound;
            // Only the first stream of the sound channel is searched for the file ID, but the
            // label takes a digit from each of its streams.
            stream = sound->GetStreamAt(0);
        }
    }
    if (!channel)
        return S_OK;

    LONG count = 0;
    for (LONG s = 0; s < channel->GetSourceCount(); ++s) {
        MobChainSegmentSource* source = channel->GetSourceAt(s);
        for (LONG e = 0; e < source->GetSegmentCount(); ++e)
            count += source->GetSegmentAt(e)->flag ? 1 : 0;
    }
    if (count == 0)
        return S_OK;

    // With GMEM_FIXED the returned handle is the memory address itself, so it can be used as a
    // pointer without locking.
    auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, count * kSourceRecordSize));
    if (!block)
        return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    const LONG filled = fillRecords(channel, stream, block, count, hr);
    if (FAILED(hr)) {
        // The results were cleared at the start and are not yet set, so the caller never sees the
        // freed block.
        GlobalFree(block);
        return hr;
    }
    // A stable exchange sort by essence position.
    auto position = [block](LONG i) {
        return ReadSourceRecord(block + static_cast<std::size_t>(i) * kSourceRecordSize).position;
    };
    BYTE scratch[kSourceRecordSize];
    for (LONG i = 1; i < filled; ++i) {
        // Each record moves down past neighbours with a greater position. The strict comparison is
        // what keeps equal ones in order: positions 5, 3, 5 become 3, 5, 5 with the two fives as
        // they were.
        for (LONG j = i; j > 0 && position(j - 1) > position(j); --j) {
            BYTE* a = block + static_cast<std::size_t>(j - 1) * kSourceRecordSize;
            BYTE* b = a + kSourceRecordSize;
            std::memcpy(scratch, a, kSourceRecordSize);
            std::memcpy(a, b, kSourceRecordSize);
            std::memcpy(b, scratch, kSourceRecordSize);
        }
    }
    *outBuffer = block;
    *outCount = filled;
    return S_OK;
}

// ---- channel items ----

HRESULT MobChainInfo::ResetChannels()
{
    // Empties the channels of their chunks but keeps the channels. A failure stops at once,
    // leaving later channels untouched and the item count as it was.
    for (auto& c : m_picture) {
        HRESULT hr = c->ReleaseChunks();
        if (FAILED(hr))
            return hr;
    }
    for (auto& c : m_sound) {
        HRESULT hr = c->ReleaseChunks();
        if (FAILED(hr))
            return hr;
    }
    // AddChannelItem measures against the limit from here, so a new round of items has to begin
    // with this reset.
    m_itemCount = 0;
    return S_OK;
}

HRESULT MobChainInfo::AddChannelItem(const BYTE* record, LONG channelNumber)
{
    if (!record)
        return E_POINTER;
    ++m_itemCount;
    // The count has already gone up, so with a limit of 3 the fourth call fails, and further calls
    // keep failing until ResetChannels. Both sides are compared as unsigned, so a limit of -1
    // becomes the largest value and in effect sets no limit.
    if (static_cast<ULONG>(m_itemCount) > static_cast<ULONG>(m_itemLimit))
        return E_UNEXPECTED;
    // The first character of the name field, UTF-16LE at offset 48.
    const wchar_t first = static_cast<wchar_t>(record[48] | (record[49] << 8));
    // The name decides the destination. V fits the "Video00" label that fillRecords writes, and a
    // brace also leads to the picture; other names go to the sound channel with the given number.
    MobChainChannelInfoIF* channel =
        (first == L'V' || first == L'{') ? GetPictureChannel() : FindSoundChannel(channelNumber);
    // An item whose channel does not exist is skipped without an error, although it has been
    // counted.
    if (!channel)
        return S_OK;
    return channel->AddChunk(record);
}

HRESULT MobChainInfo::SetItemLimit(LONG limit)
{
    m_itemLimit = limit;
    return S_OK;
}

HRESULT MobChainInfo::GetItemLimit(LONG* out)
{
    if (!out)
        return E_POINTER;
    *out = m_itemLimit;
    return S_OK;
}

// Finds the first physical chunk, looking at the picture before the sound channels in list order.
// Both results carry references for the caller. If there is none the answer is S_FALSE, a success
// code, with the results unwritten, so callers must compare with S_OK. The reserved argument is
// only tested for null.
HRESULT MobChainInfo::LocateChunk(void* reserved, MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk)
{
    if (!reserved || !outStream || !outChunk)
        return E_POINTER;
    std::vector<MobChainChannelInfoIF*> channels;
    if (MobChainChannelInfoIF* picture = GetPictureChannel())
        channels.push_back(picture);
    for (auto& c : m_sound)
        channels.push_back(c.get());
    HRESULT result = S_FALSE;
    for (MobChainChannelInfoIF* channel : channels) {
        for (LONG i = 0; i < channel->GetStreamCount(); ++i) {
            MobChainStreamInfoIF* s = channel->GetStreamAt(i);
            for (LONG j = 0; j < s->GetChunkCount(); ++j) {
                MobChainChunkIF* chunk = s->GetChunkAt(j);
                if (chunk->IsPhysical()) {
                    *outStream = s;
                    s->AddRef();
                    *outChunk = chunk;
                    chunk->AddRef();
                    return S_OK;
                }
            }
        }
        result = S_FALSE;
    }
    return result;
}

HRESULT MobChainInfo::CopyChannelsFrom(MobChainInfoIF* other)
{
    if (!other)
        return E_POINTER;
    // A channel that already has a counterpart here is merged into it; one without is cloned into
    // the list, so the two descriptions do not share that channel object.
    auto mergeOrAdd = [](MobChainChannelInfoIF* mine, MobChainChannelInfoIF* theirs,
                         std::vector<IFPtr<MobChainChannelInfoIF>>& list) -> HRESULT {
        if (mine)
            return mine->Merge(theirs);
        return AppendCloneOf(theirs, list);
    };
    if (MobChainChannelInfoIF* theirs = other->GetPictureChannel()) {
        HRESULT hr = mergeOrAdd(GetPictureChannel(), theirs, m_picture);
        if (FAILED(hr))
            return hr;
    }
    for (LONG i = 0; i < other->GetSoundChannelCount(); ++i) {
        MobChainChannelInfoIF* theirs = other->GetSoundChannelAt(i);
        // Sound channels are paired by number, not by position, so copying a channel 2 merges into
        // our channel 2 wherever it stands. Channels handled before a failure stay merged.
        HRESULT hr = mergeOrAdd(FindSoundChannel(theirs->GetChannelNumber()), theirs, m_sound);
        if (FAILED(hr))
            return hr;
    }
    m_secondWriter = TRUE;
    return S_OK;
}

// ---- sources ----

HRESULT MobChainInfo::addSource(MobChainSourceIF* source)
{
    // The list is missing only when the constructor could not create it, which is reported here as
    // lack of memory.
    return m_sourceList ? m_sourceList->AddSource(source) : E_OUTOFMEMORY;
}

// Adding a known ID again is harmless if the tape name is the same. A different name gives
// E_UNEXPECTED, and a known source that is not a tape fails with the error of the interface query.
HRESULT MobChainInfo::AddTapeSource(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame)
{
    MobChainSourceIF* existing = nullptr;
    HRESULT hr = FindSource(id, &existing);
    if (FAILED(hr))
        return hr;
    // A successful search with a null result means the ID is not known yet, so only failure codes
    // end the method earlier.
    if (existing) {
        IFPtr<MobChainSourceIF> held(existing);
        existing->Release();
        MobChainTapeSourceIF* tape = nullptr;
        hr = QueryAs(existing, IID_MobChainTapeSourceIF, &tape);
        if (FAILED(hr))
            return hr;
        std::wstring name;
        tape->GetTapeName(&name);
        tape->Release();
        // A null tape name is compared as an empty string.
        return name == (tapeName ? tapeName : L"") ? S_OK : E_UNEXPECTED;
    }
    MobChainTapeSourceIF* tape = nullptr;
    hr = CreateAndQuery<MobChainTapeSource>(IID_MobChainTapeSourceIF, reinterpret_cast<void**>(&tape));
    if (FAILED(hr))
        return hr;
    IFPtr<MobChainTapeSourceIF> held(tape);
    // From here the holder owns the new source, so it is released on each way out; the list is
    // offered it only after Initialize succeeded.
    tape->Release();
    hr = tape->Initialize(id, tapeName, rate, dropFrame);
    return SUCCEEDED(hr) ? addSource(tape) : hr;
}

// Unlike AddTapeSource, this makes no search for the ID first; the new source goes straight to the
// list.
HRESULT MobChainInfo::AddFilmSource(const MobID& id, Rational rate, const EdgeCode* edgeCode)
{
    MobChainFilmSourceIF* film = nullptr;
    HRESULT hr = CreateAndQuery<MobChainFilmSource>(IID_MobChainFilmSourceIF, reinterpret_cast<void**>(&film));
    if (FAILED(hr))
        return hr;
    IFPtr<MobChainFilmSourceIF> held(film);
    film->Release();
    hr = film->Initialize(id, rate, edgeCode);
    return SUCCEEDED(hr) ? addSource(film) : hr;
}

HRESULT MobChainInfo::AddDISource(const MobID& id, Rational rate, LONG dropFrame)
{
    MobChainDISourceIF* di = nullptr;
    HRESULT hr = CreateAndQuery<MobChainDISource>(IID_MobChainDISourceIF, reinterpret_cast<void**>(&di));
    if (FAILED(hr))
        return hr;
    IFPtr<MobChainDISourceIF> held(di);
    di->Release();
    hr = di->Initialize(id, rate, dropFrame);
    return SUCCEEDED(hr) ? addSource(di) : hr;
}

HRESULT MobChainInfo::AddSourceReference(const MobID& id, LONG kind, LONG trackNumber, LONGLONG start,
                                         const MobID& referenceID, LONG sourceTrack, LONGLONG sourceStart, LONG flag)
{
    if (!m_sourceList)
        return E_OUTOFMEMORY;
    return m_sourceList->AddSlotSegment(id, kind, trackNumber, start, referenceID, sourceTrack, sourceStart, flag);
}

HRESULT MobChainInfo::FindSource(const MobID& id, MobChainSourceIF** out)
{
    if (!m_sourceList)
        return E_OUTOFMEMORY;
    return m_sourceList->FindSource(id, out);
}

HRESULT MobChainInfo::GetSourceList(MobChainSourceListIF** out)
{
    if (!out)
        return E_POINTER;
    *out = m_sourceList.get();
    // A missing list is not an error here: the answer is S_OK with null, so callers must test the
    // pointer.
    if (*out)
        (*out)->AddRef();
    return S_OK;
}

HRESULT MobChainInfo::GetFirstSourceID(MobID* out)
{
    if (!out)
        return E_POINTER;
    if (!m_sourceList)
        return E_FAIL;
    // The position of the walk is kept in the list itself, so this call restarts an enumeration
    // that someone else has in progress.
    m_sourceList->ResetSources();
    MobChainSourceIF* first = nullptr;
    if (FAILED(m_sourceList->NextSource(&first)) || !first)
        return E_FAIL;
    *out = *first->GetMobID();
    // The ID is copied out through the source's own pointer, so the source may be released only
    // afterwards.
    first->Release();
    return S_OK;
}

// ---- containers ----

namespace {

// Opens a file for reading as the description does: the layer chosen by
// extension and then content, a second attempt when the first open fails.
HRESULT openFileForReading(const wchar_t* path, Received<ContainerIF>& container)
{
    Received<HelperIF> helper;
    HRESULT hr = CreateHelper(path, static_cast<unsigned long>(std::wcslen(path)), helper.put());
    if (FAILED(hr))
        return hr;
    // Success without an object is turned into a failure here and below, so the code that follows
    // can use the pointer without testing it again.
    if (!helper)
        return E_UNEXPECTED;
    hr = helper->OpenContainer(path, 1, 1, 0, container.put());
    // The second attempt differs only in the last option, 1 instead of 0, and its result is the
    // one reported.
    if (FAILED(hr))
        hr = helper->OpenContainer(path, 1, 1, 1, container.put());
    if (SUCCEEDED(hr) && !container)
        hr = E_UNEXPECTED;
    return hr;
}

// A storage brings no path to choose a layer by, so the AAF kind is fixed and there is a single
// attempt.
HRESULT openStorageForReading(IStorage* storage, Received<ContainerIF>& container)
{
    Received<HelperIF> helper;
    HRESULT hr = CreateHelper(ContainerIF::kAAF, helper.put());
    if (FAILED(hr))
        return hr;
    if (!helper)
        return E_UNEXPECTED;
    hr = helper->OpenContainer(storage, 1, 1, container.put());
    if (SUCCEEDED(hr) && !container)
        hr = E_UNEXPECTED;
    return hr;
}

} // namespace

HRESULT MobChainInfo::InitializeFromFile(const wchar_t* path)
{
    if (!path)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = openFileForReading(path, container);
    if (FAILED(hr))
        return hr;
    // The file is read into a fresh description with our options, which replaces
    // ours only when the whole read succeeded: a failed read leaves nothing half-filled.
    MobChainInfo fresh;
    fresh.m_optionFlags = m_optionFlags;
    if (FAILED(hr = fresh.ReadContainer(container)))
        return hr;
    // After the exchange the local object holds our former state, and its destructor releases that
    // on return.
    swapDescription(fresh);
    return S_OK;
}

// Exchanges the description field by field. A new field of the description has to be added here
// too, or InitializeFromFile will lose what was read into it. The open containers are left out on
// purpose of ownership: they stay with the object that handed them out.
void MobChainInfo::swapDescription(MobChainInfo& other)
{
    using std::swap;
    swap(m_clipName, other.m_clipName);
    swap(m_tapeName, other.m_tapeName);
    swap(m_auxiliaryName, other.m_auxiliaryName);
    swap(m_headerString, other.m_headerString);
    swap(m_writerVersion, other.m_writerVersion);
    swap(m_clipID, other.m_clipID);
    swap(m_sound, other.m_sound);
    swap(m_picture, other.m_picture);
    swap(m_attached, other.m_attached);
    swap(m_selectedPictureStream, other.m_selectedPictureStream);
    swap(m_selectedSoundChannel, other.m_selectedSoundChannel);
    swap(m_itemCount, other.m_itemCount);
    swap(m_itemLimit, other.m_itemLimit);
    swap(m_useAlpha, other.m_useAlpha);
    swap(m_descriptorFlag, other.m_descriptorFlag);
    swap(m_dominance, other.m_dominance);
    swap(m_autoDither, other.m_autoDither);
    swap(m_fitToFrame, other.m_fitToFrame);
    swap(m_preserveAspect, other.m_preserveAspect);
    swap(m_centerImage, other.m_centerImage);
    swap(m_colourLevelFlag, other.m_colourLevelFlag);
    swap(m_convertFrameRate, other.m_convertFrameRate);
    swap(m_firstWriter, other.m_firstWriter);
    swap(m_secondWriter, other.m_secondWriter);
    swap(m_optionFlags, other.m_optionFlags);
    swap(m_sampleRate, other.m_sampleRate);
    swap(m_filePattern, other.m_filePattern);
    swap(m_fileNames, other.m_fileNames);
    swap(m_cacheValues, other.m_cacheValues);
    swap(m_cacheFlag, other.m_cacheFlag);
    swap(m_diFlag, other.m_diFlag);
    swap(m_edgeCode, other.m_edgeCode);
    swap(m_sourceTimecodeRate, other.m_sourceTimecodeRate);
    swap(m_sourceTimecodeDrop, other.m_sourceTimecodeDrop);
    swap(m_clipEditRate, other.m_clipEditRate);
    swap(m_clipDrop, other.m_clipDrop);
    swap(m_containerValues, other.m_containerValues);
    // This is a raw owning pointer. Exchanging it moves the ownership both ways, so each
    // destructor frees its own block once.
    swap(m_indexEntries, other.m_indexEntries);
    swap(m_sourceList, other.m_sourceList);
}

HRESULT MobChainInfo::InitializeFromStorage(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = openStorageForReading(storage, container);
    if (FAILED(hr))
        return hr;
    // The read goes straight into this object, without the fresh description and exchange that
    // InitializeFromFile uses.
    return ReadContainer(container);
}

HRESULT MobChainInfo::GetPictureFormatOfFile(const wchar_t* path, void* record)
{
    if (!path || !record)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = openFileForReading(path, container);
    if (FAILED(hr))
        return hr;
    MobChainInfo scratch;
    scratch.m_optionFlags = m_optionFlags;
    if (FAILED(hr = scratch.ReadPictureFormat(container, record)))
        return hr;
    // Only the essence offset of the file is kept: a reader of the file's frames
    // asks the description for it once the format is read.
    std::copy(std::begin(scratch.m_containerValues), std::end(scratch.m_containerValues), m_containerValues);
    return hr;
}

HRESULT MobChainInfo::GetPictureFormatOfStorage(IStorage* storage, void* record)
{
    return readFormatAside(storage, record, true);
}

HRESULT MobChainInfo::GetSoundFormatOfStorage(IStorage* storage, void* record)
{
    return readFormatAside(storage, record, false);
}

// Checks the arguments and opens the storage, then leaves the reading to the overload that takes a
// container. The container is open only for the length of this call.
HRESULT MobChainInfo::readFormatAside(IStorage* storage, void* record, bool picture)
{
    if (!storage || !record)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = openStorageForReading(storage, container);
    if (FAILED(hr))
        return hr;
    return readFormatAside(container, record, picture);
}

// The format queries leave this object as it was: they read through a scratch
// description with the same options.
HRESULT MobChainInfo::readFormatAside(ContainerIF* container, void* record, bool picture)
{
    MobChainInfo scratch;
    scratch.m_optionFlags = m_optionFlags;
    return picture ? scratch.ReadPictureFormat(container, record) : scratch.ReadSoundFormat(container, record);
}

HRESULT MobChainInfo::CreatePlaylistFromFile(const wchar_t* path, PlaylistIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // The playlist exists before the path is checked or the file opened. When a later step fails
    // the pointer stays set, and the caller still has to release it.
    HRESULT hr = Playlist::Create(IID_PlaylistIF, reinterpret_cast<void**>(out));
    if (FAILED(hr))
        return hr;
    (*out)->Initialize();
    if (!path)
        return E_POINTER;
    Received<ContainerIF> container;
    if (FAILED(hr = openFileForReading(path, container)))
        return hr;
    // The clip is the file's one composition; a file without compositions
    // (an OP-Atom file, say) offers its master mob instead.
    std::list<MobID> ids;
    hr = container->GetMobIDs(&ids, 4);
    if (FAILED(hr) || ids.empty()) {
        // The first query may have left entries behind before failing, so the list is emptied
        // before the second one fills it.
        ids.clear();
        if (FAILED(hr = container->GetMobIDs(&ids, 3)))
            return hr;
    }
    if (ids.empty())
        return E_UNEXPECTED;
    // The output is tied to a single mob, so a file with several candidates is refused rather than
    // one being picked.
    if (ids.size() > 1)
        return E_NOTIMPL;
    Received<ParserIF> parser;
    if (FAILED(hr = CreateParser(parser.put())))
        return hr;
    if (FAILED(hr = parser->Initialize(container)))
        return hr;
    // The parser pushes the elements it finds into this adapter, which was given the playlist and
    // the ID of the clip. It needs the parser set before the extraction starts.
    CPlaylistParserOutput output(*out, ids.front());
    output.SetParser(parser);
    hr = parser->ExtractElements(&output);
    // Other success codes, S_FALSE among them, are reduced to S_OK.
    return FAILED(hr) ? hr : S_OK;
}

namespace {

// A new container of the AAF kind over a storage or a file.
template <typename Target> HRESULT createContainer(Target target, ContainerIF** out)
{
    Received<HelperIF> helper;
    HRESULT hr = CreateHelper(ContainerIF::kAAF, helper.put());
    if (FAILED(hr))
        return hr;
    // The storage and path forms of OpenContainer take different numbers of arguments, so the
    // choice must be made at compile time; an ordinary if would have to compile both calls for
    // each type.
    if constexpr (std::is_same_v<Target, IStorage*>)
        return helper->OpenContainer(target, 0, 1, out);
    else
        return helper->OpenContainer(target, 0, 1, 0, out);
}

// If binding fails the chain has still been created and stays in the result. The callers hold it
// in a Received, which gives it up on return.
HRESULT boundChain(MobChainInfoIF* info, BaseMobChainIF** out)
{
    HRESULT hr = CreateBaseMobChain(out);
    if (SUCCEEDED(hr))
        hr = (*out)->SetMobChainInfo(info);
    return hr;
}

// Saves a written container and closes it; a container whose writing failed is
// closed unsaved, so no half-written file is left as if it were finished.
HRESULT finishContainer(ContainerIF* container, HRESULT written)
{
    // The earliest failure is the one reported. The result of closing counts only when writing and
    // saving both succeeded, but Close runs in each case.
    HRESULT hr = written;
    if (SUCCEEDED(hr))
        hr = container->Save();
    const HRESULT closed = container->Close();
    return FAILED(hr) ? hr : closed;
}

} // namespace

HRESULT MobChainInfo::WriteToStorage(IStorage* storage)
{
    if (!storage)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = createContainer(storage, container.put());
    if (FAILED(hr))
        return hr;
    Received<BaseMobChainIF> chain;
    hr = boundChain(this, chain.put());
    // If the chain could not be set up, writing is skipped but finishContainer still runs, so the
    // new container is closed either way.
    if (SUCCEEDED(hr))
        hr = chain->WriteMobChain(container, 1, nullptr, 0);
    return finishContainer(container, hr);
}

// Works like WriteToStorage, except that the caller chooses the option that WriteToStorage fixes
// at 1.
HRESULT MobChainInfo::WriteToFile(const wchar_t* path, LONG option)
{
    if (!path)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = createContainer(path, container.put());
    if (FAILED(hr))
        return hr;
    Received<BaseMobChainIF> chain;
    hr = boundChain(this, chain.put());
    if (SUCCEEDED(hr))
        hr = chain->WriteMobChain(container, option, nullptr, 0);
    return finishContainer(container, hr);
}

// First half of writing an essence file: the mob is written and the container is left open for the
// caller. WriteWithIndexEntries later completes, saves and closes it.
HRESULT MobChainInfo::WriteToStorageEx(WriteToStorageExRecord* record)
{
    if (!record || !record->outContainer)
        return E_POINTER;
    if (!record->storage)
        return E_POINTER;
    Received<ContainerIF> container;
    HRESULT hr = createContainer(record->storage, container.put());
    if (FAILED(hr))
        return hr;
    Received<BaseMobChainIF> chain;
    hr = boundChain(this, chain.put());
    if (SUCCEEDED(hr))
        hr = chain->WriteEssenceFileMob(container, static_cast<LONG>(record->values[0]),
                                        static_cast<LONG>(record->values[1]), record->values + 2);
    // The offset can be asked for only once the mob has been written. It is kept so that
    // GetFirstContainerValue can report it.
    ULONGLONG essenceOffset = 0;
    if (SUCCEEDED(hr))
        hr = container->GetEssenceOffset(&essenceOffset);
    if (SUCCEEDED(hr))
        m_containerValues[0] = static_cast<LONGLONG>(essenceOffset);
    // The container is closed without being saved and is not entered in the open list, so the
    // destructor will not close it again.
    if (FAILED(hr)) {
        container->Close();
        return hr;
    }
    // The added reference belongs to the entry in m_openContainers. The caller gets the bare
    // address as a number with no reference of its own, so it is good only while that entry
    // exists.
    ContainerIF* handed = container.get();
    handed->AddRef();
    *m_openContainers.emplace_back().put() = handed;
    *record->outContainer = static_cast<LONGLONG>(reinterpret_cast<std::intptr_t>(handed));
    return S_OK;
}

// Second half of writing an essence file: keeps a copy of the index entries, completes the file,
// then saves and closes the container.
HRESULT MobChainInfo::WriteWithIndexEntries(WriteWithIndexEntriesRecord* record)
{
    if (!record || (!record->container && !record->second))
        return E_POINTER;
    if (!record->container)
        return E_POINTER;
    if (record->entries) {
        // Each entry takes 32 bytes, so 3 entries need 96.
        const std::size_t bytes = static_cast<std::size_t>(record->count) * 32;
        auto* copy = static_cast<BYTE*>(CoTaskMemAlloc(bytes));
        // The old copy is freed only after the new one has been made, so running out of memory
        // leaves the previous entries in place.
        if (!copy)
            return E_OUTOFMEMORY;
        std::memcpy(copy, record->entries, bytes);
        if (m_indexEntries)
            CoTaskMemFree(m_indexEntries);
        m_indexEntries = copy;
    }
    Received<BaseMobChainIF> chain;
    HRESULT hr = boundChain(this, chain.put());
    if (SUCCEEDED(hr))
        hr = chain->CompleteEssenceFile(record->container, record->count, record->countHigh, record->essenceSize,
                                        record->entries);
    hr = finishContainer(record->container, hr);
    // The entry goes last, since removing it drops the reference that may be keeping the container
    // alive. Once it is gone, the destructor will not close the container a second time.
    m_openContainers.remove_if([&](const Received<ContainerIF>& open) { return open.get() == record->container; });
    return hr;
}

} // namespace HJ
