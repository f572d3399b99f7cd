// The process-wide image-processing front: every module drives the outside
// image-processing library through this one object. It owns the library's
// service object and executor, wraps images of the image library as data
// objects and back, creates, clones, converts and fills data, and runs the
// processing operations (LUTs, blends, composites, alpha, fields).
//
// The project library registers the front as the generic object
// CLSID_KQVEMTHelper; modules take it with CVEMTHelper::GetVEMTHelper().
// The operations take no lock: threads share the instance.
#pragma once

#include <corbel/blending_modes.h>
#include <corbel/generic_objects.h>
#include <corbel/pixel_formats.h>

#include <kestral/bbox2.h>
#include <kestral/colour.h>
#include <kestral/colour_model.h>
#include <platform/com.h>
#include <vemt/vemt.h>

#include <atomic>

// {D52FE3EF-5DE1-4A31-90BF-702AD294C74B}
DEFINE_GUID(CLSID_KQVEMTHelper, 0xD52FE3EF, 0x5DE1, 0x4A31, 0x90, 0xBF, 0x70, 0x2A, 0xD2, 0x94, 0xC7, 0x4B);

// Codes of the front beside the usual COM ones.
constexpr HRESULT KQ_VEMT_E_BADARG = static_cast<HRESULT>(0x80000003u);
// Bit 31 is set in these codes, so FAILED() catches them, but they differ in value from
// E_INVALIDARG and E_POINTER. A caller that compares a result with the usual codes has to test for
// these as well.
constexpr HRESULT KQ_VEMT_E_NULLPOINTER = static_cast<HRESULT>(0x80000005u);
constexpr HRESULT KQ_VEMT_E_FAILURE = static_cast<HRESULT>(0x80000008u);

// Without enumerators but with a fixed underlying type, the enum can hold every LONG value, so
// modes arrive by cast, as in static_cast<qbILGenerateAlphaMode>(2), and the compiler checks none
// of them.
enum qbILGenerateAlphaMode : LONG {};
enum qbILDeinterlaceMode : LONG {};

// Constructor and destructor are private, so the object cannot live on the stack or be deleted by
// its users: each holder gives its reference back through Release.
class CVEMTHelper : public IKQGeneric {
public:
    using IACData = VEMT::IACData;

    // The instance with one added reference, made on first use; null when it
    // cannot be made. Creation and destruction share one lock.
    static CVEMTHelper* GetVEMTHelper();

    STDMETHOD(QueryInterface)(REFIID iid, void** out) override;
    STDMETHOD_(ULONG, AddRef)() override;
    STDMETHOD_(ULONG, Release)() override;
    STDMETHOD(Init)() override;
    STDMETHOD(Term)() override;

    IZMBUnknown* GetUnkHost();
    IZMBUnknown* GetNativeHelper() const;

    // `out` is untyped, so `iid` must name the interface of the pointer whose address is passed;
    // the compiler cannot notice a mismatch.
    HRESULT CreateVEMTObj(const _zmbUID& classId, const _zmbUID& iid, void** out, const VEMT::ACAttribute* attribute);
    HRESULT CreateVEMTPU(const _zmbUID& unitId, VEMT::IPU** unit, VEMT::IACContextInitialize** context);
    HRESULT CreateVEMTPUContext(VEMT::IPU* unit, VEMT::IACContextInitialize** context);
    // The position is signed and the resolution is not: an origin of -1 stays -1, while a size of
    // -1 turns into 4294967295. Sizes computed by subtraction need a check before the call.
    HRESULT CreateVEMTData(const VEMT::ACDataDescriptor& descriptor, long posX, long posY, ULONG resX, ULONG resY,
                           IACData** out, double* worldBox, int* alphaFlags, KQVideoFieldDominance* fieldFlags,
                           ULONG allocFlags);
    HRESULT CreateVEMTDataLUT(const VEMT::ACAttribute& attribute, ULONG entries, IACData** out);
    // A LUT table holding a copy of `entries` values of the format code's type.
    IACData* WrapArrayInLUT(const void* array, ULONG entries, ULONG formatCode, const _zmbUID& domain);

    IACData* WrapInternalImage(IUnknown* image, double* worldBox, int* alphaFlags, KQVideoFieldDominance* fieldFlags);
    IUnknown* ExtractInternalImage(IACData* data);

