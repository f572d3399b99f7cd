// An output parser for the transcode's tests, registered for ".gen", ".wav" and
// ".mxf" files: it writes a text file that records what it was told (stream
// formats, settings, channel map, source chain), one line per frame in the order
// frames arrive and one per block of samples. The
// environment variable QUAYMARK_TEST_WRITER switches on its faults:
// "nocaps", "openfails", "writefails=<frame>", "closefails", "clip"; "halves" also
// records the mean bytes of each frame's left and right half; "ordered" takes frames
// from several threads at once, into the file in their numbers' order, and records
// how many it held at most.
#include "fake_writer.h"
#include "static_factory.h"

#include <corbel/file_parsers.h>
#include <corbel/parser_interfaces.h>
#include <oskel/oskel.h>

#include <platform/file.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace {

// {6A2C44D1-93B0-4F1E-8C27-5D0E4B7A9C12}
const GUID kFakeWriterClass = {0x6A2C44D1, 0x93B0, 0x4F1E, {0x8C, 0x27, 0x5D, 0x0E, 0x4B, 0x7A, 0x9C, 0x12}};

// Goes up in the FakeWriter constructor and down in its destructor, whichever threads these run
// on, so it is nonzero for as long as a caller still holds a reference to a writer.
std::atomic<long> g_writers{0};

// Read afresh on each call, so a changed variable takes effect on a writer that already exists. An
// unset variable switches nothing on.
std::string WriterFaults()
{
    const char* text = std::getenv("QUAYMARK_TEST_WRITER");
    return text ? text : "";
}

// A plain substring search: several names may stand in one value, in any order and with any
// separator. A new fault name must therefore not contain an existing one.
bool HasFault(const std::string& name)
{
    return WriterFaults().find(name) != std::string::npos;
}

// The mean byte of the left and of the right half of every row, "<left> <right>":
// enough to tell which picture lies on which side.
std::string HalvesOf(IKQImage* image, LONG height)
{
    LONG rowBytes = 0;
    LONG pixelBytes = 0;
    LONG width = 0;
    LONG ignored = 0;
    void* pixels = nullptr;
    if (FAILED(image->GetRowBytes(&rowBytes)) || FAILED(image->GetPixelSize(&pixelBytes)) ||
        FAILED(image->GetSize(&width, &ignored)) || FAILED(image->GetPixels(&pixels)) || !pixels || rowBytes <= 0)
        return "none";
    // Padding at the end of a row is left out: 100 pixels of 4 bytes in a row of 512 give 400 used
    // bytes. Without a pixel size the whole row counts.
    const LONG used = pixelBytes > 0 ? std::min(rowBytes, width * pixelBytes) : rowBytes;
    double sums[2] = {0, 0};
    for (LONG y = 0; y < height; ++y) {
        const auto* row = static_cast<const unsigned char*>(pixels) + static_cast<std::size_t>(y) * rowBytes;
        // The split is made in bytes, not pixels: of 400 used bytes, 0 to 199 go to the left sum
        // and 200 to 399 to the right.
        for (LONG x = 0; x < used; ++x)
            sums[x < used / 2 ? 0 : 1] += row[x];
    }
    const double count = static_cast<double>(used / 2) * height;
    return std::to_string(static_cast<int>(sums[0] / count)) + " " + std::to_string(static_cast<int>(sums[1] / count));
}

int FailingFrame()
{
    const std::string faults = WriterFaults();
    const std::size_t at = faults.find("writefails=");
    // 11 is the length of "writefails=". atoi stops at the first character that is no digit, so
    // "writefails=12,clip" gives 12. Without the fault the result is -1, which equals no frame
    // counted from 0.
    return at == std::string::npos ? -1 : std::atoi(faults.c_str() + at + 11);
}

