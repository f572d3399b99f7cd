// Essence descriptors and locators: typed accessors over the descriptor properties.
#include "facets.h"

#include <algorithm>

namespace aafimpl {
namespace {

// Exposes the properties of descriptor and locator objects through typed interfaces. A facet keeps
// no values of its own: its methods read and write properties on the shared node n, so what one
// facet sets another can see. PID builds the property id from class and name, and shared helpers
// or the GETSET macros do the access. Initialize methods write starting values, and the table at
// the end ties each interface to an object class and its facet.
#define PID(cls, name) kAAFPropID_##cls##_##name

// These methods work on one list property, Locator, and an index is a position in that list.
struct EssenceDescriptorFacet final : Facet<IAAFEssenceDescriptor, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP CountLocators(aafUInt32* out) override { return CountRefs(n, PID(EssenceDescriptor, Locator), out); }
    STDMETHODIMP AppendLocator(IAAFLocator* l) override { return AppendRef(n, PID(EssenceDescriptor, Locator), l); }
    STDMETHODIMP GetLocatorAt(aafUInt32 i, IAAFLocator** out) override
    {
        return RefAtAs(n, PID(EssenceDescriptor, Locator), i, out);
    }
    STDMETHODIMP RemoveLocatorAt(aafUInt32 i) override { return RemoveRefAt(n, PID(EssenceDescriptor, Locator), i); }
    STDMETHODIMP GetLocators(IEnumAAFLocators** out) override
    {
        return EnumRefs<IAAFLocator>(n, PID(EssenceDescriptor, Locator), out);
    }
};

// The container format is kept as the definition's id, not as a reference to the object, so
// setting reduces a definition to its id and getting looks the id up again.
struct FileDescriptorFacet final : Facet<IAAFFileDescriptor, ObjNode> {
    using Facet::Facet;
    AAF_INT_GETSET(Length, aafLength_t, PID(FileDescriptor, Length))
    AAF_PLAIN_GETSET(SampleRate, aafRational_t, const aafRational_t&, PID(FileDescriptor, SampleRate))
    STDMETHODIMP SetContainerFormat(IAAFContainerDef* def) override
    {
        if (!def)
            return aafres::kNullParameter;
        // The node is resolved in this descriptor's own context. A definition that yields no node
        // and one of another class both return kWrongObjectKind, and the property stays as it was.
        ObjNode* d = DefNodeOf(def, n->ctx);
        if (!d || !d->cls->IsA(kAAFClassID_ContainerDefinition))
            return aafres::kWrongObjectKind;
        aafUID_t id = DefId(d);
        return SetPlain(n, PID(FileDescriptor, ContainerFormat), &id, sizeof id);
    }
    STDMETHODIMP GetContainerFormat(IAAFContainerDef** out) override
    {
        if (!out)
            return aafres::kNullParameter;
        *out = nullptr;
        aafUID_t id{};
        // Two failures stay apart: a property that cannot be read returns the helper's own result,
        // while an id with no entry in the container definitions returns kNoSuchDefinition.
        if (HRESULT hr = GetPlain(n, PID(FileDescriptor, ContainerFormat), &id, sizeof id); FAILED(hr))
            return hr;
        auto& defs = n->ctx->dict.Defs(DefKind::Container);
        auto it = defs.find(id);
        return it == defs.end() ? aafres::kNoSuchDefinition : it->second->Give(out);
    }
};

// Views are groups of up to four properties written and read together.
struct ViewProps {
    // Property ids, not sizes. A view without offsets leaves x and y zeroed, and then null offset
    // pointers must be passed along with it.
    aafUID_t height, width, x, y;
};

// Null offsets mean the view has none, and they are skipped so that the zeroed ids of kStored are
// not written. Height goes first, and if it fails the rest is left alone.
HRESULT SetView(ObjNode* n, const ViewProps& v, aafUInt32 h, aafUInt32 w, const aafInt32* x, const aafInt32* y)
{
    if (HRESULT hr = SetInt(n, v.height, h); FAILED(hr))
        return hr;
    SetInt(n, v.width, w);
    if (x)
        SetInt(n, v.x, *x);
    if (y)
        SetInt(n, v.y, *y);
    return S_OK;
}

HRESULT GetView(const ObjNode* n, const ViewProps& v, aafUInt32* h, aafUInt32* w, aafInt32* x, aafInt32* y)
{
    // Height and width are required from every caller. Null offsets are accepted here, because the
    // stored view has none.
    if (!h || !w)
        return aafres::kNullParameter;
    // Height decides whether the view exists: if it cannot be read, the call fails before the
    // offsets are given a default. A descriptor with just height 1080 and width 1920 reads as
    // 1080, 1920, 0, 0.
    if (HRESULT hr = GetIntAs(n, v.height, h); FAILED(hr))
        return hr;
    GetIntAs(n, v.width, w);
    // Offsets not written read as 0.
    if (x && FAILED(GetIntAs(n, v.x, x)))
        *x = 0;
    if (y && FAILED(GetIntAs(n, v.y, y)))
        *y = 0;
    return S_OK;
}

// The order must follow ViewProps: height, width, x, y. The four share one type, so the compiler
// would not notice a swap.
const ViewProps kSampled{PID(DigitalImageDescriptor, SampledHeight), PID(DigitalImageDescriptor, SampledWidth),
                         PID(DigitalImageDescriptor, SampledXOffset), PID(DigitalImageDescriptor, SampledYOffset)};
const ViewProps kDisplay{PID(DigitalImageDescriptor, DisplayHeight), PID(DigitalImageDescriptor, DisplayWidth),
                         PID(DigitalImageDescriptor, DisplayXOffset), PID(DigitalImageDescriptor, DisplayYOffset)};
// Has no offset properties, so use it with null offsets.
const ViewProps kStored{PID(DigitalImageDescriptor, StoredHeight), PID(DigitalImageDescriptor, StoredWidth), {}, {}};

// The stored, sampled and display views differ just in the set of property ids they pass to
// SetView and GetView. Setting one view does not change the others.
struct DigitalImageFacet final : Facet<IAAFDigitalImageDescriptor, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(Compression, aafUID_t, aafUID_constref, PID(DigitalImageDescriptor, Compression))
    STDMETHODIMP SetStoredView(aafUInt32 h, aafUInt32 w) override { return SetView(n, kStored, h, w, nullptr, nullptr); }
    STDMETHODIMP GetStoredView(aafUInt32* h, aafUInt32* w) override { return GetView(n, kStored, h, w, nullptr, nullptr); }
    STDMETHODIMP SetSampledView(aafUInt32 h, aafUInt32 w, aafInt32 x, aafInt32 y) override
    {
        return SetView(n, kSampled, h, w, &x, &y);
    }
    STDMETHODIMP GetSampledView(aafUInt32* h, aafUInt32* w, aafInt32* x, aafInt32* y) override
    {
        // GetView would accept null offsets and still succeed, so they are refused here, before
        // anything is read.
        if (!x || !y)
            return aafres::kNullParameter;
        return GetView(n, kSampled, h, w, x, y);
    }
    STDMETHODIMP SetDisplayView(aafUInt32 h, aafUInt32 w, aafInt32 x, aafInt32 y) override
    {
        return SetView(n, kDisplay, h, w, &x, &y);
    }
    STDMETHODIMP GetDisplayView(aafUInt32* h, aafUInt32* w, aafInt32* x, aafInt32* y) override
    {
        if (!x || !y)
            return aafres::kNullParameter;
        return GetView(n, kDisplay, h, w, x, y);
    }
    AAF_INT_GETSET(FrameLayout, aafFrameLayout_t, PID(DigitalImageDescriptor, FrameLayout))
    STDMETHODIMP SetVideoLineMap(aafUInt32 count, aafInt32* map) override
    {
        return SetArray(n, PID(DigitalImageDescriptor, VideoLineMap), count, map);
    }
    STDMETHODIMP GetVideoLineMapSize(aafUInt32* out) override
    {
        // The element type has to be spelled out, since the out pointer says nothing about what is
        // being counted. It must match the type used by SetVideoLineMap and GetVideoLineMap.
        return CountArray<aafInt32>(n, PID(DigitalImageDescriptor, VideoLineMap), out);
    }
    STDMETHODIMP GetVideoLineMap(aafUInt32 count, aafInt32* map) override
    {
        return GetArray(n, PID(DigitalImageDescriptor, VideoLineMap), count, map);
    }
    AAF_PLAIN_GETSET(ImageAspectRatio, aafRational_t, aafRational_t, PID(DigitalImageDescriptor, ImageAspectRatio))
    AAF_INT_GETSET(AlphaTransparency, aafAlphaTransparency_t, PID(DigitalImageDescriptor, AlphaTransparency))
    AAF_PLAIN_GETSET(Gamma, aafUID_t, aafUID_t, PID(DigitalImageDescriptor, Gamma))
    AAF_INT_GETSET(ImageAlignmentFactor, aafUInt32, PID(DigitalImageDescriptor, ImageAlignmentFactor))
};

