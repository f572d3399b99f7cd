// The description of one media file's source chain.
#pragma once

#include "mobchain/mob_chain.h"

#include <list>
#include <string>

namespace HJ {

// Gathers what a container says about one clip: its identity and names, the picture and sound
// channels, where the essence came from, and the import settings. ReadContainer hands this object
// to a ContainerReader, which fills it partly through the public setters and partly by writing the
// private fields directly. Option flags steer that reading, so they have to be set before it
// starts. ReadPictureFormat and ReadSoundFormat fill a caller's record instead, but they also
// refresh the container values and, if the option asks for it, the index entries kept here.
class MobChainInfo final : public virtual MobChainInfoIF, public virtual Unknown {
public:
    MobChainInfo();
    ~MobChainInfo() override;
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    HRESULT InitializeFromFile(const wchar_t* path) override;
    HRESULT InitializeFromStorage(IStorage* storage) override;
    HRESULT HasChannels(BOOL* out) override;
    HRESULT GetPictureFormatOfFile(const wchar_t* path, void* record) override;
    HRESULT GetPictureFormatOfStorage(IStorage* storage, void* record) override;
    HRESULT GetSoundFormatOfStorage(IStorage* storage, void* record) override;
    HRESULT WriteToStorage(IStorage* storage) override;
    HRESULT WriteToFile(const wchar_t* path, LONG option) override;
    HRESULT CreatePlaylistFromFile(const wchar_t* path, PlaylistIF** out) override;
    HRESULT WriteToStorageEx(WriteToStorageExRecord* record) override;
    HRESULT WriteWithIndexEntries(WriteWithIndexEntriesRecord* record) override;
    HRESULT GetFirstContainerValue(LONGLONG* out) override;
    HRESULT GetSecondContainerValue(LONGLONG* out) override;
    // Hands out the description's own buffer without copying it. The pointer goes stale as soon as
    // ContainerValues reads a new list, because the old one is freed then.
    const BYTE* GetIndexEntries() override { return m_indexEntries; }
    HRESULT SetClipName(const wchar_t* name) override;
    HRESULT SetClipID(const MobID& id) override;
    std::wstring GetClipName() override { return m_clipName; }
    MobID GetClipID() override { return m_clipID; }
    HRESULT SetTapeName(const wchar_t* name) override;
    std::wstring GetTapeName() override;
    HRESULT SetAuxiliaryName(const wchar_t* name) override;
    std::wstring GetAuxiliaryName() override { return m_auxiliaryName; }
    HRESULT SetHeaderString(const wchar_t* text) override;
    std::wstring GetHeaderString() override { return m_headerString; }
    HRESULT SetOptionFlags(ULONG mask, ULONG value) override;
    HRESULT GetOptionFlags(ULONG* out) override;
    LONG GetSoundChannelCount() override { return static_cast<LONG>(m_sound.size()); }
    MobChainChannelInfoIF* GetSoundChannelAt(LONG index) override;
    MobChainChannelInfoIF* FindSoundChannel(LONG channelNumber) override;
    HRESULT GetStreamInfo(LONG streamID, MobChainChannelInfoIF** outChannel, MobChainStreamInfoIF** outStream) override;
    HRESULT SelectSoundChannel(LONG channelNumber) override;
    HRESULT GetSelectedSoundChannel(LONG* out) override;
    HRESULT GetSelectedSoundChannelInfo(MobChainChannelInfoIF** out) override;
    HRESULT GetSelectedSoundChunk(MobChainChunkIF** out) override;
    HRESULT AddPictureChannel(MobChainChannelInfoIF* channel) override;
    HRESULT ClearPictureChannels() override;
    HRESULT ClearSoundChannels() override;
    HRESULT AddSoundChannel(MobChainChannelInfoIF* channel) override;
    MobChainChannelInfoIF* GetPictureChannel() override;
    HRESULT FindStreamInfo(LONG streamID, MobChainStreamInfoIF** out) override;
    HRESULT SelectPictureStream(LONG streamID) override;
    HRESULT GetSelectedPictureStream(MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) override;
    HRESULT SetAttachedObject(UnknownIF* object) override;
    // The pointer is borrowed: get() adds no reference, so a caller that keeps the object has to
    // add its own.
    UnknownIF* GetAttachedObject() override { return m_attached.get(); }
    HRESULT SetAutoDither(BOOL value) override { return setFlag(m_autoDither, value); }
    BOOL GetAutoDither() override { return m_autoDither; }
    HRESULT SetFitToFrame(BOOL value) override { return setFlag(m_fitToFrame, value); }
    BOOL GetFitToFrame() override { return m_fitToFrame; }
    HRESULT SetPreserveAspect(BOOL value) override { return setFlag(m_preserveAspect, value); }
    BOOL GetPreserveAspect() override { return m_preserveAspect; }
    HRESULT SetCenterImage(BOOL value) override { return setFlag(m_centerImage, value); }
    BOOL GetCenterImage() override { return m_centerImage; }
    HRESULT SetUseAlpha(BOOL value) override { return setFlag(m_useAlpha, value); }
    BOOL GetUseAlpha() override { return m_useAlpha; }
    HRESULT SetConvertFrameRate(BOOL value) override { return setFlag(m_convertFrameRate, value); }
    BOOL GetConvertFrameRate() override { return m_convertFrameRate; }
    BOOL HasFiles() override;
    BOOL HasNoSourceName() override;
    BOOL HasSourceNameOnly() override;
    BOOL GetCacheFlag() override { return m_cacheFlag; }
    HRESULT AddFileName(const wchar_t* name) override;
    HRESULT AddFileNameCopy(const wchar_t* name) override;
    const wchar_t* GetFileName(LONG index) override;
    HRESULT SetFileNameList(const wchar_t* text) override;
    HRESULT GetFileNameList(std::wstring* out) override;
    HRESULT SetFilePattern(const wchar_t* pattern) override;
    std::wstring GetFilePattern() override { return m_filePattern; }
    BOOL IsStillImage() override;
    BOOL IsPictureSequence() override;
    HRESULT SetDescriptorFlag(BOOL value) override { return setFlag(m_descriptorFlag, value); }
    BOOL GetDescriptorFlag() override { return m_descriptorFlag; }
    HRESULT SetDominance(LONG value) override;
    LONG GetDominance() override { return m_dominance; }
    HRESULT SetSampleRate(LONG numerator, LONG denominator) override;
    Rational GetSampleRate() override { return m_sampleRate; }
    HRESULT SetColourLevelFlag(BOOL value) override { return setFlag(m_colourLevelFlag, value); }
    BOOL GetColourLevelFlag() override { return m_colourLevelFlag; }
    HRESULT SetCacheFlag(BOOL value) override { return setFlag(m_cacheFlag, value); }
    HRESULT SetCacheValue1(LONG value) override;
    LONG GetCacheValue1() override { return m_cacheValues[0]; }
    HRESULT SetCacheValue2(LONG value) override;
    LONG GetCacheValue2() override { return m_cacheValues[1]; }
    HRESULT SetSourceTimecodeRate(Rational rate, BOOL dropFrame) override;
    Rational GetSourceTimecodeRate() override { return m_sourceTimecodeRate; }
    BOOL GetSourceTimecodeDropFrame() override { return m_sourceTimecodeDrop; }
    LONGLONG GetLength() override;
    HRESULT ExportSourceRecords(BYTE** outBuffer, LONG* outCount) override;
    HRESULT ResetChannels() override;
    HRESULT AddChannelItem(const BYTE* record, LONG channelNumber) override;
    HRESULT SetItemLimit(LONG limit) override;
    HRESULT GetItemLimit(LONG* out) override;
    BOOL GetSecondWriterFlag() override { return m_secondWriter; }
    HRESULT LocateChunk(void* reserved, MobChainStreamInfoIF** outStream, MobChainChunkIF** outChunk) override;
    HRESULT CopyChannelsFrom(MobChainInfoIF* other) override;
    HRESULT SetClipEditRate(Rational rate, BOOL dropFrame) override;
    Rational GetClipEditRate() override { return m_clipEditRate; }
    BOOL GetClipDropFrame() override { return m_clipDrop; }
    HRESULT SetDIFlag(BOOL value) override { return setFlag(m_diFlag, value); }
    BOOL GetDIFlag() override { return m_diFlag; }
    HRESULT AddTapeSource(const MobID& id, const wchar_t* tapeName, Rational rate, LONG dropFrame) override;
    HRESULT AddFilmSource(const MobID& id, Rational rate, const EdgeCode* edgeCode) override;
    HRESULT AddDISource(const MobID& id, Rational rate, LONG dropFrame) override;
    HRESULT AddSourceReference(const MobID& id, LONG kind, LONG trackNumber, LONGLONG start, const MobID& referenceID,
                               LONG sourceTrack, LONGLONG sourceStart, LONG flag) override;
    HRESULT FindSource(const MobID& id, MobChainSourceIF** out) override;
    HRESULT GetSourceList(MobChainSourceListIF** out) override;
    HRESULT GetFirstSourceID(MobID* out) override;

