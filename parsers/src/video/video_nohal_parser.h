// The editing system's video media parser without the video HAL: reads and
// writes ".gen", ".omf" and ".mxf" video media through two HAL file parsers
// (the picture and its companion matte file), coding compressed media in
// software. It never touches the files itself.
#pragma once

#include "server/module_state.h"

#include <corbel/parser_interfaces.h>
#include <harlen/video_storage_format.h>

#include <corbel/hal_records.h>
#include <corbel/hw_file_parser.h>
#include <platform/com.h>
#include <platform/simple_object.h>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SWCodecManager;

namespace harlen {
// Frame memory the writer hands the HAL; the writer's prepared frames hold it too.
struct FreeVideoBlock {
    void operator()(BYTE* p) const { std::free(p); }
};
using VideoBlock = std::unique_ptr<BYTE, FreeVideoBlock>;

// The picture and companion (matte) paths of a video media path, by its ending;
// E_INVALIDARG for an extension other than ".gen", ".omf" and ".mxf". With
// bit 29 of the mode the picture is the path itself and there is no companion.
HRESULT DeriveVideoMediaPaths(const std::wstring& path, ULONG mode, std::wstring* picture, std::wstring* companion,
                              BOOL* omf);
// The extension of the file name, dot included; empty when the name has none.
std::wstring VideoPathExtension(const std::wstring& path);
// The parser of the video media over the video HAL.
IUnknown* CreateVideoHalParser();
} // namespace harlen

class CodecChannel;

