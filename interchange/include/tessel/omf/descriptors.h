// The media descriptors of OMF file mobs: the essence and file descriptor
// bases and the sound descriptor, which reads the format of the WAVE or AIFF
// file the container opened.
#pragma once

#include "tessel/omf/object.h"

namespace KO {

class FileMob;

class EssenceDescriptor : public virtual HJ::EssenceDescriptorIF, public virtual Object {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

protected:
    EssenceDescriptor() = default;
    ~EssenceDescriptor() override = default;
};

// Other names of the descriptor operations map to these:
//   SetAAFContainerFormat -> SetContainerFormatAAFKLV
//   GetTopField, SetTopField -> GetFieldDominance, SetFieldDominance
//   GetImageAspectRatio, SetImageAspectRatio -> GetAspectRatio, SetAspectRatio
//   GetImageAlignmentFactor, SetImageAlignmentFactor -> GetAlignmentFactor, SetAlignmentFactor
//   GetVideoLineMapSize -> GetVideoLineMapCount      GetColorSiting, SetColorSiting -> GetColourSiting, SetColourSiting
class FileDescriptor : public virtual HJ::FileDescriptorIF, public virtual EssenceDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;

    // Binds the descriptor (a COMFObject) to its file mob and container; E_POINTER without a file mob.
    virtual HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container);

    HRESULT GetLength(LONGLONG* out) override;
    HRESULT SetLength(LONGLONG length) override;
    HRESULT GetSampleRate(HJ::Rational* out) override;
    HRESULT SetSampleRate(HJ::Rational rate);
    HRESULT SetContainerFormatAAFKLV() override { return S_OK; }

protected:
    FileDescriptor() = default;
    ~FileDescriptor() override;

    // Puts one video-format item on the open media: E_POINTER without open media.
    HRESULT PutVideoItem(omfInt32 opcode, omfInt64 value);

    omfMobObj_t m_fileMob = nullptr;
    omfMediaHdl_t m_media = nullptr;
    std::uint64_t m_length = 0;
    HJ::Rational m_sampleRate{1, 1};
};

class WaveDescriptor : public virtual HJ::WaveDescriptorIF, public virtual FileDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Opens the file mob's sound media and reads the format and length from
    // the header of the container's own file.
    HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container) override;

    HRESULT GetWaveFormat(HJ::WaveFormatRecord* out) override;
    HRESULT GetBitsPerSample(LONG* out);
    HRESULT SetBitsPerSample(LONG bits);
    HRESULT GetFormatTag(LONG* out);
    HRESULT SetFormatTag(LONG tag);

protected:
    WaveDescriptor() = default;
    ~WaveDescriptor() override = default;

private:
    HJ::WaveFormatRecord m_format;
};

class DigitalImageDescriptor : public virtual HJ::DigitalImageDescriptorIF, public virtual FileDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container) override;

    HRESULT SetAlignmentFactor(LONG factor) override;
    HRESULT SetImageSize(LONG size) override;
    HRESULT SetAspectRatio(HJ::Rational ratio) override;
    HRESULT SetStoredView(LONG width, LONG height) override;
    HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height) override;
    HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height) override;
    // The top-field code: held by the descriptor, never written to the file.
    HRESULT SetFieldDominance(LONG dominance) override;
    HRESULT SetFramePadding(LONG padding) override;
    HRESULT GetFramePadding(LONG* out) override;
    HRESULT SetCompressionID(ULONG id) override;
    HRESULT ComputeWriterValues(LONG containerKind, ULONG compression, BOOL ntsc, LONG out[4]) override;
    HRESULT SetWriterValues(const LONG values[4]) override;
    HRESULT SetFrameLayout(LONG layout) override;
    // `count` entries of 32 bits.
    HRESULT SetVideoLineMap(ULONG count, const LONG* values) override;

    HRESULT GetAlignmentFactor(LONG* out) override;
    // E_NOTIMPL when the descriptor stores no ratio.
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

    // 151 reads as 170.
    HRESULT GetResolutionID(LONG* out);
    HRESULT SetResolutionID(LONG id);
    HRESULT GetTopField(LONG* out) { return GetFieldDominance(out); }
    HRESULT SetTopField(LONG code) { return SetFieldDominance(code); }
    // The compression's identifier by the stored four-character code: E_FAIL for
    // "AJPG", E_NOTIMPL for an unknown or absent code.
    HRESULT GetCompression(GUID* out);
    HRESULT SetCompression(const GUID& id);
    HRESULT GetFrameSampleSize(LONG* out);
    HRESULT GetFirstFrameOffset(LONG* out);
    HRESULT GetImageStartOffset(LONG* out);
    HRESULT GetCompressionForResolution(LONG kind, LONG resolution, LONG flag, GUID* out);