// One object stands behind all four interfaces. The formats and settings have to be set before
// OpenFile, which writes them as the file's first lines; the image stream can be had once the file
// is open, and Close ends the record. m_lock guards the file and the state of the ordered writes,
// since frames may come from several threads.
class FakeWriter final : public IKQMediaFileParser,
                         public IKQImageStreamParser,
                         public IKQHwAudioClip,
                         public IKQOrderedImageWriter {
public:
    FakeWriter() { ++g_writers; }
    ~FakeWriter() { --g_writers; }

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown has to be answered with the same pointer every time, by COM's identity rule,
        // and with four interface bases the cast must name one of them. The image stream is given
        // out only while the file is open, the audio clip only with its fault name set or after an
        // audio format with channels.
        if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
            *out = static_cast<IKQMediaFileParser*>(this);
        else if (riid == IID_IKQImageStreamParser && m_file.is_open())
            *out = static_cast<IKQImageStreamParser*>(this);
        else if (riid == IID_IKQHwAudioClip && (HasFault("clip") || m_audioChannels))
            *out = static_cast<IKQHwAudioClip*>(this);
        else if (riid == IID_IKQOrderedImageWriter && HasFault("ordered"))
            *out = static_cast<IKQOrderedImageWriter*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because the member is gone once the object has deleted
        // itself.
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IKQMediaFileParser
    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override
    {
        std::string native;
        DWORD error = 0;
        if (!path || !platform::ToNativePath(path, native, error))
            return E_FAIL;
        std::lock_guard hold(m_lock);
        // An output the run made, which no name may show, is reached through its held
        // descriptor, as the product's writers reach it.
        const int held = platform::OpenMadeFile(native, O_WRONLY);
        // Three outcomes are told apart: -1 refuses the open, 0 or more is a descriptor to go
        // through, and any other negative value means the path itself is opened.
        if (held == -1)
            return E_ACCESSDENIED;
        m_file.open(held >= 0 ? platform::DescriptorPath(held) : native, std::ios::trunc);
        // The stream has opened the path for itself by now, so the descriptor is closed whether or
        // not that worked; closing it after the check below would leak it on failure.
        if (held >= 0)
            ::close(held);
        if (!m_file)
            return E_ACCESSDENIED;
        // std::hex stays in force on the stream, so std::dec has to follow or the sizes and frame
        // numbers after it would come out in hexadecimal.
        m_file << "open " << std::hex << mode << std::dec << "\n";
        m_file << "stream frames=" << m_format.frames << " size=" << m_format.width << "x" << m_format.height
               << " components=" << m_format.components << " bits=" << m_format.bitsPerPixel
               << " rate=" << m_format.frameRate << " aspect=" << m_format.pixelAspect
               << " field=" << m_format.writerValue << "\n";
        m_file << "settings " << m_settingsSize << "\n";
        if (m_audioChannels)
            m_file << "audio channels=" << m_audioChannels << " rate=" << m_audioRate << "\n";
        // The fault is reported after the header has been written, so the text file exists and
        // stays open even though the caller sees a failure.
        return HasFault("openfails") ? E_FAIL : S_OK;
    }
    STDMETHODIMP Close() override
    {
        std::lock_guard hold(m_lock);
        // A second Close adds no lines, but it still returns what the fault asks for.
        if (m_file.is_open()) {
            if (m_ordered)
                m_file << "most " << m_most << "\n";
            m_file << "close\n";
            m_file.close();
        }
        return HasFault("closefails") ? E_FAIL : S_OK;
    }
    STDMETHODIMP CanOpen(LPCWSTR) override { return S_OK; }
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override
    {
        *present = type == KQ_STREAM_IMAGE;
        return S_OK;
    }
    STDMETHODIMP SetStreamFormat(ULONG type, ULONG, void* format) override
    {
        if (type == KQ_STREAM_AUDIO && format) {
            // Channel count and rate are copied out, so the wave format need not outlive the call.
            // A null one gives 0 channels, which drops the audio line from the header.
            const WAVEFORMATEX* wave = static_cast<const tagKQAudioStreamFormat*>(format)->format;
            m_audioChannels = wave ? wave->nChannels : 0;
            m_audioRate = wave ? wave->nSamplesPerSec : 0;
            return S_OK;
        }
        if (type != KQ_STREAM_IMAGE || !format)
            return E_INVALIDARG;
        m_format = *static_cast<const tagKQImageStreamFormat*>(format);
        return S_OK;
    }
    STDMETHODIMP GetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetStreamParser(ULONG type, ULONG index, REFIID riid, void** out) override
    {
        if (type != KQ_STREAM_IMAGE || index != 0)
            return E_INVALIDARG;
        // Hands out this same object with one more reference. Before OpenFile a request for the
        // image stream interface ends in E_NOINTERFACE.
        return QueryInterface(riid, out);
    }
    STDMETHODIMP GetCapabilities(ULONG, ULONG type, ULONG* caps) override
    {
        *caps = type == KQ_STREAM_IMAGE && !HasFault("nocaps") ? KQ_CAPS_STREAM_FILE : 0;
        return S_OK;
    }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG size) override
    {
        m_settingsSize = size;
        return S_OK;
    }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }

    // IKQImageStreamParser
    STDMETHODIMP ReadImage(IKQImage*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP WriteImage(IKQImage* image, LONG frame) override
    {
        // Returns before the frame takes its turn, so m_next stays where it is. In ordered mode
        // the later frames then wait until AbortOrderedWrites is called.
        if (frame == FailingFrame())
            return E_ACCESSDENIED;
        LONG width = 0;
        LONG height = 0;
        if (!image || FAILED(image->GetSize(&width, &height)))
            return E_POINTER;
        // A unique_lock, because the waits below must release the mutex while they sleep.
        std::unique_lock hold(m_lock);
        if (m_ordered) {
            // A frame waits a while for the next one to come in beside it, so that
            // frames coded at once are seen at once; then for its turn.
            ++m_inside;
            m_most = std::max(m_most, m_inside);
            m_turn.notify_all();
            // Ends at once for the last frame, which may have no successor: with 10 frames, frame
            // 9 gives 9 + 1 >= 10. Running out of time is no error, so a caller with a single
            // thread still gets through, slowly, and records "most 1".
            m_turn.wait_for(hold, std::chrono::seconds(5),
                            [&] { return m_inside > 1 || frame + 1 >= m_format.frames || FAILED(m_broken); });
            // No time limit here. If frame 1 arrives before frame 0, it sleeps until frame 0 has
            // raised m_next to 1; a number that never comes holds up all after it until an abort.
            m_turn.wait(hold, [&] { return frame == m_next || FAILED(m_broken); });
            // Counted down before the check for an abort, so that frames turned away leave the
            // count too.
            --m_inside;
            if (FAILED(m_broken))
                return m_broken;
            // The next frame is let through before this one's line is written, yet cannot overtake
            // it: the mutex stays held until the return.
            ++m_next;
            m_turn.notify_all();
        }
        m_file << "frame " << frame << " " << width << "x" << height << "\n";
        if (HasFault("halves"))
            m_file << "halves " << frame << " " << HalvesOf(image, height) << "\n";
        return m_file ? S_OK : E_FAIL;
    }
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // IKQHwAudioClip: only the source chain is taken.
    STDMETHODIMP GetClipFormat(const GUID*, void*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipLength(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipMetadata(ULONG, const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipMetadata(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipOwner(IMobChainInfo* owner) override
    {
        // Null is recorded as "none" before the call fails, so the file shows that the call was
        // made.
        std::lock_guard hold(m_lock);
        m_file << "chain " << (owner ? "given" : "none") << "\n";
        return owner ? S_OK : E_POINTER;
    }
    STDMETHODIMP QueryClipPair(ULONG, ULONG, ULONG*, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipOwner(IMobChainInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushClip() override { return E_NOTIMPL; }
    STDMETHODIMP GetClipFileTime(FILETIME*) override { return E_NOTIMPL; }
    STDMETHODIMP ReadClipAudio(IKQAudio*) override { return E_NOTIMPL; }
    STDMETHODIMP AppendClipAudio(IKQAudio* block) override
    {
        if (!block)
            return E_POINTER;
        std::lock_guard hold(m_lock);
        const auto* first = static_cast<const float*>(block->GetChannelBuffer(0));
        m_file << "samples " << block->GetCount() << " channels=" << block->GetChannelCount()
               << " first=" << (first ? first[0] : 0.0f) << "\n";
        return S_OK;
    }
    STDMETHODIMP AcceptClipTriple(ULONG, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetClipRecord(tagStreamRouteDesc route) override
    {
        std::lock_guard hold(m_lock);
        m_file << "map";
        for (DWORD word : route.words)
            m_file << " " << word;
        m_file << "\n";
        return S_OK;
    }

    // IKQOrderedImageWriter
    STDMETHODIMP BeginOrderedWrites(LONG firstFrame) override
    {
        std::lock_guard hold(m_lock);
        m_ordered = true;
        // The numbering may start anywhere; the first frame let through is the one named here. An
        // earlier abort is cleared, or each write would fail at once.
        m_next = firstFrame;
        m_broken = S_OK;
        return S_OK;
    }
    STDMETHODIMP AbortOrderedWrites(HRESULT reason) override
    {
        {
            std::lock_guard hold(m_lock);
            // A success code is replaced, because the waits test for failure: S_OK stored here
            // would leave the frames asleep.
            m_broken = FAILED(reason) ? reason : E_ABORT;
        }
        m_turn.notify_all();
        return S_OK;
    }

private:
    // Starts at 1 for the creator; the class factory drops that reference after its
    // QueryInterface, which also destroys the object if the interface was refused.
    std::atomic<long> m_refs{1};
    std::mutex m_lock;
    // Shared by both waits in WriteImage, so it is signalled with notify_all: waking a single
    // thread could pick one whose condition does not hold yet.
    std::condition_variable m_turn;
    bool m_ordered = false;
    LONG m_next = 0;
    HRESULT m_broken = S_OK;
    int m_inside = 0;
    int m_most = 0;
    std::ofstream m_file;
    // Zeroed until a format is set. With 0 frames each frame counts as the last, and none waits
    // for company.
    tagKQImageStreamFormat m_format{};
    WORD m_audioChannels = 0;
    DWORD m_audioRate = 0;
    ULONG m_settingsSize = 0;
};

StaticClassFactory<FakeWriter> g_writerFactory;

} // namespace

HRESULT FakeWriterClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (clsid != kFakeWriterClass)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_writerFactory.QueryInterface(riid, out);
}

bool FakeWritersAlive()
{
    return g_writers != 0;
}

HRESULT RegisterFakeWriter(HMODULE module)
{
    // The count passed as the last argument, 3, must follow this list.
    const wchar_t* const extensions[] = {L"GEN", L"WAV", L"MXF"};
    return KQRegisterFileParser(kFakeWriterClass, module, L"Transcode test writer", KQ_PARSER_ANY,
                                KQ_PARSER_ACCESS_READ | KQ_PARSER_ACCESS_WRITE, extensions, 3);
}

HRESULT UnregisterFakeWriter(HMODULE module)
{
    return KQUnregisterFileParser(kFakeWriterClass, module);
}
