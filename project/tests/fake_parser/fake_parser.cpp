// A media file parser for the scan's tests: it reads a small text file of
// "key=value" lines that say what a real parser would report (picture format,
// sound channels, timecode, key number, tape names, named metadata), so every
// path of the source reading can be exercised without camera media.
#include "fake_writer.h"
#include "static_factory.h"

#include <corbel/file_parsers.h>
#include <corbel/parser_interfaces.h>
#include <kestral/family_version.h>
#include <oskel/oskel.h>
#include <tessel/edgecode.h>

#include <platform/file.h>
#include <platform/module.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cwchar>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

KQ_FAMILY_VERSION_BLOCK(L"scan test parser")

namespace {

// {5E1F0C2A-7B44-4E0B-9A51-2C7D1E3F4A60}
const GUID kFakeParserClass = {0x5E1F0C2A, 0x7B44, 0x4E0B, {0x9A, 0x51, 0x2C, 0x7D, 0x1E, 0x3F, 0x4A, 0x60}};

// Counts the living parsers so that DllCanUnloadNow can keep the module loaded while one exists.
// It is atomic because parsers may be created and released on different threads.
std::atomic<long> g_objects{0};

// The length counts characters including the terminator, and longer text is cut: "Camera" into a
// buffer of 4 becomes "Cam" plus the terminator. With a null buffer or a length below 1 nothing is
// written.
void CopyText(const std::wstring& text, wchar_t* buffer, LONG length)
{
    if (!buffer || length < 1)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length - 1));
    std::wmemcpy(buffer, text.data(), n);
    buffer[n] = L'\0';
}

// Reads four bytes, lowest first, so neither the record's alignment nor the machine's byte order
// matters: 40 01 00 00 in hex gives 0x140, which is 320. Each byte is made unsigned before the
// shift, because moving a high bit into the sign of an int would be an overflow.
std::int32_t RecordInt(const void* record, std::size_t offset)
{
    const auto* bytes = static_cast<const std::uint8_t*>(record) + offset;
    return static_cast<std::int32_t>(std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 |
                                     std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24);
}

// The reverse of RecordInt, with the same byte order. Going through an unsigned value makes
// negative numbers work: -1 is stored as four FF bytes.
void SetRecordInt(void* record, std::size_t offset, std::int32_t value)
{
    auto* bytes = static_cast<std::uint8_t*>(record) + offset;
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
}