protected:
    DigitalImageDescriptor() = default;
    ~DigitalImageDescriptor() override = default;

    HRESULT ReadInt32(omfProperty_t property, LONG* out);
    HRESULT WriteInt32(omfProperty_t property, LONG value);

    LONG m_topField = 0;
};

class CDCIDescriptor : public virtual HJ::CDCIDescriptorIF, public virtual DigitalImageDescriptor {
public:
    static HRESULT CreateInstance(const GUID& iid, void** out);
    HRESULT QueryInterface(const GUID& iid, void** out) override;
    // Reads the length, sample rate and frame geometry and derives the top-field code.
    HRESULT InitializeForFileMob(IUnknown* descriptor, HJ::MobIF* fileMob, HJ::ContainerIF* container) override;

    // The setters put video-format items on open media (E_POINTER without).
    HRESULT SetLayoutCode(LONG code) override;
    HRESULT SetComponentWidth(LONG width) override;
    HRESULT SetVerticalSubsampling(LONG value) override;
    HRESULT SetHorizontalSubsampling(LONG value) override;
    HRESULT SetAlphaSampleWidth(LONG value) override;
    HRESULT SetFurtherValues(LONG first, LONG second) override;
    HRESULT SetColourSiting(LONG siting) override;
    HRESULT SetCodingValues(LONG first, LONG second) override;
    HRESULT SetResetValues(LONG first, LONG second) override;
    HRESULT SetBlackReferenceLevel(LONG level);
    HRESULT SetWhiteReferenceLevel(LONG level);
    HRESULT SetColorRange(LONG range);
    HRESULT SetPaddingBits(LONG bits);

    HRESULT GetLayoutCode(LONG* out) override;
    // E_FAIL when the descriptor stores none.
    HRESULT GetComponentWidth(LONG* out) override;
    // 1 when the descriptor stores none.
    HRESULT GetVerticalSubsampling(LONG* out) override;
    // E_FAIL when the descriptor stores none.
    HRESULT GetHorizontalSubsampling(LONG* out) override;
    HRESULT GetAlphaSampleWidth(LONG* out) override;
    HRESULT GetFurtherValues(LONG* first, LONG* second) override;
    // 0 and S_FALSE when the descriptor stores none.
    HRESULT GetColourSiting(LONG* out) override;
    HRESULT GetCodingValues(LONG* first, LONG* second) override;
    // Defaults when absent: black 0, white 255, range 255, padding 0.
    HRESULT GetBlackReferenceLevel(LONG* out);
    HRESULT GetWhiteReferenceLevel(LONG* out);
    HRESULT GetColorRange(LONG* out);
    HRESULT GetPaddingBits(LONG* out);
    HRESULT GetColorModel(LONG* out);
    HRESULT GetIndexTableOffset(LONGLONG* out);

protected:
    CDCIDescriptor() = default;
    ~CDCIDescriptor() override = default;

private:
    LONG UnsignedOr(omfProperty_t property, LONG fallback);
};

// The wrapper of a file mob's media descriptor by its class: "CDCI" (and its
// subclasses) a picture descriptor, "WAVD" and "AIFD" a sound descriptor;
// E_NOTIMPL for any other class.
HRESULT MakeDescriptorWrapper(FileMob* owner, omfObject_t descriptor, HJ::FileDescriptorIF** out);

} // namespace KO