// Required picture properties that a new descriptor starts with.
HRESULT InitPicture(ObjNode* n)
{
    // Zero is written as 0/1, so the denominator is never 0 in a new descriptor. It serves both
    // the sample rate and the aspect ratio.
    const aafRational_t zero{0, 1};
    SetPlain(n, PID(FileDescriptor, SampleRate), &zero, sizeof zero);
    SetInt(n, PID(FileDescriptor, Length), 0);
    SetInt(n, PID(DigitalImageDescriptor, StoredHeight), 0);
    SetInt(n, PID(DigitalImageDescriptor, StoredWidth), 0);
    SetInt(n, PID(DigitalImageDescriptor, FrameLayout), kAAFFullFrame);
    SetPlain(n, PID(DigitalImageDescriptor, ImageAspectRatio), &zero, sizeof zero);
    return SetBytes(n, PID(DigitalImageDescriptor, VideoLineMap), nullptr, 0);
}

// Initialize writes the common picture properties and two of its own. Vertical subsampling,
// siting, reference levels, color range and padding are not given a value there.
struct CDCIFacet final : Facet<IAAFCDCIDescriptor, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override
    {
        // Writes file and image properties on the same node, so the other facets see them. Calling
        // Initialize later would put sizes, rate and layout already set back to their starting
        // values.
        InitPicture(n);
        SetInt(n, PID(CDCIDescriptor, ComponentWidth), 8);
        return SetInt(n, PID(CDCIDescriptor, HorizontalSubsampling), 1);
    }
    AAF_INT_GETSET(ComponentWidth, aafInt32, PID(CDCIDescriptor, ComponentWidth))
    AAF_INT_GETSET(HorizontalSubsampling, aafUInt32, PID(CDCIDescriptor, HorizontalSubsampling))
    AAF_INT_GETSET(VerticalSubsampling, aafUInt32, PID(CDCIDescriptor, VerticalSubsampling))
    AAF_INT_GETSET(ColorSiting, aafColorSiting_t, PID(CDCIDescriptor, ColorSiting))
    AAF_INT_GETSET(BlackReferenceLevel, aafUInt32, PID(CDCIDescriptor, BlackReferenceLevel))
    AAF_INT_GETSET(WhiteReferenceLevel, aafUInt32, PID(CDCIDescriptor, WhiteReferenceLevel))
    AAF_INT_GETSET(ColorRange, aafUInt32, PID(CDCIDescriptor, ColorRange))
    AAF_INT_GETSET(PaddingBits, aafInt16, PID(CDCIDescriptor, PaddingBits))
};