// One object plays every role, and the keys read by OpenFile decide which of the optional
// interfaces it admits to. Before a file is opened the key map is empty, so those interfaces are
// refused. All interface pointers share one reference count, so the object lives until the last of
// them is released.
class FakeParser final : public IKQMediaFileParser,
                         public IKQAudioStreamParser,
                         public IKQParserSourceInfo,
                         public IKQMetaDataParser,
                         public IKQRedParser,
                         public IKQImageStreamParser,
                         public IKQColorManagedParser,
                         public IKQParserPrefetchOptimisation,
                         public IKQParserLUTInfo,
                         public IKQParserFileSettings,
                         public IKQParserSettingsFileName {
public:
    FakeParser() { ++g_objects; }
    ~FakeParser() { --g_objects; }

    // IUnknown
    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // IUnknown is reached through one fixed base, since COM compares that pointer to tell
        // whether two interfaces belong to the same object, and a direct cast would be ambiguous
        // with this many bases. The image, colour and prefetch interfaces also wait until
        // GetStreamParser has handed out the image stream. The audio interface is not offered
        // here; it comes only from GetStreamParser.
        if (riid == IID_IUnknown || riid == IID_IKQMediaFileParser)
            *out = static_cast<IKQMediaFileParser*>(this);
        else if (riid == IID_IKQParserSourceInfo && (Has("tc") || Has("edge")))
            *out = static_cast<IKQParserSourceInfo*>(this);
        else if (riid == IID_IKQMetaDataParser && Has("metadata"))
            *out = static_cast<IKQMetaDataParser*>(this);
        else if (riid == IID_IKQRedParser && Has("red"))
            *out = static_cast<IKQRedParser*>(this);
        else if (riid == IID_IKQImageStreamParser && m_imageStream)
            *out = static_cast<IKQImageStreamParser*>(this);
        else if (riid == IID_IKQColorManagedParser && m_imageStream && Has("colour"))
            *out = static_cast<IKQColorManagedParser*>(this);
        else if (riid == IID_IKQParserPrefetchOptimisation && m_imageStream && Has("prefetch"))
            *out = static_cast<IKQParserPrefetchOptimisation*>(this);
        else if (riid == IID_IKQParserLUTInfo && Has("lutinfo"))
            *out = static_cast<IKQParserLUTInfo*>(this);
        else if (riid == IID_IKQParserFileSettings && Has("settingsext"))
            *out = static_cast<IKQParserFileSettings*>(this);
        else if (riid == IID_IKQParserSettingsFileName && Has("settingsname"))
            *out = static_cast<IKQParserSettingsFileName*>(this);
        else
            return E_NOINTERFACE;
        // Reached only when an interface was found, so a refused query leaves the count alone.
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The new count is kept in a local because no member may be read once the object has
        // deleted itself.
        const long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IKQMediaFileParser
    STDMETHODIMP Open(LPCWSTR, ULONG, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP OpenFileList(IKQFileList*, ULONG) override { return E_NOTIMPL; }
    // Loads the key=value lines that drive all other answers. The mode has no effect apart from
    // being logged. A path that can't be converted or opened fails before anything is stored.
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override
    {
        std::string native;
        DWORD error = 0;
        if (!path || !platform::ToNativePath(path, native, error))
            return E_FAIL;
        std::ifstream in(native);
        if (!in)
            return E_FAIL;
        // Must be set before the first call to Log, which writes nothing while this path is empty.
        m_native = native;
        std::string line;
        while (std::getline(in, line)) {
            // Only the first equals sign splits the line, so a value may contain more of them:
            // metadata=iso=800;lens=50 gives the key metadata and the value iso=800;lens=50. Lines
            // without the sign are skipped, and a repeated key keeps its last value.
            const std::size_t eq = line.find('=');
            if (eq != std::string::npos)
                m_values[line.substr(0, eq)] = line.substr(eq + 1);
        }
        // Logged after the loop because the key that turns logging on comes from the same file.
        // With "openfails" the attempt is therefore still logged before the error is returned.
        Log("open " + std::to_string(mode));
        return Has("openfails") ? static_cast<HRESULT>(0x80070020) : S_OK;
    }
    STDMETHODIMP Close() override
    {
        // The values are kept, so the object goes on answering from them after it is closed.
        Log("close");
        return S_OK;
    }
    STDMETHODIMP CanOpen(LPCWSTR) override { return S_OK; }
    // For pictures "nopictures" wins over "imagestreams", and one stream is assumed if neither is
    // given. Sound only gets a yes or no: a file with audio=6 answers 1.
    STDMETHODIMP HasStream(ULONG type, BOOL* present) override
    {
        // The answer is the number of streams of the type.
        *present = type == KQ_STREAM_IMAGE ? (Has("nopictures") ? 0 : static_cast<BOOL>(Number("imagestreams", 1)))
                                           : Number("audio", 0) > 0;
        return S_OK;
    }
    STDMETHODIMP SetStreamFormat(ULONG, ULONG, void*) override { return E_NOTIMPL; }
    // Any type other than audio is answered as a picture. Keys that are missing fall back to one
    // frame of 64 by 32 with 3 components and 30 bits at 24 frames per second, so a test file
    // needs to name only what it cares about.
    STDMETHODIMP GetStreamFormat(ULONG type, ULONG, void* format) override
    {
        if (type == KQ_STREAM_AUDIO) {
            auto* record = static_cast<tagKQAudioStreamFormat*>(format);
            // The wave format is written through a pointer in the caller's record, which must
            // already point to a valid structure.
            record->format->nChannels = static_cast<WORD>(Number("audio", 0));
            record->format->nSamplesPerSec = 48000;
            // 16-bit PCM samples, as a sound file's header gives them.
            record->format->wFormatTag = WAVE_FORMAT_PCM;
            record->format->wBitsPerSample = 16;
            // Two bytes per sample for each channel, so 6 channels give 12. The channel count is
            // read back from the record and has to be stored first.
            record->format->nBlockAlign = static_cast<WORD>(2 * record->format->nChannels);
            return S_OK;
        }
        auto* record = static_cast<tagKQImageStreamFormat*>(format);
        record->frames = static_cast<LONG>(Number("frames", 1));
        record->width = static_cast<LONG>(Number("width", 64));
        record->height = static_cast<LONG>(Number("height", 32));
        // The detour through short allows negative values in the file: -1 becomes 65535, whereas
        // converting a negative double straight to an unsigned type is undefined.
        record->components = static_cast<USHORT>(static_cast<short>(Number("components", 3)));
        record->bitsPerPixel = static_cast<USHORT>(Number("bits", 30));
        record->frameRate = Number("rate", 24.0);
        record->pixelAspect = Number("aspect", 1.0);
        record->writerValue = static_cast<ULONG>(Number("scan", 2));
        return S_OK;
    }
    STDMETHODIMP GetStreamParser(ULONG type, ULONG, REFIID riid, void** out) override
    {
        if (type == KQ_STREAM_IMAGE && riid == IID_IKQImageStreamParser) {
            // Unlocks the image, colour and prefetch interfaces in QueryInterface. The flag is not
            // reset afterwards, not even by Close.
            m_imageStream = true;
            *out = static_cast<IKQImageStreamParser*>(this);
            // The stream parser is this same object, so the caller gets one more reference to it
            // and must release it separately.
            AddRef();
            return S_OK;
        }
        if (type != KQ_STREAM_AUDIO || riid != IID_IKQAudioStreamParser)
            return E_NOINTERFACE;
        *out = static_cast<IKQAudioStreamParser*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetCapabilities(ULONG, ULONG, ULONG* caps) override
    {
        // Asked of a parser that is not opened: the test sources are movie-like streams.
        *caps = KQ_CAPS_STREAM_FILE;
        return S_OK;
    }
    STDMETHODIMP EditSettings(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSettings(const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetCompressionName(LPWSTR, LONG) override { return E_NOTIMPL; }

    // IKQAudioStreamParser
    STDMETHODIMP GetFormat(void*, LONG*) override { return E_NOTIMPL; }
    // "samples" is the sound's length; "silentread" delivers nothing before the end.
    STDMETHODIMP GetLength(LONGLONG* length) override
    {
        // Presence decides, not the value: samples=0 reports a length of zero, while a missing key
        // reports that the length is not available.
        if (!Has("samples"))
            return E_NOTIMPL;
        *length = static_cast<LONGLONG>(Number("samples", 0));
        return S_OK;
    }
    STDMETHODIMP ReadSamples(IKQAudio* block, LONGLONG start, ULONG* count) override
    {
        const auto length = static_cast<LONGLONG>(Number("samples", 0));
        // The start must lie inside the sound. Without a "samples" key the length is 0, so every
        // read is refused.
        if (!block || !count || start < 0 || start >= length)
            return E_INVALIDARG;
        // A block holds eight channels at most: a stream of more is read for its first eight.
        const auto declared = static_cast<DWORD>(Number("audio", 0));
        const DWORD channels = std::min<DWORD>(declared, 8);
        // The count is a request on entry and the delivered number on return. With 1000 samples, a
        // read of 200 from 900 delivers 100. The check above guarantees that at least one sample
        // is left, so the difference can't be negative.
        const DWORD n = Has("silentread") ? 0 : static_cast<DWORD>(std::min<LONGLONG>(*count, length - start));
        // The layout comes before the count and the channel buffers, and a failure here skips both
        // and is returned to the caller.
        HRESULT hr = block->SetLayout(WAVE_FORMAT_IEEE_FLOAT, channels, 48000);
        if (SUCCEEDED(hr))
            block->SetCount(n);
        for (DWORD c = 0; SUCCEEDED(hr) && c < channels && n > 0; ++c) {
            // Each channel holds its own constant level, so a test can tell the channels apart:
            // with two channels they are 0.125 and 0.25. The divisor is the declared number, not
            // the capped one, so with 16 declared the eighth channel reaches 0.125.
            auto* samples = static_cast<float*>(block->GetChannelBuffer(c));
            for (DWORD i = 0; i < n; ++i)
                samples[i] = 0.25f * static_cast<float>(c + 1) / static_cast<float>(declared);
        }
        *count = n;
        return hr;
    }
    STDMETHODIMP WriteSamples(IKQAudio*, LONGLONG) override { return E_NOTIMPL; }
    STDMETHODIMP Verify(LONG, ULONGLONG, ULONG, IKQHwDefragAdviseSink*) override { return E_NOTIMPL; }

    // IKQParserSourceInfo
    STDMETHODIMP GetTimecode(LONG* h, LONG* m, LONG* s, LONG* f, double* rate, BYTE* drop) override
    {
        // Needed although QueryInterface checks keys as well, because "edge" alone is enough to
        // obtain this interface.
        if (!Has("tc"))
            return E_FAIL;
        std::istringstream in(m_values["tc"]);
        // Takes up one character between the numbers without looking at it, so 01:00:00;12 is read
        // just like 01:00:00:12.
        char colon = 0;
        in >> *h >> colon >> *m >> colon >> *s >> colon >> *f;
        *rate = Number("tcrate", -1.0);
        *drop = static_cast<BYTE>(Number("drop", 0));
        return S_OK;
    }
    STDMETHODIMP GetEdgeCode(tagEDGECODE* code) override
    {
        // The counterpart of the check in GetTimecode: the interface may have been granted for
        // "tc" alone.
        if (!Has("edge"))
            return E_FAIL;
        // edge=<identifier>,<count>,<offset>,<film type>
        std::istringstream in(m_values["edge"]);
        std::string text, count, offset, type;
        std::getline(in, text, ',');
        std::getline(in, count, ',');
        std::getline(in, offset, ',');
        std::getline(in, type, ',');
        *code = tagEDGECODE{};
        // The identifier is cut to 19 characters, which leaves room for the terminator.
        CopyText(std::wstring(text.begin(), text.end()), code->text, 20);
        // No field may be left out of the line, since std::stol and its relatives throw on text
        // without a number.
        code->count = std::stol(count);
        code->offset = static_cast<ULONG>(std::stoul(offset));
        code->filmType = static_cast<EDGECODE_FILM_TYPE>(std::stoi(type));
        return S_OK;
    }
    STDMETHODIMP GetSourceName(LONG length, LPWSTR buffer) override
    {
        // A tape name can be asked for only through this interface, so a test file needs "tc" or
        // "edge" beside "tape" for the name to be reachable.
        if (!Has("tape"))
            return E_FAIL;
        CopyText(Wide("tape"), buffer, length);
        return S_OK;
    }
    STDMETHODIMP GetHistogram(float*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetTimecode(LONG, LONG, LONG, LONG, LONG, LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetEdgeCode(const tagEDGECODE*) override { return E_NOTIMPL; }
    STDMETHODIMP SetSourceName(LPCWSTR) override { return E_NOTIMPL; }

    // IKQMetaDataParser: "metadata" lines name=value;name=value.
    STDMETHODIMP HasMetadata(LPCWSTR) override { return 0; }
    STDMETHODIMP GetMetadataType(LPCWSTR) override { return 2; }
    STDMETHODIMP GetMetadataFloat(LPCWSTR, double*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMetadataInt(LPCWSTR, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetMetadataString(LPCWSTR name, LPWSTR buffer, LONG length) override
    {
        const std::wstring wanted(name);
        // Only the name iso fails; other names are still looked up, so a test can see how one
        // failing item affects the rest.
        if (Has("metadatafails") && wanted == L"iso")
            return E_OUTOFMEMORY;
        // The added semicolon closes the last pair too, so the search below finds an end each time
        // and needs no special case for the end of the text. Without any metadata the text is a
        // lone semicolon, which yields one empty pair and then the error.
        const std::wstring all = Wide("metadata") + L";";
        std::size_t at = 0;
        while (at < all.size()) {
            const std::size_t end = all.find(L';', at);
            const std::wstring pair = all.substr(at, end - at);
            const std::size_t eq = pair.find(L'=');
            // Names must match exactly, including case, and the first of several equal names wins.
            if (eq != std::wstring::npos && pair.substr(0, eq) == wanted) {
                CopyText(pair.substr(eq + 1), buffer, length);
                return S_OK;
            }
            // Steps over the semicolon, so the position grows on each pass and the loop ends.
            at = end + 1;
        }
        return E_INVALIDARG;
    }
    STDMETHODIMP GetDecodeSettingsMaximum(tagKQRedSettingValues*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDecodeSettingsMinimum(tagKQRedSettingValues*) override { return E_NOTIMPL; }
    STDMETHODIMP GetDecodeSettingsDefaults(tagKQRedSettingValues*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetISOCount(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetISOValue(LONG, LONG*) override { return E_NOTIMPL; }

    // IKQRedParser: "red" holds four names joined by "|"; "decode" the record's ISO,
    // chroma, debayer, OLPF and resolution, joined by ",".
    STDMETHODIMP GetDecodeSettings(tagKQRedDecodeSettings* record) override
    {
        if (!Has("decode"))
            return E_NOTIMPL;
        std::istringstream in(m_values["decode"]);
        // The offsets follow the order of the values in the file and not their order in the
        // record. SetDecodeSettings logs the same places, so the two must be changed together.
        const std::size_t offsets[] = {68, 128, 120, 124, 20};
        for (std::size_t offset : offsets) {
            std::string value;
            std::getline(in, value, ',');
            // Only these five places are written; the rest of the record stays as the caller
            // passed it. All five numbers must be present, because std::stoi throws on empty text.
            SetRecordInt(record, offset, std::stoi(value));
        }
        return S_OK;
    }
    STDMETHODIMP SetDecodeSettings(tagKQRedDecodeSettings* record) override
    {
        // The settings are logged and not stored, so a later GetDecodeSettings still answers with
        // the values from the file. The place logged as "written" is not one that
        // GetDecodeSettings fills.
        Log("decode iso=" + std::to_string(RecordInt(record, 68)) +
            " chroma=" + std::to_string(RecordInt(record, 128)) + " debayer=" + std::to_string(RecordInt(record, 120)) +
            " olpf=" + std::to_string(RecordInt(record, 124)) + " resolution=" + std::to_string(RecordInt(record, 20)) +
            " written=" + std::to_string(RecordInt(record, 12)));
        return S_OK;
    }
    STDMETHODIMP ApplyDecodeSettings() override
    {
        Log("apply look");
        return S_OK;
    }
    STDMETHODIMP ResetDecodeSettings() override
    {
        Log("reset decode");
        return S_OK;
    }
    STDMETHODIMP GetClipStrings(LONG l1, LPWSTR t1, LONG l2, LPWSTR t2, LONG l3, LPWSTR t3, LONG l4, LPWSTR t4) override
    {
        std::wistringstream in(Wide("red"));
        std::wstring names[4];
        // Names missing at the end stay empty: red=A|B still returns success and gives two
        // terminated empty strings for the third and fourth.
        for (auto& name : names)
            std::getline(in, name, L'|');
        CopyText(names[0], t1, l1);
        CopyText(names[1], t2, l2);
        CopyText(names[2], t3, l3);
        CopyText(names[3], t4, l4);
        return S_OK;
    }
    // The colour-science record can be read whenever the decode record can.
    STDMETHODIMP GetDecodeOptions(tagKQRedDecodeOptions* record) override
    {
        if (!Has("decode"))
            return E_NOTIMPL;
        SetRecordInt(record, 36, 0);
        return S_OK;
    }
    STDMETHODIMP SetDecodeOptions(tagKQRedDecodeOptions* record, LONG mode) override
    {
        // Logs the same place that GetDecodeOptions sets to 0, so a log line with another number
        // shows that the caller changed it in between.
        Log("science " + std::to_string(RecordInt(record, 36)) + " mode " + std::to_string(mode));
        return S_OK;
    }

    // IKQImageStreamParser: "readfails" fails every read; a read begun while another
    // is under way logs "read overlaps".
    STDMETHODIMP ReadImage(IKQImage* image, LONG frame) override
    {
        // Its destructor takes the count down on every way out, including the early returns below,
        // so a failed read does not make the next one look like an overlap.
        struct Reading {
            std::atomic<int>& count;
            ~Reading() { --count; }
        } reading{m_reading};
        // Increment and test are one atomic step, so of two reads that meet at least one sees a
        // count above 1. The overlap is only noted and the read goes on.
        if (++m_reading > 1)
            Log("read overlaps");
        // Logged before the failure check, so that failed reads appear in the log too.
        Log("read " + std::to_string(frame));
        if (Has("readfails"))
            return E_FAIL;
        // "paint" gives the picture its size, as a real read does.
        if (Has("paint") && image)
            return image->Allocate(static_cast<LONG>(Number("width", 64)), static_cast<LONG>(Number("height", 32)));
        return S_OK;
    }
    STDMETHODIMP WriteImage(IKQImage*, LONG) override { return E_ACCESSDENIED; }
    STDMETHODIMP Reserved1(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP SetOption(ULONG, BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR, ULONG_PTR, ULONG_PTR, ULONG_PTR) override { return E_NOTIMPL; }

    // IKQColorManagedParser
    STDMETHODIMP GetColorSpace(GUID*) override { return E_NOTIMPL; }
    STDMETHODIMP SetUIFlags(LONG) override { return S_OK; }
    STDMETHODIMP SetLUTPreset(LONG preset) override
    {
        Log("colour " + std::to_string(preset));
        return S_OK;
    }
    STDMETHODIMP SetLUTOption(LONG) override { return S_OK; }

    // IKQParserPrefetchOptimisation
    STDMETHODIMP SetPrefetch(BOOL enable) override
    {
        Log("prefetch " + std::to_string(enable));
        return S_OK;
    }
    STDMETHODIMP Reserved1(ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP Reserved2(ULONG_PTR) override { return E_NOTIMPL; }
    STDMETHODIMP QueryPrefetchState() override { return S_OK; }

    // IKQParserLUTInfo: the LUT is only noted, never used.
    STDMETHODIMP GetLUT(ILUT**) override { return E_NOTIMPL; }
    STDMETHODIMP SetLUT(IUnknown* source) override
    {
        // Only whether a source was given is recorded; no reference to it is kept.
        Log(source ? "lut" : "no lut");
        return S_OK;
    }

    // IKQParserFileSettings: "settingsext" is the extension list; a settings file
    // loads when it exists.
    STDMETHODIMP GetSettingsExtensions(LPWSTR buffer, LONG length) override
    {
        CopyText(Wide("settingsext"), buffer, length);
        return S_OK;
    }
    STDMETHODIMP LoadSettingsFile(LPCWSTR path) override
    {
        std::string native;
        DWORD error = 0;
        // The checks run from left to right, so a null or unconvertible path never reaches the
        // stream. Existing means that the file can be opened for reading; its contents are not
        // looked at.
        const bool found = path && platform::ToNativePath(path, native, error) && std::ifstream(native).good();
        // Logs the bare file name, so the line does not depend on the test's directory:
        // /clips/a.cfg gives "load a.cfg ok". Without a slash the search returns npos, and adding
        // 1 wraps to 0, which keeps the whole text.
        Log("load " + native.substr(native.find_last_of('/') + 1) + (found ? " ok" : " missing"));
        return found ? S_OK : E_FAIL;
    }
    STDMETHODIMP SaveSettingsFile(LPCWSTR) override { return E_NOTIMPL; }

    // IKQParserSettingsFileName: "settingsname" is the current settings file.
    STDMETHODIMP GetSettingsFileName(LPWSTR buffer, LONG length) override
    {
        CopyText(Wide("settingsname"), buffer, length);
        return S_OK;
    }

private:
    // Appends one line to a file beside the source, so clip.qfk logs to clip.qfk.log. The stream
    // is opened and closed for each line, which lets a test read the log while the parser is still
    // alive.
    void Log(const std::string& line) const
    {
        if (Has("log") && !m_native.empty())
            std::ofstream(m_native + ".log", std::ios::app) << line << '\n';
    }
    // Presence alone counts, so log=0 turns logging on just as log=1 does; to switch something
    // off, the line must be left out.
    bool Has(const char* key) const { return m_values.count(key) != 0; }
    // The fallback applies only to a missing key. A key whose value is not a number makes
    // std::stod throw.
    double Number(const char* key, double fallback) const
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? fallback : std::stod(it->second);
    }
    // Widens the text byte by byte, which is right for plain ASCII, so names in the test files
    // should keep to that.
    std::wstring Wide(const char* key) const
    {
        auto it = m_values.find(key);
        return it == m_values.end() ? std::wstring() : std::wstring(it->second.begin(), it->second.end());
    }

    // Starts at one, the reference held by whoever creates the object.
    std::atomic<long> m_refs{1};
    // The number of ReadImage calls under way, shared by all threads that use this parser.
    std::atomic<int> m_reading{0};
    // Filled by OpenFile and only looked up afterwards. The lookups with square brackets follow a
    // check by Has, so they don't insert empty entries.
    std::map<std::string, std::string> m_values;
    std::string m_native;
    bool m_imageStream = false;
};

StaticClassFactory<FakeParser> g_factory;

} // namespace

STDAPI DllGetClassObject(REFCLSID clsid, REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Any other class is passed to the writer's lookup, which also decides the answer for classes
    // unknown to both.
    if (clsid != kFakeParserClass)
        return FakeWriterClassObject(clsid, riid, out);
    return g_factory.QueryInterface(riid, out);
}

STDAPI DllCanUnloadNow()
{
    // Parsers and writers live in the same module, so both kinds must be gone before it may be
    // unloaded.
    return g_objects == 0 && !FakeWritersAlive() ? S_OK : S_FALSE;
}

STDAPI DllRegisterServer()
{
    const wchar_t* const extensions[] = {L"QFK"};
    // Finds the module through the address of one of its own functions, so the code needs neither
    // the file's name nor a stored handle.
    HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllGetClassObject));
    HRESULT hr = KQRegisterFileParser(kFakeParserClass, module, L"Scan test parser", KQ_PARSER_ANY,
                                      KQ_PARSER_ACCESS_READ, extensions, 1);
    // The writer is registered only after the parser succeeded, so the result is the first error
    // met.
    if (SUCCEEDED(hr))
        hr = RegisterFakeWriter(module);
    // Pairs with the lookup above. The steps in between avoid an early return so that the handle
    // is given back after a failure as well.
    FreeLibrary(module);
    return hr;
}

STDAPI DllUnregisterServer()
{
    HMODULE module = platform::ModuleFromAddress(reinterpret_cast<const void*>(&DllGetClassObject));
    HRESULT hr = KQUnregisterFileParser(kFakeParserClass, module);
    // As in registration, the writer's turn comes only if the parser's step succeeded, and the
    // module handle is released either way.
    if (SUCCEEDED(hr))
        hr = UnregisterFakeWriter(module);
    FreeLibrary(module);
    return hr;
}
