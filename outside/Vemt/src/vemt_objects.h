// The objects of the image-processing library: data objects, contexts,
// processing units, the executor and the service object.
#pragma once

#include <vemt/vemt.h>

#include <oskel/oskel.h>
#include <oskelgpu/oskelgpu.h>
#include <platform/com.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vemt_lib {

using platform::ComPtr;

std::atomic<long>& LiveObjects();

// Reference counting and the module's live-object count for every object.
class Counted {
public:
    Counted() { ++LiveObjects(); }
    Counted(const Counted&) = delete;
    Counted& operator=(const Counted&) = delete;
    virtual ~Counted() { --LiveObjects(); }

protected:
    std::uint32_t DoAddRef() { return static_cast<std::uint32_t>(++m_refs); }
    std::uint32_t DoRelease()
    {
        long left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<std::uint32_t>(left);
    }
    template <class Face> zmbResult Give(Face* face, void** out)
    {
        face->AddRef();
        *out = face;
        return ZMB_OK;
    }

private:
    std::atomic<long> m_refs{1};
};

std::uint32_t ParameterSize(VEMT::ACParameterType type);
// Entry type of a LUT table of the format code (the table of the front's
// VEMTParamTypeFromFormat), AC_PARAM_NONE for another code.
VEMT::ACParameterType EntryTypeOfFormat(std::int32_t format);

// A named value of a fixed type, stored in its bytes.
struct NamedValue {
    VEMT::ACParameterType type = VEMT::AC_PARAM_NONE;
    std::vector<std::uint8_t> bytes;
};

class DataObject final : public VEMT::IACData,
                         public VEMT::IACImageData,
                         public VEMT::IACRawBuffer,
                         public VEMT::IACCardImage,
                         Counted {
public:
    explicit DataObject(const VEMT::ACAttribute& attribute);
    ~DataObject() override;

    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    std::uint32_t AddRef() override { return DoAddRef(); }
    std::uint32_t Release() override { return DoRelease(); }

    zmbResult SetParameter(const char* name, VEMT::ACParameterType type, const void* value,
                           std::uint32_t size) override;
    zmbResult GetParameter(const char* name, VEMT::ACParameterType type, void* value, std::uint32_t size) override;
    zmbResult Allocate() override;

    zmbResult Initialize(IZMBUnknown* host, const VEMT::ACDataDescriptor& descriptor) override;
    zmbResult InitializeAttribute(IZMBUnknown* host, const VEMT::ACAttribute& attribute) override;
    zmbResult GetDescriptor(VEMT::ACDataDescriptor* descriptor) override;
    zmbResult GetBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom) override;
    zmbResult DeclareAttribute(const char* name, VEMT::ACParameterType type, const void* fallback,
                               std::uint32_t size) override;

    zmbResult Prepare() override;
    zmbResult GetBuffer(void** memory, std::uint32_t* bytes) override;

    zmbResult GetGPUImage(const char* name, std::int32_t forWriting, void** gpuImage) override;

    // The image behind an image object (no reference added), null before
    // allocation. A graphics-card image's pixels are read back from its
    // texture first; as the caller may write them, the texture takes them
    // again before its next use.
    IKQImage* Image();
    // Sends what was written through the host to the texture (after a unit
    // wrote the object); nothing for an object without a texture.
    void Publish();
    // Whether the picture lives in a texture.
    bool OnCard() const { return m_card != nullptr; }
    // Makes the object stand for an existing image (the wrap unit).
    zmbResult AttachImage(IKQImage* image);
    const VEMT::ACDataDescriptor& Descriptor() const { return m_descriptor; }
    const std::vector<std::uint8_t>& Table() const { return m_table; }
    std::uint32_t ResX() const { return Unsigned("ResX"); }
    std::int32_t Signed(const char* name) const;

private:
    std::uint32_t Unsigned(const char* name) const;

    // Which side holds the picture as last written.
    enum class Fresh { Both, Host, Card };
    // Gives an image of the graphics-card domain its texture when the GPU
    // library has a context; the host image keeps the picture otherwise.
    void MakeCardImage();
    // Under m_cardLock.
    zmbResult ToHost();
    zmbResult ToCard();

    VEMT::ACDataDescriptor m_descriptor{};
    std::map<std::string, NamedValue> m_values;
    ComPtr<IKQImage> m_image;
    std::vector<std::uint8_t> m_table;
    std::mutex m_cardLock;
    std::unique_ptr<oskelgpu::GpuImage> m_card;
    Fresh m_fresh = Fresh::Both;
};

// The data object behind an interface pointer of this library, or null.
DataObject* AsDataObject(VEMT::IACData* data);

