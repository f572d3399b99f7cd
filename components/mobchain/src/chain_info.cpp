// "TRASKEL-ChainInfo": the framework face of one mob-chain description.
#include "component_base.h"

#include <traskel/conversions.h>

#include <kestral/codec_mgr_wrapper.h>
#include <kestral/pixel_format.h>
#include <kestral/pixel_format_association.h>
#include <kestral/video_compression_id.h>

#include <tessel/module_entry.h>

#include <platform/storage.h>

#include <aafsdk/aaf_interfaces.h>

#include <cstring>
#include <cwctype>
#include <string>

namespace TRASKEL {

namespace {

using HJ::IFPtr;

// Assembles four bytes with the lowest first, so the result depends neither on the machine's byte
// order nor on the alignment of p + offset. Each byte is widened to ULONG before its shift,
// because a byte of 0x80 or more shifted left by 24 would not fit a signed int. Bytes 01 02 00 00
// give 513, and FF FF FF FF gives -1. The caller guarantees four readable bytes at the offset.
LONG readLong(const BYTE* p, std::size_t offset)
{
    const BYTE* b = p + offset;
    return static_cast<LONG>(static_cast<ULONG>(b[0]) | static_cast<ULONG>(b[1]) << 8 | static_cast<ULONG>(b[2]) << 16 |
                             static_cast<ULONG>(b[3]) << 24);
}

double readDouble(const BYTE* p, std::size_t offset)
{
    std::uint64_t bits = 0;
    // Runs from byte 7 down to byte 0, so the most significant byte enters first and is pushed up
    // by the seven that follow. This is the exact reverse of the order in which writeDouble stores
    // them.
    for (int i = 7; i >= 0; --i)
        bits = bits << 8 | p[offset + i];
    double value;
    // Copying the bits keeps the value exact and avoids reading a double through a pointer of
    // another type. It relies on double being eight bytes wide.
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Only the three integer fields of a GUID have a byte order: Data1 is read as four little-endian
// bytes, Data2 and Data3 as two each. Data4 is a plain byte array and is copied unchanged. All
// sixteen bytes at the offset must be readable.
GUID readGuid(const BYTE* p, std::size_t offset)
{
    GUID g{static_cast<ULONG>(readLong(p, offset)),
           static_cast<USHORT>(p[offset + 4] | p[offset + 5] << 8),
           static_cast<USHORT>(p[offset + 6] | p[offset + 7] << 8),
           {}};
    std::memcpy(g.Data4, p + offset + 8, 8);
    return g;
}

void writeLong(BYTE* p, std::size_t offset, LONG value)
{
    // The shifts work on the unsigned value, so a negative number is stored as its two's
    // complement bytes: -2 becomes FE FF FF FF, which readLong turns back into -2.
    const auto v = static_cast<ULONG>(value);
    for (int i = 0; i < 4; ++i)
        p[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

void writeDouble(BYTE* p, std::size_t offset, double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    for (int i = 0; i < 8; ++i)
        p[offset + i] = static_cast<BYTE>(bits >> (8 * i));
}

// Mirrors readGuid field by field, so a GUID written here and read there comes back equal.
// SaveToRawStorageKeepOpen also uses this byte form to cut a GUID into 32-bit words.
void writeGuid(BYTE* p, std::size_t offset, const GUID& g)
{
    writeLong(p, offset, static_cast<LONG>(g.Data1));
    p[offset + 4] = static_cast<BYTE>(g.Data2);
    p[offset + 5] = static_cast<BYTE>(g.Data2 >> 8);
    p[offset + 6] = static_cast<BYTE>(g.Data3);
    p[offset + 7] = static_cast<BYTE>(g.Data3 >> 8);
    std::memcpy(p + offset + 8, g.Data4, 8);
}

// The model's picture description, as its reader fills it: 136 bytes.
constexpr std::size_t kSourceRecordBytes = 136;

// Reads eight consecutive longs, 32 bytes, in the order of the model structure's members. The
// braces fill the members by position, so reordering that structure would silently change what
// each offset means here.
HJ::MobChainPixelFormat pixelFormatAt(const BYTE* source, std::size_t offset)
{
    return {readLong(source, offset),      readLong(source, offset + 4),  readLong(source, offset + 8),
            readLong(source, offset + 12), readLong(source, offset + 16), readLong(source, offset + 20),
            readLong(source, offset + 24), readLong(source, offset + 28)};
}

// Builds the caller's video format description from the model's record.
HRESULT describeVideo(const BYTE* source, VideoFormatDescription* out)
{
    // The output is addressed by byte offset, and the last write ends at byte 144. Values are
    // written as they become known, so a failure on the way returns with the description partly
    // filled; callers should use it only on success.
    BYTE* d = out->bytes;
    // The pixel layout takes bytes 72 to 103 of the record, which is why the next field read after
    // it is at 104. The signal standard and the pixel format are both derived from it.
    const HJ::MobChainPixelFormat layout = pixelFormatAt(source, 72);
    const auto vcid = static_cast<ULONG>(readLong(source, 40));
    writeLong(d, 0, readLong(source, 8));
    writeLong(d, 4, readLong(source, 12));
    writeLong(d, 8, readLong(source, 16));
    writeLong(d, 16, readLong(source, 24));
    writeLong(d, 20, readLong(source, 28));
    writeLong(d, 24, readLong(source, 32));
    writeLong(d, 28, readLong(source, 36));
    writeLong(d, 52, static_cast<LONG>(vcid));
    // Reduces the kind to a yes or no: 1 stays 1, and any other value, such as 2, becomes 0.
    writeLong(d, 56, layout.pixelKind == 1 ? 1 : 0);
    writeLong(d, 60, readLong(source, 44));
    LONG standard = 0;
    // The standard has to be known before the interlace value further down, which is derived from
    // it. A raster for which this call fails ends the whole description.
    HRESULT hr = SignalStandardFromRaster(layout, readLong(source, 4), readLong(source, 0), readLong(source, 12),
                                          readLong(source, 8), &standard);
    if (FAILED(hr))
        return hr;
    writeLong(d, 64, standard);
    const double rate = RationalToRate(readLong(source, 48), readLong(source, 52));
    writeDouble(d, 72, rate);
    writeLong(d, 80, readLong(source, 56));
    writeLong(d, 84, readLong(source, 60));
    writeLong(d, 88, readLong(source, 64));
    writeLong(d, 92, readLong(source, 68));
    GUID pixelFormat{};
    // Combines the layout with the compression identifier, since both are needed to name the pixel
    // format. The resulting GUID is stored in the output and is also a key for the codec lookup
    // below.
    hr = VideoFormatToPixelFormat(layout, vcid, &pixelFormat);
    if (FAILED(hr))
        return hr;
    writeGuid(d, 96, pixelFormat);
    LONG interlace = 0;
    InterlaceFromSignalStandardTriState(standard, readLong(source, 104), &interlace);
    writeLong(d, 112, interlace);
    writeLong(d, 116, readLong(source, 108));
    writeLong(d, 120, readLong(source, 112));
    writeLong(d, 124, readLong(source, 116));
    // Copies the record's last sixteen bytes unchanged; 120 + 16 is 136, exactly
    // kSourceRecordBytes, so growing this copy means growing the record too.
    std::memcpy(d + 128, source + 120, 16);
    _tagKSVideoCompressionInfo info{};
    CKSCodecMgrWrapper codecs;
    // The lookup comes last because it needs the rate and the pixel format worked out above. Its
    // result is not tested before the four compression fields are written: info starts zeroed, so
    // those fields are defined even when the lookup fails and leaves it alone. The lookup's own
    // code then becomes the result of the function.
    hr = codecs.GetCompressionInfoFromVcID(vcid, &info, rate, pixelFormat, static_cast<ULONG>(readLong(source, 12)),
                                           static_cast<ULONG>(readLong(source, 8)));
    writeLong(d, 32, info.family);
    writeLong(d, 36, static_cast<LONG>(info.type));
    writeDouble(d, 40, info.amount);
    writeLong(d, 48, static_cast<LONG>(info.flags));
    return hr;
}

// The model takes a raw storage through its storage parameter: the container
// it opens there asks the object for the AAF toolkit's raw-storage face and
// uses nothing else of it. The caller releases the reference it gets.
HRESULT storageOf(IAAFRawStorage* raw, IStorage** out)
{
    *out = nullptr;
    if (!raw)
        return E_POINTER;
    // This reference belongs to the caller, who drops it through the IStorage pointer. That works
    // because Release sits in the same IUnknown slot of both interfaces. No IStorage method beyond
    // the IUnknown ones may be called on the pointer, since the object behind it is not an
    // IStorage.
    raw->AddRef();
    *out = reinterpret_cast<IStorage*>(static_cast<IUnknown*>(raw));
    return S_OK;
}

// Compares the last four characters without regard to case, so "clip.MXF" counts as a container
// and "clip.mxf.bak" does not. The path must not be null; OpenFile tests that first.
bool isContainerPath(const wchar_t* path)
{
    const std::size_t length = std::wcslen(path);
    // Without this test, length - 4 would wrap around for a short path, as the length is unsigned,
    // and the tail would start far outside the string.
    if (length < 4)
        return false;
    std::wstring tail(path + length - 4);
    for (wchar_t& c : tail)
        c = static_cast<wchar_t>(std::towlower(c));
    return tail == L".mxf" || tail == L".aaf" || tail == L".zrk";
}

// A video stream of the output: kind 1 the image, 2 its separate alpha.
HRESULT buildVideoStream(const BYTE* description, LONG kind, double width, double height, LONG fieldDominance,
                         HJ::MobChainStreamInfoIF** out)
{
    // The smart pointer keeps its own reference, so the one from the creator is released as soon
    // as the pointer is set. From then on each early return frees the half-built stream without
    // extra code. The attributes object below follows the same pattern.
    IFPtr<HJ::MobChainStreamInfoIF> stream;
    HJ::MobChainStreamInfoIF* created = nullptr;
    HRESULT hr = HJ::CreateMobChainStreamInfo(&created);
    if (FAILED(hr))
        return hr;
    stream = created;
    created->Release();
    stream->SetKind(0);
    // The kind doubles as the stream's ID, so within a channel the image is stream 1 and its alpha
    // is stream 2.
    stream->SetStreamID(kind);
    HJ::MobChainVideoAttributesIF* attributesCreated = nullptr;
    if (FAILED(hr = HJ::CreateMobChainVideoAttributes(&attributesCreated)))
        return hr;
    IFPtr<HJ::MobChainVideoAttributesIF> attributes = attributesCreated;
    attributesCreated->Release();
    attributes->MarkModified();
    attributes->SetFieldDominance(TriStateToModel(fieldDominance));
    GUID format = readGuid(description, 40);
    // The alpha stream carries the format that is associated with the image's format, not the
    // image's own. An image format without such a partner makes the build fail here, and the
    // caller then adds no channel.
    if (kind == 2) {
        GUID alpha{};
        if (FAILED(hr = vemtFindAssociateSeparateAlphaFormat(format, &alpha)))
            return hr;
        format = alpha;
    }
    HJ::MobChainPixelFormat layout;
    PixelFormatToVideoFormat(format, &layout);
    attributes->SetPixelFormat(layout);
    const LONG storedWidth = readLong(description, 32), storedHeight = readLong(description, 36);
    // The layout is 1 when the description's value at 72 is 2, or when the stored height is odd,
    // and 4 otherwise. An odd height cannot be divided into two equal halves: 1081 lines give 1
    // whatever the value at 72 is, while 1080 lines give 4 unless that value is 2.
    attributes->SetFrameLayout((readLong(description, 72) == 2 || (storedHeight & 1)) ? 1 : 4);
    attributes->SetAspectRatio(readLong(description, 76), readLong(description, 80));
    // Extra lines count for the image alone. With 32 of them and a height of 1080, the display
    // view is set with 32 and 1080, the sampled view gets 1112 lines, and the stored height grows
    // by 32 as well. For the alpha stream the value is 0, so its sampled and display heights are
    // equal.
    const LONG lines = kind == 1 ? readLong(description, 88) : 0;
    // The conversion cuts off fractions instead of rounding, so 719.9 becomes 719.
    const auto w = static_cast<LONG>(width), h = static_cast<LONG>(height);
    attributes->SetDisplayView(0, lines, w, h, TRUE);
    attributes->SetSampledView(0, 0, w, lines + h, TRUE);
    attributes->SetStoredSize(storedWidth, lines + storedHeight, TRUE);
    if (FAILED(hr = stream->SetAttributes(attributes)))
        return hr;
    *out = stream.get();
    (*out)->AddRef();
    return S_OK;
}

// Builds one sound stream with the same ownership steps as buildVideoStream: the creator's
// references are dropped early, and the caller receives one reference that it must release. The
// index becomes the stream ID, which AddAudioChannelsFromFormat numbers from 1.
HRESULT buildAudioStream(LONG index, LONG format, double rate, LONG bits, LONG blockAlign, LONG bytesPerSecond,
                         LONG channels, HJ::MobChainStreamInfoIF** out)
{
    HJ::MobChainStreamInfoIF* created = nullptr;
    HRESULT hr = HJ::CreateMobChainStreamInfo(&created);
    if (FAILED(hr))
        return hr;
    IFPtr<HJ::MobChainStreamInfoIF> stream = created;
    created->Release();
    stream->SetKind(1);
    stream->SetStreamID(index);
    HJ::MobChainAudioAttributesIF* attributesCreated = nullptr;
    if (FAILED(hr = HJ::CreateMobChainAudioAttributes(&attributesCreated)))
        return hr;
    IFPtr<HJ::MobChainAudioAttributesIF> attributes = attributesCreated;
    attributesCreated->Release();
    attributes->SetChannelLayout(0);
    // The model keeps rates as a numerator and a denominator, while the framework passes a double,
    // so rates are converted at this border, here and in newChannel.
    const HJ::Rational r = RateToRational(rate);
    attributes->SetSamplingRate(r.numerator, r.denominator);
    attributes->SetQuantizationBits(bits);
    // The model takes the block alignment as 16 bits, so the value must fit a SHORT; a larger one
    // would lose its upper bits.
    attributes->SetBlockAlign(static_cast<SHORT>(blockAlign));
    attributes->SetAverageBytesPerSecond(bytesPerSecond);
    attributes->SetChannelCount(channels);
    attributes->SetChannelLayoutOnly(AudioChannelFormatToModel(format));
    if (FAILED(hr = stream->SetAttributes(attributes)))
        return hr;
    *out = stream.get();
    (*out)->AddRef();
    return S_OK;
}

// Creates an empty channel with its edit rate set. The channel is placed in *out before the rate
// is applied, so after a failing SetEditRate the caller's smart pointer still holds it and
// releases it on return.
HRESULT newChannel(double rate, IFPtr<HJ::MobChainChannelInfoIF>* out)
{
    HJ::MobChainChannelInfoIF* created = nullptr;
    HRESULT hr = HJ::CreateMobChainChannelInfo(&created);
    if (FAILED(hr))
        return hr;
    *out = created;
    created->Release();
    const HJ::Rational r = RateToRational(rate);
    return (*out)->SetEditRate(r.numerator, r.denominator);
}

// The model object of a channel component (its slot 5), or null.
HJ::MobChainChannelInfoIF* channelModel(IMobChainChannelInfo* channel)
{
    // The pointer is treated as borrowed: the callers pass it straight to the model and do not
    // release it. It is therefore to be used only while the channel component is alive.
    HJ::MobChainChannelInfoIF* model = nullptr;
    if (!channel || FAILED(channel->GetModelObject(&model)))
        return nullptr;
    return model;
}

// Turns any non-zero value into exactly 1, so callers may compare with TRUE. A null target gives
// E_INVALIDARG here, whereas valueOut answers E_POINTER; callers can see that difference.
HRESULT boolOut(BOOL value, BOOL* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = value ? 1 : 0;
    return S_OK;
}

// An adapter around one model object. Methods check their out pointers, convert framework types
// (double rates, GUIDs, channel records, tri-state values) to model types, call the model and wrap
// the model objects it returns in components. The chain's state lives in the model, not here, so
// replacing the model replaces the whole content.
class CMobChainInfo final : public CTraskelComponent, public IMobChainInfo {
public:
    explicit CMobChainInfo(IZMBUnknown* outer) : CTraskelComponent(outer)
    {
        HJ::MobChainInfoIF* created = nullptr;
        // attach takes over the creation reference, which is why no Release follows. A constructor
        // cannot report failure, so a failed creation just leaves the pointer null for
        // InitializeComponent to detect.
        if (SUCCEEDED(HJ::CreateMobChainInfo(&created)))
            m_model.attach(created);
    }

    TRASKEL_DELEGATE_UNKNOWN

    // Every method relies on the model chain; without one the component is not made.
    zmbResult InitializeComponent(IZMBUnknown* host) override
    {
        return m_model ? CTraskelComponent::InitializeComponent(host) : ZMB_E_OUTOFMEMORY;
    }
    TRASKEL_ANSWER_FACE(IMobChainInfo, IID_IMobChainInfo)

    // ---- loading and saving ----
    HRESULT OpenFile(const wchar_t* path) override
    {
        if (!path)
            return E_POINTER;
        // Other files go to the model by path. Container files take the longer route: a KLV
        // storage component is created through the host, opened on the path, asked for its
        // raw-storage face, and passed to OpenRawStorage.
        if (!isContainerPath(path))
            return model()->InitializeFromFile(path);
        // MXF and AAF files are read through a KLV storage of the plug-in,
        // opened lazily; the model keeps what it needs of it.
        IKLVStorage* storage = nullptr;
        HRESULT hr = CreateComponentThroughHost(CID_KLVStorage, IID_IKLVStorage, reinterpret_cast<void**>(&storage));
        if (FAILED(hr))
            return hr;
        // Covers a host that reports success without delivering an object, which would otherwise
        // be a null call on the next step.
        if (!storage)
            return E_FAIL;
        void* raw = nullptr;
        hr = storage->SetFileForLazyOpen(path, kKLVReadFlags);
        if (SUCCEEDED(hr))
            hr = storage->QueryInterface(ZMBFromGUID(IID_IAAFRawStorage), &raw);
        // The storage interface is dropped on success and failure alike, before the result is
        // tested. On success the raw-storage face obtained by QueryInterface carries its own
        // reference and keeps the object alive until it is released after the open.
        storage->Release();
        if (FAILED(hr))
            return hr;
        hr = OpenRawStorage(static_cast<IAAFRawStorage*>(raw));
        static_cast<IAAFRawStorage*>(raw)->Release();
        return hr;
    }
    HRESULT OpenRawStorage(IAAFRawStorage* raw) override
    {
        IStorage* storage = nullptr;
        // A null raw storage is rejected inside storageOf with E_POINTER, so the methods that take
        // one do not repeat the test. The reference gained here is dropped right after the model
        // call, whatever its result.
        HRESULT hr = storageOf(raw, &storage);
        if (FAILED(hr))
            return hr;
        hr = model()->InitializeFromStorage(storage);
        storage->Release();
        return hr;
    }
    HRESULT ReadVideoFormatFromFile(const wchar_t* path, VideoFormatDescription* out) override
    {
        if (!out)
            return E_POINTER;
        // The record starts zeroed, so fields the model's reader does not fill are converted as 0
        // and not as stack contents. The model's failure is returned before describeVideo runs,
        // which leaves the caller's description untouched in that case.
        BYTE source[kSourceRecordBytes] = {};
        HRESULT hr = model()->GetPictureFormatOfFile(path, source);
        return FAILED(hr) ? hr : describeVideo(source, out);
    }
    HRESULT ReadVideoFormatFromRawStorage(IAAFRawStorage* raw, VideoFormatDescription* out) override
    {
        if (!out)
            return E_POINTER;
        IStorage* storage = nullptr;
        HRESULT hr = storageOf(raw, &storage);
        if (FAILED(hr))
            return hr;
        BYTE source[kSourceRecordBytes] = {};
        hr = model()->GetPictureFormatOfStorage(storage, source);
        storage->Release();
        return FAILED(hr) ? hr : describeVideo(source, out);
    }
    HRESULT ReadAudioFormatFromRawStorage(IAAFRawStorage* raw, void* out) override
    {
        IStorage* storage = nullptr;
        HRESULT hr = storageOf(raw, &storage);
        if (FAILED(hr))
            return hr;
        hr = model()->GetSoundFormatOfStorage(storage, out);
        storage->Release();
        return hr;
    }
    HRESULT OpenPlaylist(const wchar_t* path, IPlaylist** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::PlaylistIF* playlist = nullptr;
        HRESULT hr = model()->CreatePlaylistFromFile(path, &playlist);
        // The model hands its playlist out even when a later step failed.
        if (FAILED(hr)) {
            if (playlist)
                static_cast<HJ::UnknownIF*>(playlist)->Release();
            return hr;
        }
        hr = HandOut(CID_Playlist, IID_IPlaylist, playlist, out);
        static_cast<HJ::UnknownIF*>(playlist)->Release();
        return hr;
    }
    HRESULT SetModelObject(HJ::MobChainInfoIF* model) override
    {
        // Refusing null keeps the rule that m_model is always set once the component is
        // initialised; the other methods call through it without a test.
        if (!model)
            return E_FAIL;
        m_model.reset(model);
        return S_OK;
    }
    HRESULT HasChannels(BOOL* out) override { return model()->HasChannels(out); }
    HRESULT SaveToRawStorage(IAAFRawStorage* raw) override
    {
        IStorage* storage = nullptr;
        HRESULT hr = storageOf(raw, &storage);
        if (FAILED(hr))
            return hr;
        hr = model()->WriteToStorage(storage);
        storage->Release();
        return hr;
    }
    HRESULT SaveToFile(const wchar_t* path, bool flag) override { return model()->WriteToFile(path, flag ? 1 : 0); }
    HRESULT SaveToRawStorageKeepOpen(IAAFRawStorage* raw, LONG a, LONG b, GUID g1, GUID g2,
                                     LONGLONG* container) override
    {
        if (!container)
            return E_POINTER;
        HJ::WriteToStorageExRecord record;
        // Once this succeeds the record's storage holds a reference, and no path below returns
        // before it is released. Steps added in between must not return early without releasing
        // it.
        HRESULT hr = storageOf(raw, &record.storage);
        if (FAILED(hr))
            return hr;
        record.values[0] = static_cast<ULONG>(a);
        record.values[1] = static_cast<ULONG>(b);
        const GUID labels[2] = {g1, g2};
        for (int i = 0; i < 2; ++i) {
            BYTE bytes[16];
            writeGuid(bytes, 0, labels[i]);
            // Each label is laid out as its sixteen bytes and cut into four little-endian words.
            // The first label fills values 2 to 5 and the second 6 to 9, after a and b in 0 and 1;
            // for i = 1 and w = 2, bytes 8 to 11 of g2 land in values[8].
            for (int w = 0; w < 4; ++w)
                record.values[2 + 4 * i + w] = static_cast<ULONG>(readLong(bytes, 4 * w));
        }
        record.outContainer = container;
        hr = model()->WriteToStorageEx(&record);
        record.storage->Release();
        return hr;
    }
    HRESULT AppendToContainer(LONGLONG container, ULONG count, LONG a, LONG b, LONG c, LONG d,
                              const void* items) override
    {
        HJ::WriteWithIndexEntriesRecord record;
        // The container travels through the interface as a 64-bit number and is turned back into a
        // pointer here. Nothing checks it, so it must be a container value that is still open in
        // this process.
        record.container = reinterpret_cast<HJ::ContainerIF*>(static_cast<std::intptr_t>(container));
        record.count = count;
        // Words: the edit-unit count's low half (also the number of index
        // records), its high half, the essence byte size's low and high halves,
        // and one reserved word.
        record.countHigh = static_cast<LONGLONG>(static_cast<ULONG>(a));
        // Both halves pass through ULONG first; otherwise a low half with its top bit set would be
        // sign-extended and overwrite the high half. With b = -2147483648 and c = 1 the size is
        // 2147483648 + 4294967296 = 6442450944.
        record.essenceSize =
            static_cast<LONGLONG>(static_cast<ULONG>(b)) | static_cast<LONGLONG>(static_cast<ULONG>(c)) << 32;
        record.reserved = d;
        record.entries = static_cast<const BYTE*>(items);
        return model()->WriteWithIndexEntries(&record);
    }
    HRESULT GetSaveResultA(LONGLONG* out) override { return model()->GetFirstContainerValue(out); }
    HRESULT GetSaveResultB(LONGLONG* out) override { return model()->GetSecondContainerValue(out); }
    // The model records no 32-bit result of its own.
    // The model's value here is its index-entry list, whose address does not
    // fit 32 bits on this system: without a list it is 0, a chain holding one
    // answers E_NOTIMPL rather than a cut address (readers take the list from
    // the model).
    HRESULT GetSaveResultC(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        *out = 0;
        return model()->GetIndexEntries() ? E_NOTIMPL : S_OK;
    }

    // ---- channels, streams and chunks ----
    HRESULT GetVideoStream(LONG index, IMobChainStreamInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainStreamInfoIF* stream = nullptr;
        HRESULT hr = model()->FindStreamInfo(index, &stream);
        if (FAILED(hr))
            return hr;
        // The model returned a reference of its own for the stream. The component handed out is
        // made first, and the model reference is released afterwards whether or not that worked.
        hr = HandOutStream(stream, out);
        stream->Release();
        return hr;
    }
    HRESULT SelectVideoStream(LONG index) override { return model()->SelectPictureStream(index); }
    HRESULT GetSelectedVideoStream(IMobChainStreamInfo** stream, IMobChainChunk** chunk) override
    {
        if (!stream)
            return E_POINTER;
        *stream = nullptr;
        HJ::MobChainStreamInfoIF* s = nullptr;
        HJ::MobChainChunkIF* c = nullptr;
        // The chunk is optional: without a chunk pointer the model gets null and is not asked for
        // one. With it, the caller may still receive null, when the model has no chunk for the
        // selected stream.
        HRESULT hr = model()->GetSelectedPictureStream(&s, chunk ? &c : nullptr);
        if (FAILED(hr))
            return hr;
        hr = HandOutStream(s, stream);
        s->Release();
        if (chunk) {
            *chunk = nullptr;
            if (c) {
                // The chunk is wrapped only if the stream was, but the model's reference to it is
                // released in both cases.
                if (SUCCEEDED(hr))
                    hr = HandOutChunk(c, chunk);
                c->Release();
            }
        }
        return hr;
    }
    HRESULT GetVideoChannel(IMobChainChannelInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Channels fetched this way are borrowed from the model, so unlike the streams above they
        // are not released here. The same holds for FindSoundChannel and GetSoundChannelAt.
        HJ::MobChainChannelInfoIF* channel = model()->GetPictureChannel();
        return channel ? HandOutChannel(channel, out) : E_FAIL;
    }
    HRESULT FindAudioChannel(const tagStreamRouteDesc* record, IMobChainChannelInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChannelInfoIF* channel =
            record ? model()->FindSoundChannel(static_cast<LONG>(PackChannelMasks(*record)))
                   : model()->GetSoundChannelAt(0);
        return channel ? HandOutChannel(channel, out) : E_FAIL;
    }
    HRESULT AddVideoChannel(IMobChainChannelInfo* channel) override
    {
        HJ::MobChainChannelInfoIF* m = channelModel(channel);
        return m ? model()->AddPictureChannel(m) : E_FAIL;
    }
    HRESULT RemoveVideoChannels() override { return model()->ClearPictureChannels(); }
    HRESULT RemoveAudioChannels() override { return model()->ClearSoundChannels(); }
    // Builds a channel with an image stream and, where needed, a separate alpha stream, and adds
    // it to the model. The description is raw bytes read at fixed offsets up to a long at 232, so
    // it must be at least 236 bytes long.
    HRESULT AddVideoChannelFromFormat(const BYTE* description, double width, double height, BOOL alpha,
                                      LONG fieldDominance) override
    {
        if (!description)
            return E_POINTER;
        // This path adds at most one picture channel. An existing one is left as it is, and
        // S_FALSE tells the caller that nothing was added although the call did not fail.
        if (model()->GetPictureChannel())
            return S_FALSE;
        IFPtr<HJ::MobChainChannelInfoIF> channel;
        HRESULT hr = newChannel(readDouble(description, 24), &channel);
        if (FAILED(hr))
            return hr;
        HJ::MobChainStreamInfoIF* image = nullptr;
        if (FAILED(hr = buildVideoStream(description, 1, width, height, fieldDominance, &image)))
            return hr;
        hr = channel->AddStream(image);
        image->Release();
        if (FAILED(hr))
            return hr;
        model()->SetUseAlpha(alpha ? TRUE : FALSE);
        const GUID format = readGuid(description, 40);
        // Alpha counts as being inside the image only if the compression identifier is not a
        // packed RGB one and the format is not of the kind that keeps alpha apart. A second stream
        // is built when alpha is wanted and the format either has none or does not carry it
        // inside.
        const bool alphaInside = !KSIsVcIDRGBPacked(static_cast<ULONG>(readLong(description, 232))) &&
                                 !vemtIsFormatWithSeparateAlpha(format);
        if (alpha && !(vemtIsFormatWithAlpha(format) && alphaInside)) {
            HJ::MobChainStreamInfoIF* matte = nullptr;
            if (FAILED(hr = buildVideoStream(description, 2, width, height, fieldDominance, &matte)))
                return hr;
            hr = channel->AddStream(matte);
            matte->Release();
            if (FAILED(hr))
                return hr;
        }
        // The channel joins the model only after its streams are complete. A failure above drops
        // the local channel, so the model never receives one that lacks its image or its requested
        // alpha stream.
        return model()->AddPictureChannel(channel);
    }
    HRESULT AddAudioChannelsFromFormat(tagStreamRouteDesc record, LONG format, double rate, LONG bits, LONG blockAlign,
                                       LONG bytesPerSecond, LONG channels) override
    {
        const auto key = static_cast<LONG>(PackChannelMasks(record));
        // The packed record identifies the channel, so a second call with the same record adds
        // nothing and returns S_FALSE.
        if (model()->FindSoundChannel(key))
            return S_FALSE;
        IFPtr<HJ::MobChainChannelInfoIF> channel;
        HRESULT hr = newChannel(rate, &channel);
        if (FAILED(hr))
            return hr;
        // The count is clamped to 0 to 8 because the record has eight channel slots and each j
        // stands for one bit. A count of 12 is handled as 8, and a negative one yields a channel
        // without streams.
        const LONG count = record.count < 0 ? 0 : record.count > 8 ? 8 : record.count;
        for (LONG j = 0; j < count; ++j) {
            for (LONG k = 0; k < 8; ++k) {
                // For each bit j, the first slot holding exactly that bit supplies the stream,
                // with the slot's position plus one as its ID. With count 2 and slots {2, 1, 0,
                // ...}, j = 0 finds slot 1 and adds stream 2, then j = 1 finds slot 0 and adds
                // stream 1. The streams thus follow bit order, not slot order. A slot with several
                // bits, such as 3, matches nothing, and a bit found in no slot adds no stream.
                if (record.channels[k] != static_cast<LONG>(1u << j))
                    continue;
                HJ::MobChainStreamInfoIF* stream = nullptr;
                hr = buildAudioStream(k + 1, format, rate, bits, blockAlign, bytesPerSecond, channels, &stream);
                if (FAILED(hr))
                    return hr;
                hr = channel->AddStream(stream);
                stream->Release();
                if (FAILED(hr))
                    return hr;
                break;
            }
        }
        // The channel takes the key that the duplicate test above searched for; without it the
        // channel could not be found by its record later.
        channel->SetChannelNumber(key);
        return model()->AddSoundChannel(channel);
    }
    HRESULT GetAudioStream(LONG index, IMobChainChannelInfo** channel, IMobChainStreamInfo** stream) override
    {
        if (!channel || !stream)
            return E_POINTER;
        *channel = nullptr;
        *stream = nullptr;
        HJ::MobChainChannelInfoIF* c = nullptr;
        HJ::MobChainStreamInfoIF* s = nullptr;
        HRESULT hr = model()->GetStreamInfo(index, &c, &s);
        if (FAILED(hr))
            return hr;
        hr = HandOutChannel(c, channel);
        if (SUCCEEDED(hr))
            hr = HandOutStream(s, stream);
        // The caller gets both objects or neither. If the stream cannot be wrapped, the channel
        // already handed out is released and cleared, so a failed call leaves nothing to free.
        if (FAILED(hr) && *channel) {
            (*channel)->Release();
            *channel = nullptr;
        }
        c->Release();
        s->Release();
        return hr;
    }
    HRESULT SelectAudioChannel(tagStreamRouteDesc record) override
    {
        return model()->SelectSoundChannel(static_cast<LONG>(PackChannelMasks(record)));
    }
    HRESULT GetSelectedAudioChannelAssignment(tagStreamRouteDesc* out) override
    {
        if (!out)
            return E_POINTER;
        LONG key = 0;
        HRESULT hr = model()->GetSelectedSoundChannel(&key);
        if (SUCCEEDED(hr))
            *out = UnpackChannelMasks(static_cast<ULONG>(key));
        return hr;
    }
    HRESULT GetSelectedAudioChannel(IMobChainChannelInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChannelInfoIF* channel = nullptr;
        HRESULT hr = model()->GetSelectedSoundChannelInfo(&channel);
        if (FAILED(hr))
            return hr;
        // A success code other than S_OK counts as no selection. A channel that came along with it
        // is still released, and the caller sees S_FALSE with a null pointer, distinct from a real
        // failure.
        if (hr != S_OK || !channel) {
            if (channel)
                channel->Release();
            return S_FALSE;
        }
        hr = HandOutChannel(channel, out);
        channel->Release();
        return hr;
    }
    HRESULT GetSelectedAudioChunk(IMobChainChunk** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChunkIF* chunk = nullptr;
        HRESULT hr = model()->GetSelectedSoundChunk(&chunk);
        if (FAILED(hr))
            return hr;
        if (!chunk)
            return S_FALSE;
        hr = HandOutChunk(chunk, out);
        chunk->Release();
        return hr;
    }
    HRESULT GetAudioChannel(LONG index, IMobChainChannelInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChannelInfoIF* channel = model()->GetSoundChannelAt(index);
        return channel ? HandOutChannel(channel, out) : E_FAIL;
    }
    HRESULT AddAudioChannel(IMobChainChannelInfo* channel) override
    {
        HJ::MobChainChannelInfoIF* m = channelModel(channel);
        return m ? model()->AddSoundChannel(m) : E_FAIL;
    }
    HRESULT GetOtherChannel(IMobChainChannelInfo** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        HJ::MobChainChannelInfoIF* channel =
            QueryModel<HJ::MobChainChannelInfoIF>(model()->GetAttachedObject(), HJ::IID_MobChainChannelInfoIF);
        if (!channel)
            return E_FAIL;
        HRESULT hr = HandOutChannel(channel, out);
        channel->Release();
        return hr;
    }

    // ---- tests, flags and values ----
    HRESULT IsStillImage(BOOL* out) override { return boolOut(model()->IsStillImage(), out); }
    HRESULT IsImageSequence(BOOL* out) override { return boolOut(model()->IsPictureSequence(), out); }
    HRESULT IsEmpty(BOOL* out) override { return boolOut(model()->HasNoSourceName(), out); }
    HRESULT GetFlagM(BOOL* out) override { return boolOut(model()->GetDescriptorFlag(), out); }
    HRESULT GetDropFrame(BOOL* out) override { return boolOut(model()->GetSourceTimecodeDropFrame(), out); }
    HRESULT GetEditRate(double* out) override
    {
        if (!out)
            return E_INVALIDARG;
        const HJ::Rational r = model()->GetSourceTimecodeRate();
        *out = RationalToRate(r.numerator, r.denominator);
        return S_OK;
    }
    HRESULT AddFileName(const wchar_t* path) override { return model()->AddFileName(path); }
    HRESULT AddFileNameAgain(const wchar_t* path) override { return model()->AddFileNameCopy(path); }
    HRESULT SetFilePattern(const wchar_t* pattern) override { return model()->SetFilePattern(pattern); }
    HRESULT SetEditRate(double rate, BOOL dropFrame) override
    {
        return model()->SetSourceTimecodeRate(RateToRational(rate), dropFrame ? TRUE : FALSE);
    }
    HRESULT SetName(const wchar_t* name) override { return model()->SetClipName(name); }
    HRESULT SetMobID(GUID id) override { return model()->SetClipID(HJ::MobID(id)); }
    HRESULT SetTextC(const wchar_t* text) override { return model()->SetAuxiliaryName(text); }
    HRESULT SetSourceName(const wchar_t* text) override { return model()->SetTapeName(text); }
    HRESULT GetFileRecords(void** records, LONG* count) override
    {
        return model()->ExportSourceRecords(reinterpret_cast<BYTE**>(records), count);
    }
    HRESULT FlushChannels() override { return model()->ResetChannels(); }
    HRESULT SetFlagM(BOOL value) override { return model()->SetDescriptorFlag(value ? TRUE : FALSE); }
    HRESULT GetValueP(LONG* out) override { return valueOut(model()->GetCacheValue1(), out); }
    HRESULT SetValueP(LONG value) override { return model()->SetCacheValue1(value); }
    HRESULT GetValueQ(LONG* out) override { return valueOut(model()->GetCacheValue2(), out); }
    HRESULT SetValueQ(LONG value) override { return model()->SetCacheValue2(value); }
    HRESULT SetTextD(const wchar_t* text) override { return model()->SetHeaderString(text); }
    HRESULT SetFlagN(BOOL value) override { return model()->SetCacheFlag(value ? TRUE : FALSE); }
    HRESULT GetFlagN(BOOL* out) override { return boolOut(model()->GetCacheFlag(), out); }
    // The framework's tri-state value and the model's dominance use different codes, so writing
    // goes through TriStateToModel and GetFieldOrder goes back through TriStateFromModel. Both
    // directions must stay in step.
    HRESULT SetFieldOrder(LONG value) override { return model()->SetDominance(TriStateToModel(value)); }
    HRESULT GetFieldOrder(LONG* out) override { return valueOut(TriStateFromModel(model()->GetDominance()), out); }
    // Stores the rate in thousandths: 44100.0 becomes 44100000/1000. Digits beyond the third
    // decimal are cut off, and the product must fit a LONG, which limits the rate to about
    // 2147483.
    HRESULT SetRateS(double rate) override { return model()->SetSampleRate(static_cast<LONG>(rate * 1000), 1000); }
    HRESULT GetRateS(double* out) override
    {
        if (!out)
            return E_POINTER;
        const HJ::Rational r = model()->GetSampleRate();
        *out = static_cast<double>(r.numerator) / r.denominator;
        return S_OK;
    }
    HRESULT SetFlagT(BOOL value) override { return model()->SetColourLevelFlag(value ? TRUE : FALSE); }
    HRESULT SetFlagA(BOOL value) override { return model()->SetAutoDither(value ? TRUE : FALSE); }
    HRESULT SetFlagB(BOOL value) override { return model()->SetFitToFrame(value ? TRUE : FALSE); }
    HRESULT SetFlagC(BOOL value) override { return model()->SetPreserveAspect(value ? TRUE : FALSE); }
    HRESULT SetFlagD(BOOL value) override { return model()->SetCenterImage(value ? TRUE : FALSE); }
    HRESULT SetFlagE(BOOL value) override { return model()->SetConvertFrameRate(value ? TRUE : FALSE); }
    HRESULT SetHasAlpha(BOOL value) override { return model()->SetUseAlpha(value ? TRUE : FALSE); }
    HRESULT GetHasAlpha(BOOL* out) override { return boolOut(model()->GetUseAlpha(), out); }
    HRESULT HasFiles(BOOL* out) override { return boolOut(model()->HasFiles(), out); }
    HRESULT GetFlagW(BOOL* out) override { return boolOut(model()->GetSecondWriterFlag(), out); }
    HRESULT SetMaxFileRecords(LONG value) override { return model()->SetItemLimit(value); }
    HRESULT GetMaxFileRecords(LONG* out) override { return model()->GetItemLimit(out); }
    HRESULT AddFileRecord(const BYTE* record) override
    {
        if (!record)
            return E_INVALIDARG;
        // The audio track name stands from the record's 25th wide character,
        // UTF-16LE in the name field at byte 48.
        wchar_t name[HJ::kSourceRecordNameUnits - 24 + 1] = {};
        for (std::size_t i = 0; i + 24 < HJ::kSourceRecordNameUnits; ++i) {
            // Units are two bytes wide, so the first one lies at 48 + 2 * 24 = 96. Combining two
            // bytes by hand makes the read independent of alignment and of the width of wchar_t,
            // which is not 16 bits on every platform.
            const std::size_t at = 48 + 2 * (24 + i);
            name[i] = static_cast<wchar_t>(record[at] | record[at + 1] << 8);
            if (!name[i])
                break;
        }
        // The track name decides the sound channel: it is turned into a channel record, and that
        // into the same packed key the other audio methods use. The model then files the whole
        // record under this key.
        const auto key = static_cast<LONG>(PackChannelMasks(ChannelRecordFromTrackName(name)));
        return model()->AddChannelItem(record, key);
    }
    HRESULT GetMobID(GUID* out) override
    {
        if (!out)
            return E_POINTER;
        *out = static_cast<GUID>(model()->GetClipID());
        return S_OK;
    }
    // Returns the pointer without adding a reference. It stays valid only while this component
    // keeps its model, and the receiver must not release it; CopyVideoFrom uses it in just this
    // way.
    HRESULT GetModelObject(HJ::MobChainInfoIF** out) override
    {
        if (!out)
            return E_FAIL;
        *out = m_model.get();
        return S_OK;
    }
    HRESULT CopyVideoFrom(IMobChainInfo* other) override
    {
        if (!other)
            return E_POINTER;
        HJ::MobChainInfoIF* source = nullptr;
        if (FAILED(other->GetModelObject(&source)) || !source)
            return E_FAIL;
        return model()->CopyChannelsFrom(source);
    }
    HRESULT SetRateU(double rate, BOOL flag) override
    {
        return model()->SetClipEditRate(RateToRational(rate), flag ? TRUE : FALSE);
    }
    HRESULT SetFlagBits(ULONG mask, ULONG value) override { return model()->SetOptionFlags(mask, value); }
    HRESULT GetFlagBits(ULONG* out) override { return out ? model()->GetOptionFlags(out) : E_INVALIDARG; }
    HRESULT SetFlagV(BOOL value) override { return model()->SetDIFlag(value ? TRUE : FALSE); }

    // ---- sources ----
    HRESULT AddTapeSource(GUID id, const wchar_t* tapeName, LONG num, LONG den, BOOL drop) override
    {
        return model()->AddTapeSource(HJ::MobID(id), tapeName, {num, den}, drop);
    }
    HRESULT AddDISource(GUID id, LONG num, LONG den, BOOL drop) override
    {
        return model()->AddDISource(HJ::MobID(id), {num, den}, drop);
    }
    HRESULT AddFilmSource(GUID id, LONG num, LONG den, tagEDGECODE edgeCode) override
    {
        const HJ::EdgeCode code(edgeCode);
        return model()->AddFilmSource(HJ::MobID(id), {num, den}, &code);
    }
    HRESULT AddSourceReference(GUID id, LONG a1, LONG, LONG a3, LONG a4, LONG, LONG, GUID source, LONG b1, LONG,
                               LONG b3, LONG b4, LONG b5, LONG) override
    {
        // The 64-bit positions arrive as two 32-bit halves, low half first, and are joined here.
        // The unnamed parameters are accepted but have no effect, and the model's second argument
        // is always 0.
        return model()->AddSourceReference(HJ::MobID(id), 0, a1, join(a3, a4), HJ::MobID(source), b1, join(b3, b4), b5);
    }
    HRESULT GetSourceCount(LONG* out) override
    {
        if (!out)
            return E_POINTER;
        IFPtr<HJ::MobChainSourceListIF> list;
        HRESULT hr = sourceList(&list);
        return FAILED(hr) ? hr : list->GetReferenceCount(out);
    }
    HRESULT GetSourceReferences(SourceReferenceRecord* records, LONG capacity) override
    {
        if (!records)
            return E_POINTER;
        IFPtr<HJ::MobChainSourceListIF> list;
        HRESULT hr = sourceList(&list);
        if (FAILED(hr))
            return hr;
        LONG filled = 0;
        // The walk uses cursors kept inside the model objects, one each for sources, slots and
        // references. Each level is reset before its loop, so an earlier walk that stopped halfway
        // does not matter, but two walks over the same list must not be interleaved.
        list->ResetSources();
        HJ::MobChainSourceIF* source = nullptr;
        while (SUCCEEDED(list->NextSource(&source)) && source) {
            IFPtr<HJ::MobChainSourceIF> held = source;
            source->Release();
            // Clearing the raw pointer keeps the next loop test honest: if NextSource succeeds
            // without setting it, the loop ends instead of using the previous source again. The
            // slot pointer is treated alike.
            source = nullptr;
            const GUID mobID = static_cast<GUID>(*held->GetMobID());
            held->ResetSlots();
            HJ::MobChainSourceSlotIF* slot = nullptr;
            while (SUCCEEDED(held->NextSlot(&slot)) && slot) {
                IFPtr<HJ::MobChainSourceSlotIF> slotHeld = slot;
                slot->Release();
                slot = nullptr;
                slotHeld->ResetReferences();
                SourceReferenceRecord entry{};
                HJ::MobID reference;
                while (SUCCEEDED(slotHeld->NextReference(&entry.start, &reference, &entry.sourceTrack,
                                                         &entry.sourceStart, &entry.flag))) {
                    // Tested only after a further reference was found, so a capacity that equals
                    // the number of references succeeds. One that is too small returns
                    // E_UNEXPECTED with the first records already filled in. The number filled is
                    // not reported, so callers obtain it from GetSourceCount.
                    if (filled >= capacity)
                        return E_UNEXPECTED;
                    entry.mobID = mobID;
                    entry.trackNumber = slotHeld->GetTrackNumber();
                    entry.sourceMobID = static_cast<GUID>(reference);
                    records[filled++] = entry;
                    // The next reference is read directly into this entry, so it is cleared to
                    // keep values of the previous one from showing through.
                    entry = {};
                }
            }
        }
        return S_OK;
    }
    HRESULT GetSource(GUID id, IMobChainSource** out) override
    {
        if (!out)
            return E_POINTER;
        HJ::MobChainSourceIF* source = nullptr;
        HRESULT hr = model()->FindSource(HJ::MobID(id), &source);
        if (FAILED(hr) || !source)
            return hr;
        IFPtr<HJ::MobChainSourceIF> held = source;
        source->Release();
        // Kept because hr is overwritten by the wrapping below, while the branch for a source of
        // no known kind returns the lookup's own success code together with a null pointer.
        const HRESULT found = hr;
        IZMBUnknown* face = nullptr;
        // The model returns a general source, and its kind is found by asking for each special
        // interface in turn: tape, film, then DI. The first that answers selects the component
        // class. Each query yields a reference that is released once the component exists.
        if (auto* tape = QueryModel<HJ::MobChainTapeSourceIF>(held, HJ::IID_MobChainTapeSourceIF)) {
            hr = HandOut(CID_TapeSource, IID_IMobChainTapeSource, tape, reinterpret_cast<IMobChainTapeSource**>(&face));
            tape->Release();
        } else if (auto* film = QueryModel<HJ::MobChainFilmSourceIF>(held, HJ::IID_MobChainFilmSourceIF)) {
            hr = HandOut(CID_FilmSource, IID_IMobChainFilmSource, film, reinterpret_cast<IMobChainFilmSource**>(&face));
            film->Release();
        } else if (auto* di = QueryModel<HJ::MobChainDISourceIF>(held, HJ::IID_MobChainDISourceIF)) {
            hr = HandOut(CID_DISource, IID_IMobChainDISource, di, reinterpret_cast<IMobChainDISource**>(&face));
            di->Release();
        } else {
            *out = nullptr;
            return found;
        }
        if (FAILED(hr))
            return hr;
        // The three kinds are handed out through different interfaces, so the common source
        // interface is requested from whichever was made. The query gives the caller its own
        // reference, and the special one is then dropped.
        hr = face->QueryInterface(IID_IMobChainSource, reinterpret_cast<void**>(out));
        face->Release();
        return hr;
    }
    HRESULT GetFirstSourceMobID(GUID* out) override
    {
        if (!out)
            return E_POINTER;
        HJ::MobID id;
        HRESULT hr = model()->GetFirstSourceID(&id);
        // The caller's GUID is written only on success; after a failure it keeps its previous
        // value.
        if (SUCCEEDED(hr))
            *out = static_cast<GUID>(id);
        return hr;
    }

private:
    HJ::MobChainInfoIF* model() const { return m_model.get(); }

    static HRESULT valueOut(LONG value, LONG* out)
    {
        if (!out)
            return E_POINTER;
        *out = value;
        return S_OK;
    }
    // The low half goes through ULONG so that its top bit is not spread over the high half, while
    // the high half keeps its sign. join(0, 1) gives 4294967296, join(-1, 0) gives 4294967295, and
    // join(-1, -1) gives -1.
    static LONGLONG join(LONG low, LONG high)
    {
        return static_cast<LONGLONG>(static_cast<ULONG>(low)) | static_cast<LONGLONG>(high) << 32;
    }
    // Passes the list on in a smart pointer, so callers may return at any point without releasing
    // it. A model that succeeds without supplying a list is reported as E_FAIL, and callers can
    // therefore use the list after testing the result alone.
    HRESULT sourceList(IFPtr<HJ::MobChainSourceListIF>* out) const
    {
        HJ::MobChainSourceListIF* list = nullptr;
        HRESULT hr = model()->GetSourceList(&list);
        if (FAILED(hr))
            return hr;
        if (!list)
            return E_FAIL;
        *out = list;
        list->Release();
        return S_OK;
    }

    // Set by the constructor and replaced only by SetModelObject, which refuses null.
    // InitializeComponent fails without it, so the methods, which reach it through model(), take
    // it as present.
    ModelRef<HJ::MobChainInfoIF> m_model;
};

} // namespace

// The class is hidden in the unnamed namespace, so this creator, placed outside it, is how other
// code gets to make the component.
TRASKEL_COMPONENT_CREATOR(CreateChainInfo, CMobChainInfo)

} // namespace TRASKEL