// Serves the second RGBA interface. The pixel layout is an array of components: ask for the count
// first, then pass a buffer for that many.
struct RGBA2Facet final : Facet<IAAFRGBADescriptor2, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP SetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) override
    {
        return SetArray(n, PID(RGBADescriptor, PixelLayout), count, layout);
    }
    STDMETHODIMP CountPixelLayoutElements(aafUInt32* out) override
    {
        return CountArray<aafRGBAComponent_t>(n, PID(RGBADescriptor, PixelLayout), out);
    }
    STDMETHODIMP GetPixelLayout(aafUInt32 count, aafRGBAComponent_t* layout) override
    {
        return GetArray(n, PID(RGBADescriptor, PixelLayout), count, layout);
    }
    AAF_INT_GETSET(ScanningDirection, aafScanningDirection_t, PID(RGBADescriptor, ScanningDirection))
};

// Some method names differ from the property behind them: ChannelCount uses Channels, and
// ElectroSpatialFormulation uses ElectroSpatial. The lock flag has separate set and get lines
// because its getter is called IsLocked.
struct SoundFacet final : Facet<IAAFSoundDescriptor, ObjNode> {
    using Facet::Facet;
    AAF_PLAIN_GETSET(Compression, aafUID_t, aafUID_constref, PID(SoundDescriptor, Compression))
    AAF_INT_GETSET(ChannelCount, aafUInt32, PID(SoundDescriptor, Channels))
    AAF_PLAIN_GETSET(AudioSamplingRate, aafRational_t, aafRational_t, PID(SoundDescriptor, AudioSamplingRate))
    AAF_INT_SET(SetIsLocked, aafBoolean_t, PID(SoundDescriptor, Locked))
    AAF_INT_GET(IsLocked, aafBoolean_t, PID(SoundDescriptor, Locked))
    AAF_INT_GETSET(ElectroSpatialFormulation, aafElectroSpatialFormulation_t, PID(SoundDescriptor, ElectroSpatial))
    AAF_INT_GETSET(AudioRefLevel, aafInt8, PID(SoundDescriptor, AudioRefLevel))
    AAF_INT_GETSET(DialNorm, aafInt8, PID(SoundDescriptor, DialNorm))
    AAF_INT_GETSET(QuantizationBits, aafUInt32, PID(SoundDescriptor, QuantizationBits))
};

