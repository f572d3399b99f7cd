// The picture descriptors of the AAF layer: the digital image descriptor that
// every picture shares, the colour-difference (CDCI) and RGBA descriptors with
// their resolution-ID derivations, and the vendor YUV and S214 RGBA classes.
#pragma once

#include "tessel/aaf/file_descriptor.h"
#include "tessel/aaf/resolution_ids.h"

#include <aafsdk/aaf_ids.h>

#include <vector>

namespace KA {

// Vendor picture properties of the digital image descriptor class.
inline constexpr aafUID_t kResolutionIDProperty = {
    0xCE2ACA4D, 0x51AB, 0x11D3, {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kFirstFrameOffsetProperty = {
    0xCE2ACA4E, 0x51AB, 0x11D3, {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kImageSizeProperty = {
    0xCE2ACA4F, 0x51AB, 0x11D3, {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kFrameSampleSizeProperty = {
    0xCE2ACA50, 0x51AB, 0x11D3, {0xA0, 0x24, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kTopFieldProperty = {
    0x3E04CD0C, 0x5A23, 0x4062, {0xB6, 0x45, 0xC5, 0x96, 0x0F, 0x55, 0x12, 0x7F}};
inline constexpr aafUID_t kFieldStartOffsetProperty = {
    0x04180102, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
inline constexpr aafUID_t kFieldEndOffsetProperty = {
    0x04180103, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
inline constexpr aafUID_t kFieldDominanceProperty = {
    0x04010301, 0x0600, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
inline constexpr aafUID_t kColorModelProperty = {
    0x64607C19, 0x1BEC, 0x4F9D, {0xB1, 0xB3, 0x63, 0xAF, 0x58, 0xCE, 0xBA, 0xEB}};
inline constexpr aafUID_t kIndexTableProperty = {
    0x9D15FCA3, 0x54C5, 0x11D3, {0xA0, 0x29, 0x00, 0x60, 0x94, 0xEB, 0x75, 0xCB}};
inline constexpr aafUID_t kLUTProperty = {0xD4B28306, 0x0917, 0x4F8C, {0x94, 0x43, 0x20, 0x47, 0x8A, 0xF9, 0x4B, 0x71}};
inline constexpr aafUID_t kCodingEquationsProperty = {
    0x04010201, 0x0103, 0x0100, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x02}};
inline constexpr aafUID_t kCodingEquationsType = {
    0x02020106, 0x0000, 0x0000, {0x06, 0x0E, 0x2B, 0x34, 0x01, 0x04, 0x01, 0x01}};
inline constexpr const aafUID_t& kCodingEquationsITU709 = kAAFCodingEquations_ITU709;

// Vendor picture classes.
inline constexpr aafUID_t kS214RGBADescriptorClass = {
    0x94B560D3, 0xE9EC, 0x4903, {0xAF, 0x42, 0x76, 0xA0, 0x22, 0xA2, 0xCF, 0xCF}};
inline constexpr aafUID_t kVornYUVDescriptorClass = {
    0x98C8BF62, 0x4636, 0x4EFD, {0x92, 0xF3, 0x93, 0x61, 0x09, 0x30, 0x6F, 0x96}};

// The SMPTE label form of an AUID, as the resolution rules look labels up.
Label LabelOfAUID(const aafUID_t& auid);

// Colour-model codes of the CDCI descriptor.
inline constexpr LONG kColorModelITU601 = 1024;
inline constexpr LONG kColorModelITU709 = 2048;

class DigitalImageDescriptor : public virtual HJ::DigitalImageDescriptorIF, public virtual FileDescriptor {
public:
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Needs an IAAFDigitalImageDescriptor, then the file descriptor's chain.
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;

    // The descriptor's own operations.
    virtual HRESULT GetResolutionID(LONG* out);
    // Where the essence's index lies, as the container knows it (no stored property is read).
    HRESULT GetIndexByteSpan(LONGLONG* out);
    HRESULT SetResolutionID(LONG id);
    HRESULT GetTopField(LONG* out);
    HRESULT SetTopField(LONG value);
    // The uncompressed coding AUID is not written: S_FALSE.
    HRESULT SetCompression(const aafUID_t& compression);
    // A descriptor without compression is uncompressed: that AUID and S_FALSE.
    HRESULT GetCompression(aafUID_t* out);
    HRESULT SetFrameSampleSize(LONG size);
    HRESULT GetFrameSampleSize(LONG* out);
    HRESULT SetImageSize64(LONGLONG size);
    // S_FALSE with 0 when the file records no image size.
    HRESULT GetImageSize64(LONGLONG* out);
    HRESULT GetFieldStartOffset(LONG* out);
    HRESULT SetFieldStartOffset(LONG value);
    HRESULT GetFirstFrameOffset(LONG* out);
    // Bytes ahead of each frame's picture (the start offset).
    HRESULT GetFrameLead(LONG* out);
    HRESULT SetImageAspectRatio(const HJ::Rational& ratio);
    HRESULT GetImageAspectRatio(HJ::Rational* out);
    HRESULT SetAlphaTransparency(LONG value);
    HRESULT GetAlphaTransparency(LONG* out);
    HRESULT SetImageAlignmentFactor(LONG factor);
    HRESULT GetImageAlignmentFactor(LONG* out);

    // The interchange interface.
    HRESULT SetAlignmentFactor(LONG factor) override;
    HRESULT SetImageSize(LONG size) override;
    HRESULT SetAspectRatio(HJ::Rational ratio) override;
    HRESULT SetStoredView(LONG width, LONG height) override;
    HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height) override;
    HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height) override;
    HRESULT SetFieldDominance(LONG dominance) override;
    HRESULT SetFramePadding(LONG padding) override;
    HRESULT GetFramePadding(LONG* out) override;
    HRESULT SetCompressionID(ULONG id) override;
    HRESULT ComputeWriterValues(LONG containerKind, ULONG compression, BOOL ntsc, LONG out[4]) override;
    HRESULT SetWriterValues(const LONG values[4]) override;
    HRESULT SetFrameLayout(LONG layout) override;
    HRESULT SetVideoLineMap(ULONG count, const LONG* values) override;
    HRESULT GetAlignmentFactor(LONG* out) override;
    HRESULT GetAspectRatio(HJ::Rational* out) override;
    HRESULT GetStoredView(LONG* width, LONG* height) override;
    HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) override;
    HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) override;
    HRESULT GetCompressionID(ULONG* out) override;
    HRESULT GetImageSize(LONG* out) override;
    HRESULT GetFrameLayout(LONG* out) override;
    HRESULT GetVideoLineMapCount(ULONG* out) override;
    HRESULT GetVideoLineMap(ULONG count, LONG* values) override;
    HRESULT GetFieldDominance(LONG* out) override;

protected:
    DigitalImageDescriptor() = default;
    ~DigitalImageDescriptor() override = default;

    // The display view (`display`) or the sampled view, with their fallbacks and
    // the full-raster correction; S_FALSE when a fallback supplied it.
    HRESULT ReadView(bool display, LONG* x, LONG* y, LONG* width, LONG* height);
    // A 32-bit picture property, or `fallback` with S_FALSE when it cannot be read.
    HRESULT ReadUInt32OrDefault(const aafUID_t& id, LONG fallback, LONG* out);
    // What the resolution rules need that every picture has.
    HRESULT ReadPictureFacts(PictureFacts* facts);
    // True when the file was written by one of the editing products.
    bool WrittenByEditingProduct();

    platform::ComPtr<IAAFDigitalImageDescriptor> m_image;
};

class CDCIDescriptor : public virtual HJ::CDCIDescriptorIF, public virtual DigitalImageDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;
    // The recorded identifier, else the one the picture's geometry, depth,
    // layout, rate and compression give.
    HRESULT GetResolutionID(LONG* out) override;

    HRESULT GetColorSiting(LONG* out);
    HRESULT SetBlackReferenceLevel(ULONG level);
    HRESULT GetBlackReferenceLevel(ULONG* out);
    HRESULT SetWhiteReferenceLevel(ULONG level);
    HRESULT GetWhiteReferenceLevel(ULONG* out);
    HRESULT SetColorRange(ULONG range);
    HRESULT GetColorRange(ULONG* out);
    HRESULT SetPaddingBits(std::int16_t bits);
    HRESULT GetPaddingBits(std::int16_t* out);
    // 1024 and 2048 are the AAF coding equations; any other code is the vendor colour model.
    HRESULT SetColorModel(LONG code);
    HRESULT GetColorModel(LONG* out);
    // Where the essence's index table lies, as the container knows it; the stored property is not read.
    HRESULT GetIndexTableOffset(LONGLONG* out);
    HRESULT SetIndexTableOffset(LONGLONG offset);

    // The interchange interface.
    HRESULT SetLayoutCode(LONG code) override;
    HRESULT SetComponentWidth(LONG width) override;
    HRESULT SetVerticalSubsampling(LONG value) override;
    HRESULT SetHorizontalSubsampling(LONG value) override;
    HRESULT SetAlphaSampleWidth(LONG value) override;
    HRESULT SetFurtherValues(LONG first, LONG second) override;
    HRESULT SetColourSiting(LONG siting) override;
    HRESULT SetCodingValues(LONG first, LONG second) override;
    HRESULT SetResetValues(LONG first, LONG second) override;
    HRESULT GetLayoutCode(LONG* out) override;
    HRESULT GetComponentWidth(LONG* out) override;
    HRESULT GetVerticalSubsampling(LONG* out) override;
    HRESULT GetHorizontalSubsampling(LONG* out) override;
    HRESULT GetAlphaSampleWidth(LONG* out) override;
    HRESULT GetFurtherValues(LONG* first, LONG* second) override;
    HRESULT GetColourSiting(LONG* out) override;
    HRESULT GetCodingValues(LONG* first, LONG* second) override;

protected:
    CDCIDescriptor() = default;
    ~CDCIDescriptor() override = default;

    // A recorded level, else the default of the component width (S_FALSE).
    HRESULT ReadLevel(HRESULT (IAAFCDCIDescriptor::*read)(aafUInt32*), bool white, ULONG* out);

    platform::ComPtr<IAAFCDCIDescriptor> m_cdci;
};

// Run-length pictures of the vendor class "Vorn RLE Descriptor".
class VornRLEDescriptor : public virtual HJ::VornRLEDescriptorIF, public virtual DigitalImageDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Where the essence's frame index lies, as the container knows it; the stored property is not read.
    HRESULT GetFrameIndexOffset(LONGLONG* out) override;
    // Stores the low 32 bits.
    HRESULT SetFrameIndexOffset(LONGLONG offset) override;

protected:
    VornRLEDescriptor() = default;
    ~VornRLEDescriptor() override = default;
};

class VornYUVDescriptor : public virtual HJ::VornYUVDescriptorIF, public virtual CDCIDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    VornYUVDescriptor() = default;
    ~VornYUVDescriptor() override = default;
};

class RGBADescriptor : public virtual HJ::RGBADescriptorIF, public virtual DigitalImageDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeDescriptor(IUnknown* aafObject, HJ::MobIF* owner, HJ::ContainerIF* container) override;
    HRESULT GetResolutionID(LONG* out) override;

    HRESULT CountPixelLayoutElements(ULONG* out);
    // The nil AUID leaves "LUT" absent; reading an absent LUT gives the nil AUID and S_OK.
    HRESULT GetLUT(aafUID_t* out);
    HRESULT SetLUT(const aafUID_t& lut);
    HRESULT GetScanningDirection(LONG* out);
    HRESULT SetScanningDirection(LONG value);

    // The interchange interface.
    HRESULT SetPixelLayout(const std::vector<std::pair<char, LONG>>& layout) override;
    HRESULT SetReferenceLevels(const LONG levels[4]) override;
    HRESULT SetLastMember(LONG value) override;
    HRESULT GetPixelLayout(std::vector<std::pair<char, LONG>>* out) override;
    HRESULT GetReferenceLevels(LONG out[4]) override;
    HRESULT GetLastMember(LONG* out) override;

protected:
    RGBADescriptor() = default;
    ~RGBADescriptor() override = default;

    platform::ComPtr<IAAFRGBADescriptor2> m_rgba;
};

class S214RGBADescriptor : public virtual HJ::S214RGBADescriptorIF, public virtual RGBADescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    S214RGBADescriptor() = default;
    ~S214RGBADescriptor() override = default;
};

// The vendor picture classes in a file's dictionary; S_OK when already there.
HRESULT RegisterS214RGBADescriptorClass(IAAFDictionary* dictionary);
HRESULT RegisterVornYUVDescriptorClass(IAAFDictionary* dictionary);
// "Vorn RLE Descriptor", a digital image descriptor with "OffsetToFrameIndexes".
HRESULT RegisterVornRLEDescriptorClass(IAAFDictionary* dictionary);
// True when the object's class knows "OffsetToFrameIndexes".
bool IsVornRLEDescriptor(IUnknown* object);

} // namespace KA