    // At least one side is a data object; for two plain images no overload exists, so one of them
    // is wrapped first. A literal nullptr for either image is ambiguous between overloads and does
    // not build.
    HRESULT ConvertVEMTImage(IACData* src, IACData* dst, bool single);
    HRESULT ConvertVEMTImage(IACData* src, IUnknown* dstImage, bool single);
    HRESULT ConvertVEMTImage(IUnknown* srcImage, IACData* dst, bool single);
    HRESULT CloneVEMTImageNoData(IACData* src, IACData** out, const _zmbUID& domain,
                                 VEMT::ACDataDescriptor* descriptor);
    HRESULT CloneVEMTImage(IACData* src, IACData** out, const _zmbUID& domain, VEMT::ACDataDescriptor* descriptor);
    HRESULT FillVEMTImage(const qbILColor& colour, IACData* data, ULONG mask, const qbILBbox2l* roi);
    // Takes the placement arguments of CreateVEMTData and hands out the data through `out`. It has
    // neither mask nor region; a partial fill goes through the overload above, on existing data.
    HRESULT FillVEMTImage(IACData** out, const VEMT::ACDataDescriptor& descriptor, long posX, long posY, ULONG resX,
                          ULONG resY, const qbILColor& colour, double* worldBox, int* alphaFlags,
                          KQVideoFieldDominance* fieldFlags);

    // The answer is an HRESULT, and S_OK is 0: used directly as a condition it would read as false
    // on success. The same holds for the next two queries.
    HRESULT IsImageDescriptorSupported(const _zmbUID& unitId, const char* parameterName, long asInput,
                                       const _zmbUID& domain, const GUID& pixelFormat);
    HRESULT IsImageDescriptorSupportedFor1dLut(long asInput, const _zmbUID& domain, const GUID& pixelFormat);
    HRESULT IsProcessingInPlaceSupported(IACData* data);
    HRESULT GetACDataGPUTextureID(ULONG& textureId, IACData* data);
    HRESULT DumpVEMTInfo();

    // Processing operations.
    HRESULT Apply1dLut(IACData* src, IACData* dst, IACData* red, IACData* green, IACData* blue, IACData* alpha,
                       const qbILBbox2l* roi, IACData* mask, ULONG maskChannel, long flag);
    // Has no region and no mask, unlike the overload on data objects; a caller that must limit the
    // area needs that one.
    HRESULT Apply1dLut(IUnknown* srcImage, IUnknown* dstImage, IACData* red, IACData* green, IACData* blue,
                       IACData* alpha, bool flag);
    HRESULT Apply3dLut(IACData* src, IACData* dst, IACData* lut, const qbILBbox2l* roi, IACData* mask,
                       ULONG maskChannel, long flag);
    // `mask` is a ULONG here, whereas in the LUT operations it is a data object accompanied by
    // `maskChannel`.
    HRESULT ColorBlend(IACData* src, IACData* dst, double factor, const qbILColor& colour, ULONG mask,
                       const qbILBbox2l* roi);
    HRESULT Blend(IACData* background, IACData* foreground, IACData* dst, double factor, ULONG mask,
                  const qbILBbox2l* roi);
    // Colour and alpha each have their own blending mode. Neighbouring numeric arguments convert
    // silently, so swapping `extraTransparency` and `mix` still builds; the two unnamed longs
    // before `forcePremult` must be passed too.
    HRESULT Composite(IACData* layerA, IACData* layerB, IACData* dst, IACData* matte, qbILBlendingMode colourMode,
                      qbILBlendingMode alphaMode, double extraTransparency, double mix, long transparencyOnBack,
                      KQ_LAYER_PREMULT_STATE premultA, KQ_LAYER_PREMULT_STATE premultB, long, long, long forcePremult,
                      long clampValidRGBA, KQColorModel colourModel, ULONG mask, const qbILBbox2l* roi, long flag);
    HRESULT PremultiplyImage(IACData* src, IACData* dst, const qbILColor* colour, const double* opacity,
                             const int* foregroundPremultiplied, ULONG mask, const qbILBbox2l* roi);
    // GenerateAlphaMT has the same parameters and GenerateAlphaBody adds only `multiThreaded`, so
    // a new parameter has to go into all three declarations.
    HRESULT GenerateAlpha(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                          qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                          const qbILBbox2l* roi);
    HRESULT GenerateAlphaMT(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                            qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                            const qbILBbox2l* roi);
    HRESULT DeinterlaceFields(IACData* src, IACData* first, IACData* second, qbILDeinterlaceMode mode, long flag);
    // Expects the even field first, while the outputs of DeinterlaceFields are named only by
    // position; settle which is which before passing them on.
    HRESULT InterlaceFields(IACData* even, IACData* odd, IACData* dst, long flag);