class CKQMediaFileParserVideoNoHal final
    : public platform::RefCounted<IKQMediaFileParser, IKQImageStreamParser, IKQHwClip, IKQColorManagedParser,
                                  IKQOrderedImageWriter> {
public:
    CKQMediaFileParserVideoNoHal();
    CKQMediaFileParserVideoNoHal(const CKQMediaFileParserVideoNoHal&) = delete;
    CKQMediaFileParserVideoNoHal& operator=(const CKQMediaFileParserVideoNoHal&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;

    // IKQMediaFileParser
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG reserved) override;
    STDMETHODIMP OpenFileList(IKQFileList* list, ULONG mode) override;
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP CanOpen(LPCWSTR path) override;
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override;
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG count, void* format) override;
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG index, void* format) override;
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override;
    STDMETHODIMP GetCapabilities(ULONG mode, ULONG type, ULONG* capabilities) override;
    STDMETHODIMP EditSettings(ULONG reserved, void** blob, ULONG* size) override;
    STDMETHODIMP SetSettings(const void* blob, ULONG size) override;
    STDMETHODIMP GetCompressionName(LPWSTR buffer, LONG length) override;

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override;
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // IKQHwClip
    STDMETHODIMP GetClipFormat(const GUID*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipLength(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipMetadata(ULONG, const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipMetadata(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override;
    STDMETHODIMP QueryClipPair(ULONG a, ULONG b, ULONG* x, ULONG* y) override;
    STDMETHODIMP GetClipOwner(IMobChainInfo** owner) override;
    STDMETHODIMP GetClipStreamOffset(LONGLONG* offset) override;
    STDMETHODIMP FlushClip() override { return E_NOTIMPL; }
    STDMETHODIMP GetClipFileTime(FILETIME* time) override;

    // IKQColorManagedParser
    STDMETHODIMP GetColorSpace(GUID* id) override;
    STDMETHODIMP SetUIFlags(LONG) override { return S_OK; }
    STDMETHODIMP SetLUTPreset(LONG preset) override;
    STDMETHODIMP SetLUTOption(LONG option) override;

    // IKQOrderedImageWriter
    STDMETHODIMP BeginOrderedWrites(LONG firstFrame) override;
    STDMETHODIMP AbortOrderedWrites(HRESULT reason) override;

private:
    ~CKQMediaFileParserVideoNoHal();

    struct PreparedFrame;
    // What the picture file's layout gives every frame written to it.
    struct WriteFacts {
        DWORD alignment = 0;
        GUID fileFormat{};
        GUID lut{};
        DWORD width = 0, height = 0, ancillaryLines = 0, ancillaryBytes = 0;
    };
    HRESULT ReadWriteFacts(WriteFacts& facts);
    // Converts and codes one frame; touches the files only to read their settings.
    // A frame in the line planes the codec takes (`planes`) is coded as it lies.
    HRESULT PrepareFrame(IKQImage* image, CodecChannel* channel, bool planes, PreparedFrame& frame);
    // Writes a prepared frame (its ancillary block, picture and matte) to the files.
    HRESULT StoreFrame(LONG frame, PreparedFrame& prepared);
    harlen::VideoBlock TakeCodedBlock(ULONG bytes);
    // Keeps the prepared frame's coded block, once stored, for a later frame.
    void KeepCodedBlock(PreparedFrame& prepared);
    // A channel for the file's own uncompressed format, or for `format` when it is given.
    HRESULT MakeCodecChannel(SWCodecManager* codecs, IKQHwFileParser* parser, ULONG mode, CodecChannel** channel,
                             const GUID& format = GUID_NULL);
    // A picture codec channel no other call is using, made on first need: for the
    // file's packed pixels, or for its line planes.
    HRESULT AcquirePictureChannel(bool planes, CodecChannel** channel);
    void ReturnPictureChannel(bool planes, CodecChannel* channel);
    // Whether the image is in the line planes that the picture's codec takes.
    bool InLinePlanes(IKQImage* image) const;

    bool HaveParsers() const { return m_picture && m_companion; }
    // Why the file parsers are missing: the failure that kept one from being made.
    HRESULT ParsersMissing() const { return FAILED(m_unmade) ? m_unmade : E_UNEXPECTED; }
    HRESULT OpenForReading();
    HRESULT OpenForWriting();
    HRESULT SetUpCodecChannels(ULONG mode);
    HRESULT EnsureCodecManager();
    tagKQHwVideoFormat VideoFormatFromStream();
    void ReleaseCodecs();
    HRESULT ReadFileFormat(IKQHwFileParser* parser, tagKQHwFileHeader* header);
    // Copies a single-channel matte of the frame into the alpha plane after `frameBytes`.
    HRESULT ReadMatte(LONG frame, BYTE* out, ULONG outBytes, ULONG frameBytes, LONG width, LONG height);

    harlen::ModuleReference m_module;
    IKQHwFileParser* m_picture = nullptr;
    IKQHwFileParser* m_companion = nullptr;
    HRESULT m_unmade = S_OK;
    BOOL m_passThrough = FALSE;
    BOOL m_omf = FALSE;
    tagKQImageStreamFormat m_format{};
    std::wstring m_picturePath;
    std::wstring m_companionPath;
    ULONG m_mode = 0;
    // Files the open being made has created, removed again when it fails.
    bool m_madePicture = false;
    bool m_madeCompanion = false;
    SWCodecManager* m_codecs = nullptr;
    CodecChannel* m_pictureChannel = nullptr;
    CodecChannel* m_companionChannel = nullptr;
    // The line-planar form of the picture's packed 2.14 pixels when its codec takes
    // it (else null), and a channel for it: such frames go to the codec unpacked.
    GUID m_linePlanes{};
    CodecChannel* m_planesChannel = nullptr;
    harlen::VideoStorageBytes m_description{};
    // Ordered writing from several threads: the files and the turn under m_writeLock,
    // the spare codec channels (each with a manager of its own, since a manager hands
    // out one shared channel per scheme) under m_channelLock.
    std::mutex m_writeLock;
    // A frame waits for its turn on the queue of its number modulo their count, so
    // that a stored frame wakes the thread holding the next one and not every
    // thread whose frame is further behind; a failure wakes them all.
    static constexpr std::size_t kTurnQueues = 16;
    std::array<std::condition_variable, kTurnQueues> m_writeTurns;
    std::condition_variable& TurnQueueOf(LONG frame)
    {
        return m_writeTurns[static_cast<std::size_t>(frame) % kTurnQueues];
    }
    void WakeEveryTurn();
    // A prepared frame whose turn has not come. The thread that stores the frame
    // before it stores it too, at once, rather than wake its thread to do so: the
    // file is then written back to back while the waiting threads sleep.
    struct WaitingFrame {
        LONG frame;
        PreparedFrame* prepared;
        bool stored = false;
        HRESULT result = S_OK;
    };
    // Stores the waiting frames whose turn has come, at most kMostStoredForOthers, under m_writeLock.
    void StoreWaitingFrames();
    static constexpr int kMostStoredForOthers = 16;
    std::vector<WaitingFrame*> m_waiting;
    std::atomic<bool> m_ordered{false};
    LONG m_nextOrdered = 0;
    HRESULT m_writeBroken = S_OK;
    // The layout facts of the file while ordered writes run, read when they began.
    WriteFacts m_facts;
    bool m_factsKnown = false;
    std::mutex m_channelLock;
    bool m_pictureChannelBusy = false;
    bool m_planesChannelBusy = false;
    std::vector<std::pair<SWCodecManager*, CodecChannel*>> m_spareChannels;
    std::vector<CodecChannel*> m_idleChannels;
    std::vector<CodecChannel*> m_idlePlanesChannels;
    // Spare channels made, for packed frames [0] and line planes [1], and a signal
    // to a writer waiting for a channel that one has come back.
    int m_spareCount[2] = {0, 0};
    std::condition_variable m_channelBack;
    // Coded-frame blocks of m_keptCodedBytes each, for the next frames; under m_channelLock.
    std::vector<harlen::VideoBlock> m_keptCodedBlocks;
    ULONG m_keptCodedBytes = 0;
    LONG m_lutPreset = 3;
    LONG m_lutOption = -1;
};
