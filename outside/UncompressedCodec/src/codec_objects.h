// The components of the uncompressed codec plug-in: data formats, the
// data-format enumerator with its catalogue, buffer descriptors and channels.
#pragma once

#include <zmb/codec.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>

namespace uncompressed_codec {

// Objects of this library still alive; it may unload at zero.
std::atomic<long>& LiveObjects();

// Reference counting and the framework unknown for one component interface.
template <typename Interface> class Counted : public Interface {
public:
    Counted() { ++LiveObjects(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() { --LiveObjects(); }

    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        std::uint32_t left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    // Answers the unknown and `iid` with the object, any other identifier with ZMB_E_NOINTERFACE.
    zmbResult answer(const _zmbUID& asked, const _zmbUID& iid, void** out)
    {
        if (!out)
            return ZMB_E_POINTER;
        *out = nullptr;
        if (!(asked == IID_IZMBUnknown || asked == iid))
            return ZMB_E_NOINTERFACE;
        *out = static_cast<Interface*>(this);
        AddRef();
        return ZMB_OK;
    }

private:
    std::atomic<std::uint32_t> m_refs{1};
};

// Typed attributes kept in a map, for every component that carries attributes.
template <typename Interface> class AttributeObject : public Counted<Interface> {
public:
    zmbResult SetUInt8(const _zmbUID& key, std::uint8_t value) override { return set(key, Kind::UInt8, value); }
    zmbResult GetUInt8(const _zmbUID& key, std::uint8_t* value) override { return get(key, Kind::UInt8, value); }
    zmbResult SetUInt32(const _zmbUID& key, std::uint32_t value) override { return set(key, Kind::UInt32, value); }
    zmbResult GetUInt32(const _zmbUID& key, std::uint32_t* value) override { return get(key, Kind::UInt32, value); }
    zmbResult SetComponentType(const _zmbUID& key, DF_ComponentType_t value) override
    {
        return set(key, Kind::ComponentType, value);
    }
    zmbResult GetComponentType(const _zmbUID& key, DF_ComponentType_t* value) override
    {
        return get(key, Kind::ComponentType, value);
    }
    zmbResult SetSignalStandard(const _zmbUID& key, DF_SignalStandard_t value) override
    {
        return set(key, Kind::SignalStandard, value);
    }
    zmbResult GetSignalStandard(const _zmbUID& key, DF_SignalStandard_t* value) override
    {
        return get(key, Kind::SignalStandard, value);
    }
    zmbResult SetChromaSubSampling(const _zmbUID& key, DF_ChromaSubSampling_t value) override
    {
        return set(key, Kind::ChromaSubSampling, value);
    }
    zmbResult GetChromaSubSampling(const _zmbUID& key, DF_ChromaSubSampling_t* value) override
    {
        return get(key, Kind::ChromaSubSampling, value);
    }
    zmbResult SetColorSpace(const _zmbUID& key, DF_ColorSpace_t value) override
    {
        return set(key, Kind::ColorSpace, value);
    }
    zmbResult GetColorSpace(const _zmbUID& key, DF_ColorSpace_t* value) override
    {
        return get(key, Kind::ColorSpace, value);
    }

    zmbResult SetBool(const _zmbUID& key, _zmbBool value) override { return set(key, Kind::Bool, value); }
    zmbResult GetBool(const _zmbUID& key, _zmbBool* value) override { return get(key, Kind::Bool, value); }

    zmbResult SetString(const _zmbUID& key, const char* value) override
    {
        if (!value)
            return ZMB_E_POINTER;
        std::lock_guard lock(m_lock);
        m_attributes[key] = Attribute{Kind::String, 0, value};
        return ZMB_OK;
    }
    zmbResult GetString(const _zmbUID& key, char* buffer, std::uint32_t size) override
    {
        if (!buffer || size == 0)
            return ZMB_E_POINTER;
        std::lock_guard lock(m_lock);
        auto it = m_attributes.find(key);
        if (it == m_attributes.end())
            return ZMB_E_UNKNOWNATTRIBUTE;
        if (it->second.kind != Kind::String)
            return ZMB_E_ATTRIBUTETYPE;
        const std::string& text = it->second.text;
        std::size_t n = std::min<std::size_t>(text.size(), size - 1);
        text.copy(buffer, n);
        buffer[n] = '\0';
        return ZMB_OK;
    }

    zmbResult CopyAttributesTo(IDataAttributes* target) override
    {
        if (!target)
            return ZMB_E_POINTER;
        std::map<_zmbUID, Attribute> copy;
        {
            std::lock_guard lock(m_lock);
            copy = m_attributes;
        }
        for (const auto& [key, a] : copy) {
            zmbResult r = ZMB_OK;
            switch (a.kind) {
            case Kind::UInt8: r = target->SetUInt8(key, static_cast<std::uint8_t>(a.value)); break;
            case Kind::UInt32: r = target->SetUInt32(key, a.value); break;
            case Kind::ComponentType:
                r = target->SetComponentType(key, static_cast<DF_ComponentType_t>(a.value));
                break;
            case Kind::SignalStandard:
                r = target->SetSignalStandard(key, static_cast<DF_SignalStandard_t>(a.value));
                break;
            case Kind::ChromaSubSampling:
                r = target->SetChromaSubSampling(key, static_cast<DF_ChromaSubSampling_t>(a.value));
                break;
            case Kind::ColorSpace: r = target->SetColorSpace(key, static_cast<DF_ColorSpace_t>(a.value)); break;
            case Kind::Bool: r = target->SetBool(key, static_cast<_zmbBool>(a.value)); break;
            case Kind::String: r = target->SetString(key, a.text.c_str()); break;
            }
            if (ZMBFailed(r))
                return r;
        }
        return ZMB_OK;
    }

protected:
    void clearAttributes()
    {
        std::lock_guard lock(m_lock);
        m_attributes.clear();
    }

private:
    enum class Kind { UInt8, UInt32, ComponentType, SignalStandard, ChromaSubSampling, ColorSpace, Bool, String };
    struct Attribute {
        Kind kind;
        std::uint32_t value;
        std::string text; // Kind::String only
    };

    template <typename T> zmbResult set(const _zmbUID& key, Kind kind, T value)
    {
        std::lock_guard lock(m_lock);
        m_attributes[key] = Attribute{kind, static_cast<std::uint32_t>(value), {}};
        return ZMB_OK;
    }
    template <typename T> zmbResult get(const _zmbUID& key, Kind kind, T* value)
    {
        if (!value)
            return ZMB_E_POINTER;
        std::lock_guard lock(m_lock);
        auto it = m_attributes.find(key);
        if (it == m_attributes.end())
            return ZMB_E_UNKNOWNATTRIBUTE;
        if (it->second.kind != kind)
            return ZMB_E_ATTRIBUTETYPE;
        *value = static_cast<T>(it->second.value);
        return ZMB_OK;
    }

    std::mutex m_lock;
    std::map<_zmbUID, Attribute> m_attributes;
};

// New components, each with one reference; null when out of memory.
IDataFormat* NewDataFormat();
IDataFormatEnumerator* NewEnumerator();
IBufferDescriptor* NewBufferDescriptor();
ICodecChannel* NewCodecChannel();

// The compression identifier this codec serves.
constexpr std::uint32_t kUncompressedVcID = 1;
// The layout kind (DF_ATTR_LAYOUTKIND) of a compressed format whose pictures are stored as two separate fields.
constexpr std::uint32_t kLayoutSeparateFields = 8;

// An uncompressed layout a codec turns its compressed format into.
struct Layout {
    DF_ComponentType_t component;
    DF_ColorSpace_t colorSpace;
    DF_ChromaSubSampling_t chroma;
};

// A codec of one compressed format, made when a channel's formats are set;
// it codes one frame per call.
class Coder {
public:
    virtual ~Coder() = default;
    // Codes `inputSize` bytes of `input` into at most `capacity` bytes of
    // `output`; the bytes written go to *written. A failure leaves the
    // channel's error code in *error.
    virtual zmbResult Code(const std::uint8_t* input, std::uint32_t inputSize, std::uint8_t* output,
                           std::uint32_t capacity, std::uint32_t threads, std::uint32_t* written,
                           std::uint32_t* error) = 0;
    // Most threads the codec can use.
    virtual std::uint32_t MaxThreads() const { return 1; }
};

// What a plug-in library adds to the uncompressed codec: coders of further
// compressed formats and the layouts they decode into. Each library defines both.
std::unique_ptr<Coder> MakeFurtherCoder(IDataFormat* compressed, IDataFormat* uncompressed, bool encoding,
                                        zmbResult* result);
std::span<const Layout> FurtherLayouts(std::uint32_t vcid);

// The alpha-only run-length formats, coded by every library of the kit: a
// coder of one single-channel plane (8 or 16-bit samples, by identifier) and
// the layouts it decodes into. Null for another identifier or raster.
bool IsAlphaRunLength(std::uint32_t vcid);
std::unique_ptr<Coder> MakeAlphaRunLengthCoder(IDataFormat* compressed, IDataFormat* uncompressed, bool encoding,
                                               zmbResult* result);
std::span<const Layout> AlphaRunLengthLayouts(std::uint32_t vcid);

// Error codes of the channels.
constexpr std::uint32_t kNoError = 0;
constexpr std::uint32_t kFormatsNotSet = 1;
constexpr std::uint32_t kOutputTooSmall = 2;
constexpr std::uint32_t kNoBuffer = 3;
constexpr std::uint32_t kBadInput = 4;
constexpr std::uint32_t kCodecFailed = 5;
// A coded alpha plane that would not be smaller than the room it was given:
// the channel answers kOutputFull and the host stores the plane as it is.
constexpr std::uint32_t kDoesNotShrink = 13;
constexpr zmbResult kOutputFull = 38;

} // namespace uncompressed_codec