    // Reads an opened container into the description, and the format records of its first mob.
    HRESULT ReadContainer(ContainerIF* container);
    // The record must have room for 34 members of 32 bits, 136 bytes, since the last one written
    // is member 33. Member 5 is not written and keeps whatever the caller had there.
    HRESULT ReadPictureFormat(ContainerIF* container, void* record);
    // Accepts a first mob with a PCM descriptor and answers E_NOINTERFACE for other descriptors.
    // The record takes ten 32-bit members, 40 bytes.
    HRESULT ReadSoundFormat(ContainerIF* container, void* record);

private:
    // The reader sets fields such as m_firstWriter, m_containerValues and the two selections
    // directly, so a change to their meaning has to be made in ContainerReader as well.
    friend class ContainerReader;
    HRESULT readFormatAside(ContainerIF* container, void* record, bool picture);
    HRESULT readFormatAside(IStorage* storage, void* record, bool picture);
    // Stores exactly TRUE or FALSE, so a value such as 7 is kept as TRUE and getters can be
    // compared with TRUE. It cannot fail.
    static HRESULT setFlag(BOOL& field, BOOL value)
    {
        field = value ? TRUE : FALSE;
        return S_OK;
    }
    // Exchanges everything that a read fills with `other` (not the containers left open for writing).
    void swapDescription(MobChainInfo& other);
    static void markChannel(MobChainChannelInfoIF* channel, BOOL physical);
    HRESULT addSource(MobChainSourceIF* source);
    LONG fillRecords(MobChainChannelInfoIF* channel, MobChainStreamInfoIF* stream, BYTE* block, LONG capacity,
                     HRESULT& hr);

