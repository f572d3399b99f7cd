#include "audio/audio_base_parser.h"
#include "audio_block.h"
#include "io/chunk_file.h"
#include "parser_objects.h"
#include "test_files.h"

#include <platform/file.h>

#include <cstdlib>

using namespace harlen_test;

namespace {

// The least a derived parser does: a plain file whose format, data offset and
// length the test gives, read and written little-endian.
class RawParser final : public CKQAudioBaseParser {
public:
    STDMETHODIMP Open(LPCWSTR path, ULONG mode, ULONG) override { return OpenFile(path, mode); }
    STDMETHODIMP OpenFile(LPCWSTR path, ULONG mode) override
    {
        HRESULT hr = CKQAudioBaseParser::OpenFile(path, mode);
        if (FAILED(hr))
            return hr;
        HANDLE h = CreateFileW(path, m_desiredAccess, m_shareMode, nullptr, m_creationDisposition, m_flagsAndAttributes,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            ResetStream();
            return HRESULT_FROM_WIN32(GetLastError());
        }
        m_file = std::make_unique<CChunkFile>(h, FALSE);
        return S_OK;
    }
    STDMETHODIMP Close() override
    {
        if (!m_file)
            return S_FALSE;
        m_file.reset();
        ResetStream();
        return S_OK;
    }
    STDMETHODIMP CanOpen(LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP GetEmbeddedOffset(LONGLONG* offset) override
    {
        *offset = 0;
        return E_NOTIMPL;
    }
    STDMETHODIMP SetClipMetadata(ULONG, const void*, ULONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipMetadata(ULONG, void**, ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP GetClipStreamOffset(LONGLONG*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushClip() override { return S_OK; }

    // What a derived parser learns from its header: the format, where the
    // samples start and how many frames (or compressed blocks) there are.
    void Describe(const Bytes& format, ULONGLONG dataOffset, ULONGLONG length)
    {
        SetFormatBytes(format.data(), format.size());
        m_dataOffset = dataOffset;
        m_length = length;
        m_formatKnown = TRUE;
    }

protected:
    HRESULT IsOpen() override { return m_file ? S_OK : E_UNEXPECTED; }
    void Seek(ULONGLONG position) override { m_file->m_position = position; }
    ULONG WriteElements(const void* data, ULONG count, ULONG width) override
    {
        return m_file->WriteElements(data, count, width);
    }
    ULONG ReadElements(void* data, ULONG count, ULONG width) override
    {
        return m_file->ReadElements(data, count, width);
    }
    HRESULT FileFailure() const override { return m_file ? m_file->Failure() : E_UNEXPECTED; }

private:
    std::unique_ptr<CChunkFile> m_file;
};

Bytes WaveFormat(WORD tag, WORD channels, DWORD rate, WORD blockAlign, WORD bits, const Bytes& extra = {})
{
    ByteImage image(false);
    image.U16(tag).U16(channels).U32(rate).U32(rate * blockAlign).U16(blockAlign).U16(bits);
    image.U16(static_cast<std::uint32_t>(extra.size())).Raw(extra);
    return image.bytes();
}

Bytes Extensible(WORD channels, WORD bits, const GUID& sub)
{
    ByteImage extra(false);
    extra.U16(bits).U32(0).U32(sub.Data1).U16(sub.Data2).U16(sub.Data3);
    for (BYTE b : sub.Data4)
        extra.U8(b);
    return WaveFormat(WAVE_FORMAT_EXTENSIBLE, channels, 48000, static_cast<WORD>(channels * bits / 8), bits,
                      extra.bytes());
}

class AudioBaseParser : public ScratchTest {
protected:
    Com<RawParser> OpenOn(const Bytes& file, const Bytes& format, ULONGLONG offset, ULONGLONG length)
    {
        WriteAll(Path("raw.bin"), file);
        Com<RawParser> parser(new RawParser, false);
        EXPECT_EQ(parser->OpenFile(Wide(Path("raw.bin")).c_str(), 1), S_OK);
        parser->Describe(format, offset, length);
        return parser;
    }
    static Com<IKQAudioStreamParser> Stream(IKQMediaFileParser* parser, HRESULT expected = S_OK)
    {
        Com<IKQAudioStreamParser> stream;
        EXPECT_EQ(parser->GetStreamParser(2, 0, IID_IKQAudioStreamParser, stream.put_void()), expected);
        return stream;
    }
};

TEST_F(AudioBaseParser, ReadsPcmAndFloatData)
{
    // 8-bit PCM is unsigned.
    auto eight = OpenOn({0xAA, 0x00, 0x80, 0xFF}, WaveFormat(1, 1, 8000, 1, 8), 1, 3);
    AudioBlock ints(WAVE_FORMAT_PCM);
    ULONG count = 5;
    ASSERT_EQ(Stream(eight.get())->ReadSamples(&ints, 0, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[0], -32768);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[1], 0);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[2], 127 * 256);

    // Float data read into a 16-bit block are converted; into a float block, copied.
    ByteImage floats(false);
    for (float f : {0.5f, -0.25f, 2.0f, -1.0f})
        floats.U32(*reinterpret_cast<const std::uint32_t*>(&f));
    auto ieee = OpenOn(floats.bytes(), WaveFormat(3, 2, 48000, 8, 32), 0, 2);
    auto stream = Stream(ieee.get());
    count = 2;
    ASSERT_EQ(stream->ReadSamples(&ints, 0, &count), S_OK);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[0], 16383);
    EXPECT_EQ(ints.Channel<std::int16_t>(1)[0], -8191);
    EXPECT_EQ(ints.Channel<std::int16_t>(0)[1], 32767);
    EXPECT_EQ(ints.Channel<std::int16_t>(1)[1], -32767);
    AudioBlock back(WAVE_FORMAT_IEEE_FLOAT);
    count = 2;
    ASSERT_EQ(stream->ReadSamples(&back, 0, &count), S_OK);
    EXPECT_EQ(back.Channel<float>(0)[1], 2.0f);
    count = 2;
    EXPECT_EQ(stream->ReadSamples(&back, 2, &count), S_FALSE);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(back.GetCount(), 0u);
}

TEST_F(AudioBaseParser, NegotiatesWritableFormats)
{
    Com<RawParser> parser(new RawParser, false);
    Bytes stereo16 = Extensible(2, 16, KSDATAFORMAT_SUBTYPE_PCM);
    tagKQAudioStreamFormat record{8, reinterpret_cast<WAVEFORMATEX*>(stereo16.data())};
    EXPECT_EQ(parser->SetStreamFormat(2, 0, &record), E_INVALIDARG);
    ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
    EXPECT_EQ(parser->SetStreamFormat(2, 1, &record), E_ACCESSDENIED);
    ASSERT_EQ(parser->OpenFile(Wide(Path("w.raw")).c_str(), 0x30000022), S_OK);
    LONG size = 0;
    Stream(parser.get())->GetFormat(nullptr, &size);
    EXPECT_EQ(size, 18); // stored as plain PCM

    Com<RawParser> wide(new RawParser, false);
    Bytes float24 = Extensible(2, 24, KSDATAFORMAT_SUBTYPE_PCM);
    record.format = reinterpret_cast<WAVEFORMATEX*>(float24.data());
    ASSERT_EQ(wide->SetStreamFormat(2, 1, &record), S_OK);
    ASSERT_EQ(wide->OpenFile(Wide(Path("w24.raw")).c_str(), 2), S_OK);
    WAVEFORMATEX plain{};
    tagKQAudioStreamFormat out{8, &plain};
    ASSERT_EQ(wide->GetStreamFormat(2, 0, &out), S_OK);
    EXPECT_EQ(plain.wFormatTag, WAVE_FORMAT_PCM); // no room for the extension: the sub-format's tag
    EXPECT_EQ(plain.cbSize, 0);

    Com<RawParser> other(new RawParser, false);
    Bytes peaks = WaveFormat(103, 1, 48000, 8, 64), adpcm = WaveFormat(0x11, 1, 48000, 256, 4, {0xF9, 0x01});
    record.format = reinterpret_cast<WAVEFORMATEX*>(peaks.data());
    EXPECT_EQ(other->SetStreamFormat(2, 1, &record), E_NOTIMPL);
    record.format = reinterpret_cast<WAVEFORMATEX*>(adpcm.data());
    EXPECT_EQ(other->SetStreamFormat(2, 1, &record), E_NOTIMPL);
    Bytes noChannels = WaveFormat(1, 0, 48000, 2, 16);
    record.format = reinterpret_cast<WAVEFORMATEX*>(noChannels.data());
    EXPECT_EQ(other->SetStreamFormat(2, 1, &record), E_INVALIDARG);
}

TEST_F(AudioBaseParser, AppendsAndRefusesWritesInsideTheData)
{
    Com<RawParser> parser(new RawParser, false);
    Bytes pcm = WaveFormat(1, 2, 44100, 6, 24);
    tagKQAudioStreamFormat record{8, reinterpret_cast<WAVEFORMATEX*>(pcm.data())};
    ASSERT_EQ(parser->SetStreamFormat(2, 1, &record), S_OK);
    ASSERT_EQ(parser->OpenFile(Wide(Path("a.raw")).c_str(), 2), S_OK);
    auto stream = Stream(parser.get());
    AudioBlock block(WAVE_FORMAT_PCM);
    block.Fill<std::int16_t>({{1, -1}, {0x1234, 0}});
    ASSERT_EQ(stream->WriteSamples(&block, -1), S_OK);
    ASSERT_EQ(stream->WriteSamples(&block, 2), S_OK);
    const Bytes before = ReadAllAsThisProcess(Path("a.raw"));
    EXPECT_EQ(stream->WriteSamples(&block, 1), E_NOTIMPL);
    EXPECT_EQ(stream->WriteSamples(&block, 5), E_INVALIDARG);
    EXPECT_EQ(ReadAllAsThisProcess(Path("a.raw")), before);
    ASSERT_EQ(before.size(), 24u);
    EXPECT_EQ(Bytes(before.begin(), before.begin() + 12), (Bytes{0, 1, 0, 0, 0x34, 0x12, 0, 0xFF, 0xFF, 0, 0, 0}));
    LONGLONG length = 0;
    stream->GetLength(&length);
    EXPECT_EQ(length, 4);
}

// Sound embedded in another container, served from memory.
class MemorySource final : public IKQEmbeddedSource {
public:
    STDMETHODIMP QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP Read(void*, ULONG, ULONG* read, void*) override
    {
        *read = 0;
        return S_OK;
    }
    STDMETHODIMP GetSize(ULONG* bytes) override
    {
        *bytes = 40;
        return S_OK;
    }
    STDMETHODIMP GetMode(ULONG* mode) override
    {
        *mode = 1;
        return S_OK;
    }
};

TEST_F(AudioBaseParser, AnAttachedStreamCountsWholeFrames)
{
    Com<RawParser> parser(new RawParser, false);
    MemorySource source;
    WAVEFORMATEX stereo16{WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 6};
    ASSERT_EQ(parser->AttachStream(stereo16, &source), S_OK);
    LONGLONG length = 0;
    ASSERT_EQ(parser->GetLength(&length), S_OK);
    EXPECT_EQ(length, 10); // 40 bytes of 4-byte frames
    LONG size = 0;
    EXPECT_EQ(parser->GetFormat(nullptr, &size), KQ_E_AUDIO_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 18); // the extra bytes are not taken
}

TEST_F(AudioBaseParser, CompressedDataDecodeAsTheReferenceDecoderDoes)
{
    if (!HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg is not installed";
    const auto wav = Path("ima.wav");
    std::string out;
    ASSERT_TRUE(RunCommand("ffmpeg -hide_banner -loglevel error -y -f lavfi -i 'sine=frequency=440:sample_rate=22050"
                           ":duration=0.5' -ac 2 -c:a adpcm_ima_wav '" +
                               wav.string() +
                               "' && ffmpeg -hide_banner "
                               "-loglevel error -y -i '" +
                               wav.string() + "' -f s16le '" + Path("ref.raw").string() + "'",
                           &out));
    const Bytes file = ReadAll(wav);
    const Bytes reference = ReadAll(Path("ref.raw"));
    ASSERT_GT(reference.size(), 4000u);
    // The fmt and data chunks of the RIFF file.
    Bytes format;
    std::size_t dataOffset = 0, dataSize = 0;
    for (std::size_t at = 12; at + 8 <= file.size();) {
        const std::string id(file.begin() + at, file.begin() + at + 4);
        const std::size_t size = file[at + 4] | file[at + 5] << 8 | file[at + 6] << 16 | file[at + 7] << 24;
        if (id == "fmt ")
            format.assign(file.begin() + at + 8, file.begin() + at + 8 + size);
        if (id == "data") {
            dataOffset = at + 8;
            dataSize = std::min(size, file.size() - dataOffset);
            break;
        }
        at += 8 + size + (size & 1);
    }
    ASSERT_GE(format.size(), 18u);
    const WORD blockAlign = format[12] | format[13] << 8;
    auto parser = OpenOn(file, format, dataOffset, dataSize / blockAlign);
    auto stream = Stream(parser.get());
    ASSERT_TRUE(stream);
    LONGLONG length = 0;
    stream->GetLength(&length);
    const auto referenceFrames = static_cast<LONGLONG>(reference.size() / 4);
    EXPECT_GE(length, referenceFrames);
    for (LONGLONG first : {LONGLONG{0}, LONGLONG{1001}, referenceFrames - 700}) {
        AudioBlock block(WAVE_FORMAT_PCM);
        ULONG count = 600;
        ASSERT_EQ(stream->ReadSamples(&block, first, &count), S_OK);
        ASSERT_EQ(count, 600u);
        for (ULONG i = 0; i < count; ++i) {
            for (int k = 0; k < 2; ++k) {
                const std::size_t at = (static_cast<std::size_t>(first) + i) * 4 + 2 * k;
                const auto expected = static_cast<std::int16_t>(reference[at] | reference[at + 1] << 8);
                ASSERT_EQ(block.Channel<std::int16_t>(k)[i], expected) << first + i << " " << k;
            }
        }
    }
    // A tag that no decoder knows.
    auto unknown = OpenOn(file, WaveFormat(0x7A7A, 2, 22050, 1024, 4), dataOffset, 10);
    Stream(unknown.get(), E_NOTIMPL);
}

} // namespace