struct PCMFacet final : Facet<IAAFPCMDescriptor, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override
    {
        const aafRational_t zero{0, 1};
        SetPlain(n, PID(FileDescriptor, SampleRate), &zero, sizeof zero);
        SetInt(n, PID(FileDescriptor, Length), 0);
        SetPlain(n, PID(SoundDescriptor, AudioSamplingRate), &zero, sizeof zero);
        // The starting values agree with each other: 1 channel of 16 bits is 1 × 16 / 8 = 2 bytes,
        // the BlockAlign below. With a sampling rate of 0/1 the average of 0 fits too. The setters
        // work on one property each, so going to 2 channels also means setting BlockAlign to 4.
        SetInt(n, PID(SoundDescriptor, Channels), 1);
        SetInt(n, PID(SoundDescriptor, QuantizationBits), 16);
        SetInt(n, PID(PCMDescriptor, BlockAlign), 2);
        return SetInt(n, PID(PCMDescriptor, AverageBPS), 0);
    }
    AAF_INT_GETSET(BlockAlign, aafUInt16, PID(PCMDescriptor, BlockAlign))
    AAF_INT_GETSET(SequenceOffset, aafUInt8, PID(PCMDescriptor, SequenceOffset))
    AAF_INT_GETSET(AverageBPS, aafUInt32, PID(PCMDescriptor, AverageBPS))
    STDMETHODIMP AreAllPeakEnvelopePropertiesPresent(aafBoolean_t* out) override
    {
        if (!out)
            return aafres::kNullParameter;
        // Tests that the properties are present, not what they hold, so a value of 0 counts. If
        // one of the nine is missing the answer is 0, and the call itself still returns S_OK.
        static const aafUID_t all[] = {PID(PCMDescriptor, PeakEnvelopeVersion), PID(PCMDescriptor, PeakEnvelopeFormat),
                                       PID(PCMDescriptor, PointsPerPeakValue),  PID(PCMDescriptor, PeakEnvelopeBlockSize),
                                       PID(PCMDescriptor, PeakChannels),        PID(PCMDescriptor, PeakFrames),
                                       PID(PCMDescriptor, PeakOfPeaksPosition), PID(PCMDescriptor, PeakEnvelopeTimestamp),
                                       PID(PCMDescriptor, PeakEnvelopeData)};
        *out = std::all_of(std::begin(all), std::end(all), [&](const aafUID_t& pid) { return n->Find(pid) != nullptr; }) ? 1 : 0;
        return S_OK;
    }
    AAF_INT_GETSET(PeakEnvelopeVersion, aafUInt32, PID(PCMDescriptor, PeakEnvelopeVersion))
    AAF_INT_GETSET(PeakEnvelopeFormat, aafUInt32, PID(PCMDescriptor, PeakEnvelopeFormat))
    AAF_INT_GETSET(PointsPerPeakValue, aafUInt32, PID(PCMDescriptor, PointsPerPeakValue))
    AAF_INT_GETSET(PeakEnvelopeBlockSize, aafUInt32, PID(PCMDescriptor, PeakEnvelopeBlockSize))
    AAF_INT_GETSET(PeakChannels, aafUInt32, PID(PCMDescriptor, PeakChannels))
    AAF_INT_GETSET(PeakFrames, aafUInt32, PID(PCMDescriptor, PeakFrames))
    AAF_INT_GETSET(PeakOfPeaksPosition, aafPosition_t, PID(PCMDescriptor, PeakOfPeaksPosition))
    AAF_PLAIN_GETSET(PeakEnvelopeTimestamp, aafTimeStamp_t, const aafTimeStamp_t&, PID(PCMDescriptor, PeakEnvelopeTimestamp))
    StreamProperty Peaks() const { return {n, PID(PCMDescriptor, PeakEnvelopeData)}; }
    // Peaks() builds a new StreamProperty for each call, so the position cannot live in that
    // object; it has to be kept beyond it for later reads and writes to continue from there.
    STDMETHODIMP SetPeakEnvelopeDataPosition(aafPosition_t pos) override { return Peaks().SetPosition(pos); }
    STDMETHODIMP GetPeakEnvelopeDataPosition(aafPosition_t* out) override { return Peaks().GetPosition(out); }
    STDMETHODIMP GetPeakEnvelopeDataSize(aafLength_t* out) override { return Peaks().GetSize(out); }
    STDMETHODIMP WritePeakEnvelopeData(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* written) override
    {
        return Peaks().Write(bytes, buffer, written);
    }
    STDMETHODIMP ReadPeakEnvelopeData(aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* read) override
    {
        return Peaks().Read(bytes, buffer, read);
    }
};