    std::wstring m_clipName;
    std::wstring m_tapeName;
    std::wstring m_auxiliaryName;
    std::wstring m_headerString;
    // Filled when a container is read into the description.
    SHORT m_writerVersion[2] = {0, 0};
    // Has to be set before the slots are walked, because ClassifyOrigin accepts a master mob as
    // origin only if its ID equals this one.
    MobID m_clipID;
    std::vector<IFPtr<MobChainChannelInfoIF>> m_sound;
    std::vector<IFPtr<MobChainChannelInfoIF>> m_picture;
    IFPtr<UnknownIF> m_attached;
    // BuildChunk sets this to the ID of the stream it last used. Read changes it to 1 together
    // with the stream's own ID when the picture channel has a single stream.
    LONG m_selectedPictureStream = 0;
    // The physical number of the sound slot built last, so with sound slots 1 and 2 it ends as 2.
    // CorrectSound works on this channel alone.
    LONG m_selectedSoundChannel = 0;
    LONG m_itemCount = 0;
    LONG m_itemLimit = 9;
    // The opposite sense of the master mob's ignore-alpha setting: ImportSettings stores TRUE here
    // when that value is 0.
    BOOL m_useAlpha = FALSE;
    BOOL m_descriptorFlag = FALSE;
    // Written several times in one reading: from the video attributes, from a file source's
    // descriptor, and last from the master mob in ImportSettings.
    LONG m_dominance = 0;
    BOOL m_autoDither = FALSE;
    BOOL m_fitToFrame = FALSE;
    BOOL m_preserveAspect = TRUE;
    BOOL m_centerImage = FALSE;
    BOOL m_colourLevelFlag = FALSE;
    BOOL m_convertFrameRate = FALSE;
    BOOL m_firstWriter = FALSE;
    // TRUE until a container is read, so a new description counts as this library's own.
    // WriterIdentity clears it first and sets it again only if the container's product ID matches.
    BOOL m_secondWriter = TRUE;
    // 5 is 1 + 4: each choice of an essence group may be tried and small pictures are kept, while
    // bit 2, which loads the index entries, is off.
    ULONG m_optionFlags = 5;
    // While a container is read this receives the pixel ratio of a file source's descriptor, not a
    // rate of samples.
    Rational m_sampleRate{1, 1};
    std::wstring m_filePattern;
    std::list<std::wstring> m_fileNames;
    LONG m_cacheValues[2] = {0, 0};
    BOOL m_cacheFlag = FALSE;
    BOOL m_diFlag = FALSE;
    EdgeCode m_edgeCode;
    // The rate of the origin classified last. CorrectSound takes a numerator of 1, as in this
    // default, to mean that no rate was found, and ImportSettings falls back on this value for the
    // clip's edit rate.
    Rational m_sourceTimecodeRate{1, 1};
    BOOL m_sourceTimecodeDrop = FALSE;
    Rational m_clipEditRate{1, 1};
    BOOL m_clipDrop = FALSE;
    // Entry 0 is the essence offset and entry 1 the byte span of the index, which is 0 when the
    // container cannot tell it.
    LONGLONG m_containerValues[2] = {0, 0};
    // Owned here and allocated by the COM task allocator: ContainerValues releases an earlier list
    // with CoTaskMemFree before it stores the next.
    BYTE* m_indexEntries = nullptr;
    // The containers WriteToStorageEx left open for their essence, one per file
    // being written (a clip's sound channels are written side by side): this
    // description owns each until WriteWithIndexEntries finishes it, or closes it
    // unsaved when destroyed first (a writing that never completed).
    std::list<Received<ContainerIF>> m_openContainers;
    IFPtr<MobChainSourceListIF> m_sourceList;
};

} // namespace HJ