    // The operation name the compositor receives for a blending mode; null for
    // the bypass and for values outside 0 to 34.
    static const char* CompositeOperationName(LONG mode);

private:
    CVEMTHelper() = default;
    virtual ~CVEMTHelper();
    HRESULT ReadyVEMTComponents();
    // No HRESULT comes back, so a failure can show only as an empty pointer. The returned ComPtr
    // holds its reference and drops it at the end of its scope.
    platform::ComPtr<IACData> WrapAtPositionOf(IUnknown* image, IACData* placed);
    HRESULT RunUnit(const _zmbUID& unitId, VEMT::IACContextInitialize* context, VEMT::IPU* unit, bool direct,
                    long flag);
    HRESULT GenerateAlphaBody(IACData* src, IACData* alphaInput, IACData* dst, long invertAlpha,
                              qbILGenerateAlphaMode combineMode, vemtColorModel colourModel, ULONG mask,
                              const qbILBbox2l* roi, bool multiThreaded);

    // Members are destroyed in reverse order of declaration, so the host's reference is dropped
    // after those on the executor and the service. Reordering these fields changes that.
    platform::ComPtr<IZMBUnknown> m_host;
    platform::ComPtr<VEMT::IVEMTHelper> m_service;
    platform::ComPtr<VEMT::IExecutor> m_executor;
    // Starts at 0, so the creator's reference has to be added before the instance is handed out.
    // Being atomic protects the count alone; a drop from 1 to 0 racing with GetVEMTHelper is why
    // creation and destruction share a lock.
    std::atomic<long> m_refs{0};
};

// Exported free functions over data attributes and context parameters.
int VEMTIsFilledAlpha(VEMT::IACData* data);
int VEMTIsPreMultAlpha(VEMT::IACData* data);
// Returns nothing, so a failed write is not reported; VEMTIsFilledAlpha reads the attribute back.
void VEMTSetFilledAlpha(VEMT::IACData* data, int value);
void VEMTSetPreMultAlpha(VEMT::IACData* data, int value);
HRESULT VEMTGetDescriptor(VEMT::IACData* data, VEMT::ACDataDescriptor& descriptor);
// Formats are identified here by a numeric code, in VEMTIsFormatSupported by a GUID; the two are
// not interchangeable.
VEMT::ACParameterType VEMTParamTypeFromFormat(ULONG formatCode);
// A ULONG argument is converted into a temporary long: 0xFFFFFFFF stays 4294967295 where long has
// 64 bits and becomes -1 where it has 32.
HRESULT VEMTSetChannelMask(VEMT::IACContextInitialize* context, const long& mask);
HRESULT VEMTSetFieldMask(VEMT::IACContextInitialize* context, const long& mask);
// Takes an extent, not a second corner: left 10 with width 100 covers columns 10 to 109.
HRESULT VEMTSetROI(VEMT::IACContextInitialize* context, long left, long top, long width, long height);
HRESULT VEMTSetMaskBox(VEMT::IACContextInitialize* context, long left, long top, long width, long height);
HRESULT VEMTSetDomain(VEMT::IACContextInitialize* context, const _zmbUID& kind, const ULONG& formatCode,
                      const _zmbUID& domain);
// The setters work on the context, so they must run before this call. The arguments are in the
// opposite order to the outputs of CreateVEMTPU, which gives the unit first.
HRESULT VEMTVerifyNExecute(VEMT::IACContextInitialize* context, VEMT::IPU* unit);
HRESULT VEMTSetInputColor(VEMT::IACContextInitialize* context, double red, double green, double blue, double alpha);
// Returns an int, not an HRESULT: SUCCEEDED would be true for 0 as well as for 1.
int VEMTIsFormatSupported(const GUID& pixelFormat, const _zmbUID& domain);