// The summary is passed through as plain bytes. Nothing here parses it or copies values from it
// into other descriptor properties.
struct WAVEFacet final : Facet<IAAFWAVEDescriptor, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP Initialize() override { return SetBytes(n, PID(WAVEDescriptor, Summary), nullptr, 0); }
    AAF_BYTES_GETSET(PID(WAVEDescriptor, Summary))
};

struct AIFCFacet final : Facet<IAAFAIFCDescriptor, ObjNode> {
    using Facet::Facet;
    // Starts with a summary of zero bytes and replaces one that was set before, so call it first.
    STDMETHODIMP Initialize() override { return SetBytes(n, PID(AIFCDescriptor, Summary), nullptr, 0); }
    AAF_BYTES_GETSET(PID(AIFCDescriptor, Summary))
};

// The path of the general locator interface is stored as the network locator's URLString, the same
// property that NetworkLocatorFacet initializes.
struct LocatorFacet final : Facet<IAAFLocator, ObjNode> {
    using Facet::Facet;
    STDMETHODIMP SetPath(aafCharacter_constptr p) override { return SetText(n, PID(NetworkLocator, URLString), p); }
    STDMETHODIMP GetPathBufLen(aafUInt32* p) override { return GetTextLen(n, PID(NetworkLocator, URLString), p); }
    STDMETHODIMP GetPath(aafCharacter* p, aafUInt32 size) override { return GetText(n, PID(NetworkLocator, URLString), p, size); }
};

struct NetworkLocatorFacet final : Facet<IAAFNetworkLocator, ObjNode> {
    using Facet::Facet;
    // Writes an empty URL, which would erase a path already set through IAAFLocator, so initialize
    // before SetPath.
    STDMETHODIMP Initialize() override { return SetText(n, PID(NetworkLocator, URLString), u""); }
};

#undef PID

} // namespace

// The facet structs are in an unnamed namespace, so a row here is how other sources reach them.
// One class may have several rows: both RGBA interfaces belong to RGBADescriptor, and both locator
// interfaces to NetworkLocator.
const ObjFacetEntry kDescriptorFacets[] = {
    AAF_FACET(IAAFEssenceDescriptor, EssenceDescriptor, EssenceDescriptorFacet),
    AAF_FACET(IAAFFileDescriptor, FileDescriptor, FileDescriptorFacet),
    AAF_FACET(IAAFDigitalImageDescriptor, DigitalImageDescriptor, DigitalImageFacet),
    AAF_FACET(IAAFCDCIDescriptor, CDCIDescriptor, CDCIFacet),
    AAF_FACET(IAAFRGBADescriptor, RGBADescriptor, MarkerFacet<IAAFRGBADescriptor>),
    AAF_FACET(IAAFRGBADescriptor2, RGBADescriptor, RGBA2Facet),
    AAF_FACET(IAAFSoundDescriptor, SoundDescriptor, SoundFacet),
    AAF_FACET(IAAFPCMDescriptor, PCMDescriptor, PCMFacet),
    AAF_FACET(IAAFWAVEDescriptor, WAVEDescriptor, WAVEFacet),
    AAF_FACET(IAAFAIFCDescriptor, AIFCDescriptor, AIFCFacet),
    AAF_FACET(IAAFTapeDescriptor, TapeDescriptor, MarkerFacet<IAAFTapeDescriptor>),
    AAF_FACET(IAAFFilmDescriptor, FilmDescriptor, MarkerFacet<IAAFFilmDescriptor>),
    AAF_FACET(IAAFImportDescriptor, ImportDescriptor, MarkerFacet<IAAFImportDescriptor>),
    AAF_FACET(IAAFLocator, NetworkLocator, LocatorFacet),
    AAF_FACET(IAAFNetworkLocator, NetworkLocator, NetworkLocatorFacet),
};
// Taken from the table itself, so adding a row needs no second edit.
const std::size_t kDescriptorFacetCount = std::size(kDescriptorFacets);

} // namespace aafimpl