class Context final : public VEMT::IACContextInitialize, Counted {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    std::uint32_t AddRef() override { return DoAddRef(); }
    std::uint32_t Release() override { return DoRelease(); }

    zmbResult SetData(const char* name, VEMT::IACData* data, std::int32_t input) override;
    zmbResult GetData(const char* name, std::int32_t input, VEMT::IACData** data) override;
    zmbResult SetObject(const char* name, void* comUnknown, std::int32_t input) override;
    zmbResult GetObject(const char* name, std::int32_t input, void** comUnknown) override;
    zmbResult SetValue(const char* name, VEMT::ACParameterType type, const void* value, std::uint32_t size) override;
    zmbResult SetText(const char* name, const char* text) override;
    zmbResult SetRect(const char* name, std::int32_t left, std::int32_t top, std::int32_t width,
                      std::int32_t height) override;
    zmbResult SetAttribute(const VEMT::ACAttribute& attribute) override;
    zmbResult Clear(const char* name) override;

    // Sends the written data objects' pictures to their textures.
    void PublishOutputs();
    // What the units read (no references added).
    DataObject* Data(const char* name, bool input) const;
    IUnknown* Object(const char* name, bool input) const;
    bool Has(const char* name) const { return m_values.count(name) != 0; }
    double Number(const char* name, double fallback) const;
    bool Rect(const char* name, std::int32_t rect[4]) const;
    // The text set under the name, or null.
    const char* Text(const char* name) const
    {
        auto it = m_texts.find(name);
        return it == m_texts.end() ? nullptr : it->second.c_str();
    }

private:
    static std::string Key(const char* name, bool input) { return std::string(input ? "<" : ">") + name; }

    std::map<std::string, ComPtr<VEMT::IACData>> m_data;
    std::map<std::string, ComPtr<IUnknown>> m_objects;
    std::map<std::string, NamedValue> m_values;
    std::map<std::string, std::string> m_texts;
};

class Unit final : public VEMT::IPU, Counted {
public:
    explicit Unit(const _zmbUID& id) : m_id(id) {}
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    std::uint32_t AddRef() override { return DoAddRef(); }
    std::uint32_t Release() override { return DoRelease(); }
    zmbResult CreateContext(IZMBUnknown* host, const _zmbUID& iid, void** out) override;
    zmbResult VerifyAndExecute(VEMT::IACContextInitialize* context) override;

private:
    _zmbUID m_id;
};

// Whether the library runs the unit, and whether a unit's image parameter
// takes a pixel format.
bool IsKnownUnit(const _zmbUID& id);
bool UnitTakesFormat(const _zmbUID& unit, const GUID& pixelFormat);

// What each unit computes (units.cpp).
zmbResult RunUnit(const _zmbUID& id, Context& context);

class Executor final : public VEMT::IExecutor, Counted {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    std::uint32_t AddRef() override { return DoAddRef(); }
    std::uint32_t Release() override { return DoRelease(); }
    zmbResult Initialize(IZMBUnknown* host) override;
    zmbResult Execute(VEMT::IPU* unit, VEMT::IACContextInitialize* context, std::uint32_t flag) override;
    zmbResult IsSupported(const _zmbUID& unit, const char* parameter, std::int32_t input,
                          const VEMT::ACDataDescriptor& descriptor) override;
    zmbResult IsInPlaceSupported(const VEMT::ACDataDescriptor& descriptor) override;

private:
    std::atomic<bool> m_ready{false};
};

// Counted comes first: with it at an offset, the compiler's check of `delete this` misreads the object's address.
class Service final : Counted, public VEMT::IVEMTHelper, public VEMT::IDiagnostics {
public:
    zmbResult QueryInterface(const _zmbUID& iid, void** out) override;
    std::uint32_t AddRef() override { return DoAddRef(); }
    std::uint32_t Release() override { return DoRelease(); }
    zmbResult Initialize(IZMBUnknown* host) override;
    zmbResult Terminate(IZMBUnknown* host) override;
    zmbResult CreateData(const VEMT::ACAttribute& attribute, const _zmbUID& iid, void** out) override;
    zmbResult CreateComponent(const _zmbUID& clsid, IZMBUnknown* host, const _zmbUID& iid, void** out) override;
    IZMBUnknown* GetNativeInterface(IZMBUnknown* host) override;
    zmbResult SetValue(std::uint32_t value) override;
    zmbResult Dump(std::uint32_t flags) override;

private:
    std::atomic<bool> m_initialized{false};
    std::atomic<std::uint32_t> m_diagnostics{0};
};

} // namespace vemt_lib
