// Essence descriptors: file, picture, sound and cache descriptors.
#pragma once

#include "tessel/interface_base.h"

namespace HJ {

class EssenceDescriptorIF : public virtual ObjectIF {
protected:
    ~EssenceDescriptorIF() = default;
};

class FileDescriptorIF : public virtual EssenceDescriptorIF {
public:
    virtual HRESULT GetSampleRate(Rational*) { return E_NOTIMPL; }
    virtual HRESULT SetLength(LONGLONG length) = 0;
    // The container format becomes the AAF-KLV container of the file's dictionary.
    virtual HRESULT SetContainerFormatAAFKLV() = 0;

    virtual HRESULT GetLength(LONGLONG* out) = 0;

protected:
    ~FileDescriptorIF() = default;
};

class FileSourceDescriptorIF : public virtual EssenceDescriptorIF {
public:
    // `owner`, when given, must be a file mob.
    virtual HRESULT Initialize(IUnknown* aafDescriptor, UnknownIF* owner, ContainerIF* container) = 0;
    // Getters of absent properties write the default (4/3 for the pixel ratio, else 0) and answer 1.
    virtual HRESULT GetPremultAlpha(ULONG* out) = 0;
    virtual HRESULT SetPremultAlpha(ULONG value) = 0;
    virtual HRESULT GetPixelRatio(Rational* out) = 0;
    virtual HRESULT SetPixelRatio(Rational value) = 0;
    virtual HRESULT GetTopField(LONG* out) = 0;
    virtual HRESULT SetTopField(LONG value) = 0;
    virtual HRESULT GetGraphicLevels(ULONG* out) = 0;
    virtual HRESULT SetGraphicLevels(ULONG value) = 0;

protected:
    ~FileSourceDescriptorIF() = default;
};

// The three settings of a cache source, unsigned 32-bit values. "Export" has its getter first.
class CacheDescriptorIF : public virtual FileSourceDescriptorIF {
public:
    // `owner`, when given, must be a file source mob.
    virtual HRESULT InitializeForMob(IUnknown* aafDescriptor, UnknownIF* owner, ContainerIF* container) = 0;
    virtual HRESULT SetProcessingResolution(ULONG value) = 0;
    virtual HRESULT GetProcessingResolution(ULONG* out) = 0;
    virtual HRESULT SetPrecisionMatchMode(ULONG value) = 0;
    virtual HRESULT GetPrecisionMatchMode(ULONG* out) = 0;
    virtual HRESULT GetExport(ULONG* out) = 0;
    virtual HRESULT SetExport(ULONG value) = 0;

protected:
    ~CacheDescriptorIF() = default;
};

class DIDescriptorIF : public virtual EssenceDescriptorIF {
public:
    // The owning mob is not used.
    virtual HRESULT InitializeForMob(IUnknown* aafDescriptor, MobIF* owner, ContainerIF* container) = 0;

protected:
    ~DIDescriptorIF() = default;
};

class DigitalImageDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT SetAlignmentFactor(LONG factor) = 0;
    virtual HRESULT SetImageSize(LONG size) = 0;
    virtual HRESULT SetAspectRatio(Rational ratio) = 0;
    virtual HRESULT SetStoredView(LONG width, LONG height) = 0;
    virtual HRESULT SetSampledView(LONG x, LONG y, LONG width, LONG height) = 0;
    virtual HRESULT SetDisplayView(LONG x, LONG y, LONG width, LONG height) = 0;
    virtual HRESULT SetFieldDominance(LONG dominance) = 0;
    virtual HRESULT SetFramePadding(LONG padding) = 0;
    virtual HRESULT GetFramePadding(LONG* out) = 0;
    virtual HRESULT SetCompressionID(ULONG id) = 0;
    // The four values the descriptor derives for writing from the container
    // kind, the compression and whether the picture is NTSC.
    virtual HRESULT ComputeWriterValues(LONG containerKind, ULONG compression, BOOL ntsc, LONG out[4]) = 0;
    virtual HRESULT SetWriterValues(const LONG values[4]) = 0;
    virtual HRESULT SetFrameLayout(LONG layout) = 0;
    virtual HRESULT SetVideoLineMap(ULONG count, const LONG* values) = 0;

    // Reading; an optional property the descriptor lacks gives a failure.
    virtual HRESULT GetAlignmentFactor(LONG* out) = 0;
    virtual HRESULT GetAspectRatio(Rational* out) = 0;
    virtual HRESULT GetStoredView(LONG* width, LONG* height) = 0;
    virtual HRESULT GetSampledView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT GetDisplayView(LONG* x, LONG* y, LONG* width, LONG* height) = 0;
    virtual HRESULT GetCompressionID(ULONG* out) = 0;
    virtual HRESULT GetImageSize(LONG* out) = 0;
    virtual HRESULT GetFrameLayout(LONG* out) = 0;
    virtual HRESULT GetVideoLineMapCount(ULONG* out) = 0;
    virtual HRESULT GetVideoLineMap(ULONG count, LONG* values) = 0;
    virtual HRESULT GetFieldDominance(LONG* out) = 0;

protected:
    ~DigitalImageDescriptorIF() = default;
};

class CDCIDescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    virtual HRESULT SetLayoutCode(LONG code) = 0;
    // 16 and 32 bits are written as the codes 253 and 254.
    virtual HRESULT SetComponentWidth(LONG width) = 0;
    virtual HRESULT SetVerticalSubsampling(LONG value) = 0;
    virtual HRESULT SetHorizontalSubsampling(LONG value) = 0;
    virtual HRESULT SetAlphaSampleWidth(LONG value) = 0;
    virtual HRESULT SetFurtherValues(LONG first, LONG second) = 0;
    virtual HRESULT SetColourSiting(LONG siting) = 0;
    virtual HRESULT SetCodingValues(LONG first, LONG second) = 0;
    virtual HRESULT SetResetValues(LONG first, LONG second) = 0;

    virtual HRESULT GetLayoutCode(LONG* out) = 0;
    // As stored: 253 and 254 stand for 16 and 32 bits.
    virtual HRESULT GetComponentWidth(LONG* out) = 0;
    virtual HRESULT GetVerticalSubsampling(LONG* out) = 0;
    virtual HRESULT GetHorizontalSubsampling(LONG* out) = 0;
    virtual HRESULT GetAlphaSampleWidth(LONG* out) = 0;
    virtual HRESULT GetFurtherValues(LONG* first, LONG* second) = 0;
    virtual HRESULT GetColourSiting(LONG* out) = 0;
    virtual HRESULT GetCodingValues(LONG* first, LONG* second) = 0;

protected:
    ~CDCIDescriptorIF() = default;
};

class VornYUVDescriptorIF : public virtual CDCIDescriptorIF {
protected:
    ~VornYUVDescriptorIF() = default;
};

class RGBADescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    // (code, depth) pairs with the codes 'R', 'G', 'B', 'A', 'F', closed by (0, 0).
    virtual HRESULT SetPixelLayout(const std::vector<std::pair<char, LONG>>& layout) = 0;
    virtual HRESULT SetReferenceLevels(const LONG levels[4]) = 0;
    virtual HRESULT SetLastMember(LONG value) = 0;

    virtual HRESULT GetPixelLayout(std::vector<std::pair<char, LONG>>* out) = 0;
    virtual HRESULT GetReferenceLevels(LONG out[4]) = 0;
    virtual HRESULT GetLastMember(LONG* out) = 0;

protected:
    ~RGBADescriptorIF() = default;
};

class S214RGBADescriptorIF : public virtual RGBADescriptorIF {
protected:
    ~S214RGBADescriptorIF() = default;
};

// The run-length descriptor's one value is where the frame index of its
// essence lies (the mob chain reads it as the "run-length value").
class VornRLEDescriptorIF : public virtual DigitalImageDescriptorIF {
public:
    virtual HRESULT GetFrameIndexOffset(LONGLONG* out) = 0;
    virtual HRESULT SetFrameIndexOffset(LONGLONG) { return E_NOTIMPL; }

protected:
    ~VornRLEDescriptorIF() = default;
};

class MDFLDescriptorIF : public virtual FileDescriptorIF {
protected:
    ~MDFLDescriptorIF() = default;
};

class SoundDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT GetCodingID(GUID* out) = 0;
    virtual HRESULT GetChannelCount(LONG* out) = 0;
    virtual HRESULT GetSamplingRate(Rational* out) = 0;
    virtual HRESULT GetChannelLayoutCode(LONG* out) = 0;
    virtual HRESULT GetLevels(BYTE* first, BYTE* second) = 0;
    virtual HRESULT GetQuantizationBits(LONG* out) = 0;
    virtual HRESULT GetAverageBitRate(LONG* out) = 0;

protected:
    ~SoundDescriptorIF() = default;
};

class WaveDescriptorIF : public virtual FileDescriptorIF {
public:
    virtual HRESULT GetWaveFormat(WaveFormatRecord* out) = 0;

protected:
    ~WaveDescriptorIF() = default;
};

class PCMDescriptorIF : public virtual SoundDescriptorIF {
public:
    virtual HRESULT SetSamplingRate(Rational rate) = 0;
    virtual HRESULT SetQuantizationBits(LONG bits) = 0;
    virtual HRESULT SetChannelCount(LONG count) = 0;
    virtual HRESULT SetAverageBytesPerSecond(LONG value) = 0;
    virtual HRESULT SetBlockAlign(LONG value) = 0;
    virtual HRESULT SetChannelLayoutCode(LONG code) = 0;
    virtual HRESULT SetPCMByte(BYTE value) = 0;
    virtual HRESULT SetCodingID(const GUID& id) = 0;
    virtual HRESULT SetLevels(BYTE first, BYTE second) = 0;

    virtual HRESULT GetAverageBytesPerSecond(LONG* out) = 0;
    virtual HRESULT GetBlockAlign(LONG* out) = 0;
    virtual HRESULT GetPCMByte(BYTE* out) = 0;

protected:
    ~PCMDescriptorIF() = default;
};

class MPEG2SoundDescriptorIF : public virtual SoundDescriptorIF {
public:
    // Values of coded sound; a value the file does not carry reads as 0 with S_FALSE.
    virtual HRESULT SetBitRate(LONG value) = 0;
    virtual HRESULT GetBitRate(LONG* out) = 0;
    virtual HRESULT SetFrameSize(LONG value) = 0;
    virtual HRESULT GetFrameSize(LONG* out) = 0;
    virtual HRESULT SetSamplesPerFrame(LONG value) = 0;
    virtual HRESULT GetSamplesPerFrame(LONG* out) = 0;
    virtual HRESULT SetDataOffset(LONG value) = 0;
    virtual HRESULT GetDataOffset(LONG* out) = 0;

protected:
    ~MPEG2SoundDescriptorIF() = default;
};

} // namespace HJ
