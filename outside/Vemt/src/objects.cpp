// Data objects, contexts, units, the executor and the service object.
#include "vemt_objects.h"

#include <kestral/image_ids.h>

#include <cstdio>

namespace vemt_lib {

using namespace VEMT;

// Holds the pictures, tables and named values that the processing units work on, and the objects
// that start a run. A caller gets DataObjects, an Executor and Units from the Service and a
// Context from a Unit, then fills the Context with named data. Executor::Execute passes the
// Context to Unit::VerifyAndExecute, which calls RunUnit and afterwards PublishOutputs. A
// graphics-card image exists twice, as host pixels and as a texture; m_fresh says which copy is
// newer, and m_cardLock guards the copying. The counter returned here is one for the whole module.
std::atomic<long>& LiveObjects()
{
    static std::atomic<long> count{0};
    return count;
}

// Returns 0 for a type that is not a single number, AC_PARAM_NONE included. StoreValue, Allocate
// and Curve::Load rely on that 0 to refuse such types.
std::uint32_t ParameterSize(ACParameterType type)
{
    switch (type) {
    case AC_PARAM_FLOAT: return 4;
    case AC_PARAM_DOUBLE: return 8;
    case AC_PARAM_UINT8: return 1;
    case AC_PARAM_UINT16:
    case AC_PARAM_INT16: return 2;
    case AC_PARAM_UINT32:
    case AC_PARAM_INT32: return 4;
    case AC_PARAM_UINT64:
    case AC_PARAM_INT64: return 8;
    default: return 0;
    }
}

// A format outside the list becomes AC_PARAM_NONE, whose size is 0, so no table can be allocated
// or read in it.
ACParameterType EntryTypeOfFormat(std::int32_t format)
{
    switch (format) {
    case 1: return AC_PARAM_DOUBLE;
    case 2: return AC_PARAM_FLOAT;
    case 13: return AC_PARAM_UINT8;
    case 14: return AC_PARAM_UINT16;
    case 15: return AC_PARAM_INT16;
    case 16: return AC_PARAM_UINT32;
    case 17: return AC_PARAM_INT32;
    case 18: return AC_PARAM_UINT64;
    case 19: return AC_PARAM_INT64;
    default: return AC_PARAM_NONE;
    }
}

namespace {

zmbResult StoreValue(std::map<std::string, NamedValue>& values, const char* name, ACParameterType type,
                     const void* value, std::uint32_t size)
{
    if (!name || !value)
        return ZMB_E_POINTER;
    // The size must match the type exactly, so ValueAsDouble can copy the bytes out without
    // checking them again. The test comes before values[name], which would otherwise leave an
    // empty entry behind for a refused value.
    if (ParameterSize(type) == 0 || size != ParameterSize(type))
        return ZMB_E_INVALIDARG;
    NamedValue& v = values[name];
    v.type = type;
    v.bytes.assign(static_cast<const std::uint8_t*>(value), static_cast<const std::uint8_t*>(value) + size);
    return ZMB_OK;
}

// A number of any stored type, as a double.
bool ValueAsDouble(const NamedValue& v, double& out)
{
    const void* p = v.bytes.data();
    // The argument only picks the type; memcpy then fills it from the stored bytes, so the byte
    // buffer is never read through a pointer of another type. 64-bit integers above 2^53 can lose
    // their lowest digits in the double.
    auto read = [p](auto sample) {
        std::memcpy(&sample, p, sizeof sample);
        return static_cast<double>(sample);
    };
    switch (v.type) {
    case AC_PARAM_FLOAT: out = read(float{}); return true;
    case AC_PARAM_DOUBLE: out = read(double{}); return true;
    case AC_PARAM_UINT8: out = read(std::uint8_t{}); return true;
    case AC_PARAM_UINT16: out = read(std::uint16_t{}); return true;
    case AC_PARAM_INT16: out = read(std::int16_t{}); return true;
    case AC_PARAM_UINT32: out = read(std::uint32_t{}); return true;
    case AC_PARAM_INT32: out = read(std::int32_t{}); return true;
    case AC_PARAM_UINT64: out = read(std::uint64_t{}); return true;
    case AC_PARAM_INT64: out = read(std::int64_t{}); return true;
    // Rectangles are stored as AC_PARAM_NONE and end up here, so they never pass for a number.
    default: return false;
    }
}

bool IsNull(const _zmbUID& id)
{
    return id == _zmbUID{};
}

} // namespace

// ---- data objects

DataObject::DataObject(const ACAttribute& attribute)
{
    static_cast<ACAttribute&>(m_descriptor) = attribute;
}

DataObject::~DataObject() = default;

// The data must be a DataObject of this library, because static_cast does not test the type. Null
// stays null.
DataObject* AsDataObject(IACData* data)
{
    return data ? static_cast<DataObject*>(data) : nullptr;
}

// The answer depends on the descriptor: only a table offers its raw buffer, and only an image in
// the graphics-card domain offers IACCardImage. Each pointer is cast to its exact interface before
// it becomes a void*, since the bases of one object can lie at different addresses.
zmbResult DataObject::QueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (iid == IID_IZMBUnknown || iid == IID_IACData)
        return Give(static_cast<IACData*>(this), out);
    if (iid == IID_IACImageData)
        return Give(static_cast<IACImageData*>(this), out);
    if (iid == IID_IACRawBuffer && m_descriptor.kind == KIND_LUT)
        return Give(static_cast<IACRawBuffer*>(this), out);
    if (iid == IID_IACCardImage && m_descriptor.kind == KIND_Image && m_descriptor.domain == DOMAIN_GraphicsCard)
        return Give(static_cast<IACCardImage*>(this), out);
    return ZMB_E_NOINTERFACE;
}

zmbResult DataObject::SetParameter(const char* name, ACParameterType type, const void* value, std::uint32_t size)
{
    return StoreValue(m_values, name, type, value, size);
}

zmbResult DataObject::GetParameter(const char* name, ACParameterType type, void* value, std::uint32_t size)
{
    if (!name || !value)
        return ZMB_E_POINTER;
    auto it = m_values.find(name);
    if (it == m_values.end())
        return ZMB_E_UNKNOWNATTRIBUTE;
    // Reading is strict, unlike Unsigned and Signed, which convert. A "ResX" stored as the float
    // 1920 reads as 1920 through Unsigned, but a request for it as AC_PARAM_UINT32 gets
    // ZMB_E_ATTRIBUTETYPE.
    if (it->second.type != type || it->second.bytes.size() != size)
        return ZMB_E_ATTRIBUTETYPE;
    std::memcpy(value, it->second.bytes.data(), size);
    return ZMB_OK;
}

// Accepts any stored number type and cuts off the fraction, so 2.9 gives 2. Missing, negative,
// zero and NaN values all give 0, which the callers treat as "no size set".
std::uint32_t DataObject::Unsigned(const char* name) const
{
    auto it = m_values.find(name);
    double v = 0;
    return it != m_values.end() && ValueAsDouble(it->second, v) && v > 0 ? static_cast<std::uint32_t>(v) : 0;
}

std::int32_t DataObject::Signed(const char* name) const
{
    auto it = m_values.find(name);
    double v = 0;
    return it != m_values.end() && ValueAsDouble(it->second, v) ? static_cast<std::int32_t>(v) : 0;
}

// Takes the size from the values "ResX" and "ResY" and the format from the descriptor, so these
// have to be set first. A table needs only "ResX" and starts filled with zeros.
zmbResult DataObject::Allocate()
{
    const std::uint32_t resX = Unsigned("ResX");
    if (m_descriptor.kind == KIND_LUT) {
        const std::uint32_t entry = ParameterSize(EntryTypeOfFormat(m_descriptor.format));
        // The limit keeps the byte count within 32 bits for GetBuffer: 2^26 entries of 8 bytes are
        // 2^29 bytes.
        if (resX == 0 || entry == 0 || resX > (1u << 26))
            return ZMB_E_INVALIDARG;
        m_table.assign(static_cast<std::size_t>(resX) * entry, 0);
        return ZMB_OK;
    }
    const std::uint32_t resY = Unsigned("ResY");
    if (resX == 0 || resY == 0 || IsNull(m_descriptor.pixelFormat))
        return ZMB_E_INVALIDARG;
    ComPtr<IKQImage> image;
    HRESULT hr = qbILCreateAndAllocImage(IID_IKQImage, static_cast<LONG>(resX), static_cast<LONG>(resY),
                                         ZMBToGUID(m_descriptor.pixelFormat), 0, image.put_void());
    if (FAILED(hr))
        return ZMB_E_OUTOFMEMORY;
    // The member is replaced only after the allocation succeeded, so a failure leaves the former
    // image in place. The texture has to be rebuilt afterwards, as it belongs to the former
    // pixels.
    m_image = std::move(image);
    MakeCardImage();
    return ZMB_OK;
}

// Builds the texture that mirrors m_image. It is left out, without an error, for other kinds and
// domains and when the graphics side fails; the image then works on the host alone and GetGPUImage
// answers ZMB_E_UNEXPECTED. It must run after each change of m_image.
void DataObject::MakeCardImage()
{
    std::lock_guard hold(m_cardLock);
    m_card.reset();
    m_fresh = Fresh::Both;
    if (!m_image || !(m_descriptor.kind == KIND_Image) || !(m_descriptor.domain == DOMAIN_GraphicsCard) ||
        oskelgpu::Initialize() != S_OK)
        return;
    LONG width = 0, height = 0;
    ULONG bytes = 0;
    m_image->GetSize(&width, &height);
    m_image->GetBufferSize(&bytes);
    if (bytes == 0 || height <= 0)
        return;
    // The texture holds the buffer's raw bytes, not typed pixels. A 1920 x 1080 float image has
    // 33177600 bytes, which gives 1080 rows of 30720 bytes; a buffer that does not divide evenly
    // by the height becomes one single row.
    const ULONG rows = bytes % static_cast<ULONG>(height) == 0 ? static_cast<ULONG>(height) : 1;
    std::unique_ptr<oskelgpu::GpuImage> card;
    if (oskelgpu::GpuImage::Create(bytes / rows, rows, &card) != S_OK)
        return;
    m_card = std::move(card);
    // The texture starts with the host's picture.
    m_fresh = Fresh::Host;
    // ToCard copies only while m_fresh is Host, so the mark has to be set before this call. A
    // texture that could not be filled is dropped rather than handed out with undefined contents.
    if (ZMBFailed(ToCard()))
        m_card.reset();
}

// Copies the texture back when it is the newer side and does nothing otherwise. It takes no lock,
// so the caller must hold m_cardLock and have checked m_card. m_fresh changes only after success,
// so a failed copy is tried again on the next call.
zmbResult DataObject::ToHost()
{
    if (m_fresh != Fresh::Card)
        return ZMB_OK;
    void* pixels = nullptr;
    ULONG bytes = 0;
    if (FAILED(m_image->GetPixels(&pixels)) || FAILED(m_image->GetBufferSize(&bytes)) || !pixels ||
        m_card->ReadBack(static_cast<unsigned char*>(pixels), bytes) != S_OK)
        return ZMB_E_FAIL;
    m_fresh = Fresh::Both;
    return ZMB_OK;
}

// The counterpart of ToHost, under the same conditions: lock held, m_card present, and m_fresh
// left alone on failure.
zmbResult DataObject::ToCard()
{
    if (m_fresh != Fresh::Host)
        return ZMB_OK;
    void* pixels = nullptr;
    ULONG bytes = 0;
    unsigned char* mapped = nullptr;
    // The copy below reads m_card->Size() bytes, so a smaller host buffer is refused before
    // anything is mapped.
    if (FAILED(m_image->GetPixels(&pixels)) || FAILED(m_image->GetBufferSize(&bytes)) || !pixels ||
        bytes < m_card->Size() || FAILED(m_card->Map(&mapped)))
        return ZMB_E_FAIL;
    // Through the pixel-buffer object: unmapping hands the bytes to the texture.
    std::memcpy(mapped, pixels, m_card->Size());
    if (m_card->Unmap() != S_OK)
        return ZMB_E_FAIL;
    m_fresh = Fresh::Both;
    return ZMB_OK;
}

// Brings the host pixels up to date before handing them out. Null means that no image was
// allocated or attached yet.
IKQImage* DataObject::Image()
{
    std::lock_guard hold(m_cardLock);
    if (m_card) {
        ToHost();
        // The caller may write through the returned pointer unseen, so the host side counts as
        // newer from now on. The next Publish or GetGPUImage then uploads it, even if the caller
        // only read.
        m_fresh = Fresh::Host;
    }
    return m_image.get();
}

// Uploads what was written through Image(). Without a texture, or when both sides agree already,
// nothing happens.
void DataObject::Publish()
{
    std::lock_guard hold(m_cardLock);
    if (m_card)
        ToCard();
}

zmbResult DataObject::GetGPUImage(const char* name, std::int32_t forWriting, void** gpuImage)
{
    if (!name || !gpuImage)
        return ZMB_E_POINTER;
    *gpuImage = nullptr;
    if (std::strcmp(name, "FOriginal") != 0)
        return ZMB_E_INVALIDARG;
    std::lock_guard hold(m_cardLock);
    if (!m_card)
        return ZMB_E_UNEXPECTED;
    // Host changes must reach the texture before the graphics side sees it, for writing too, since
    // a writer may cover only part of the picture.
    if (ZMBFailed(ToCard()))
        return ZMB_E_FAIL;
    // From here the texture counts as newer, and the next Image() call reads it back.
    if (forWriting)
        m_fresh = Fresh::Card;
    *gpuImage = m_card.get();
    return ZMB_OK;
}

// Takes over a finished image instead of allocating one: size and pixel format come from the image
// and overwrite the descriptor's format and the values "ResX" and "ResY". The object keeps using
// this very image, so units write straight into the caller's pixels.
zmbResult DataObject::AttachImage(IKQImage* image)
{
    if (!image)
        return ZMB_E_POINTER;
    LONG width = 0, height = 0;
    GUID format{};
    image->GetSize(&width, &height);
    image->GetFormat(&format);
    if (width <= 0 || height <= 0)
        return ZMB_E_INVALIDARG;
    m_image = ComPtr<IKQImage>(image);
    m_descriptor.pixelFormat = ZMBFromGUID(format);
    std::uint32_t w = static_cast<std::uint32_t>(width), h = static_cast<std::uint32_t>(height);
    std::int32_t zero = 0;
    SetParameter("ResX", AC_PARAM_UINT32, &w, 4);
    SetParameter("ResY", AC_PARAM_UINT32, &h, 4);
    // A position that was set before stays; only a missing one becomes 0. WorkBox and GetBounds
    // read it.
    if (!m_values.count("PosX"))
        SetParameter("PosX", AC_PARAM_INT32, &zero, 4);
    if (!m_values.count("PosY"))
        SetParameter("PosY", AC_PARAM_INT32, &zero, 4);
    MakeCardImage();
    return ZMB_OK;
}

zmbResult DataObject::Initialize(IZMBUnknown*, const ACDataDescriptor& descriptor)
{
    m_descriptor = descriptor;
    return ZMB_OK;
}

zmbResult DataObject::InitializeAttribute(IZMBUnknown*, const ACAttribute& attribute)
{
    static_cast<ACAttribute&>(m_descriptor) = attribute;
    return ZMB_OK;
}

zmbResult DataObject::GetDescriptor(ACDataDescriptor* descriptor)
{
    if (!descriptor)
        return ZMB_E_POINTER;
    *descriptor = m_descriptor;
    return ZMB_OK;
}

// Right and bottom are inclusive: "PosX" 10 with "ResX" 100 gives left 10 and right 109. Without a
// size there are no bounds, and the outputs stay untouched.
zmbResult DataObject::GetBounds(std::int32_t* left, std::int32_t* top, std::int32_t* right, std::int32_t* bottom)
{
    if (!left || !top || !right || !bottom)
        return ZMB_E_POINTER;
    const std::uint32_t w = Unsigned("ResX"), h = Unsigned("ResY");
    if (w == 0 || h == 0)
        return ZMB_E_UNEXPECTED;
    *left = Signed("PosX");
    *top = Signed("PosY");
    *right = *left + static_cast<std::int32_t>(w) - 1;
    *bottom = *top + static_cast<std::int32_t>(h) - 1;
    return ZMB_OK;
}

zmbResult DataObject::DeclareAttribute(const char* name, ACParameterType type, const void* fallback, std::uint32_t size)
{
    if (!name)
        return ZMB_E_POINTER;
    // A value that is already set wins over the fallback, whose type and size are then not looked
    // at.
    if (m_values.count(name))
        return ZMB_OK;
    return StoreValue(m_values, name, type, fallback, size);
}

zmbResult DataObject::Prepare()
{
    // A table that already has its entries is kept, so calling this again does not wipe them.
    return m_table.empty() ? Allocate() : ZMB_OK;
}

// The pointer leads into m_table itself, so it holds only until the table is allocated again or
// the object goes away.
zmbResult DataObject::GetBuffer(void** memory, std::uint32_t* bytes)
{
    if (!memory || !bytes)
        return ZMB_E_POINTER;
    *memory = m_table.empty() ? nullptr : m_table.data();
    *bytes = static_cast<std::uint32_t>(m_table.size());
    return m_table.empty() ? ZMB_E_UNEXPECTED : ZMB_OK;
}

// ---- contexts

zmbResult Context::QueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (iid == IID_IZMBUnknown || iid == IID_IACContextInitialize)
        return Give(static_cast<IACContextInitialize*>(this), out);
    return ZMB_E_NOINTERFACE;
}

// Input and output of one name are separate entries, so "Image" can be both the source and the
// target of a unit. Null data removes the entry; any other data replaces it.
zmbResult Context::SetData(const char* name, IACData* data, std::int32_t input)
{
    if (!name)
        return ZMB_E_POINTER;
    if (!data) {
        m_data.erase(Key(name, input != 0));
        return ZMB_OK;
    }
    m_data[Key(name, input != 0)] = ComPtr<IACData>(data);
    return ZMB_OK;
}

zmbResult Context::GetData(const char* name, std::int32_t input, IACData** data)
{
    if (!name || !data)
        return ZMB_E_POINTER;
    *data = nullptr;
    // The temporary copy below holds its own reference, and detach passes it on, so the caller has
    // to release what it gets.
    auto it = m_data.find(Key(name, input != 0));
    if (it == m_data.end())
        return ZMB_E_UNKNOWNATTRIBUTE;
    *data = ComPtr<IACData>(it->second).detach();
    return ZMB_OK;
}

zmbResult Context::SetObject(const char* name, void* comUnknown, std::int32_t input)
{
    if (!name)
        return ZMB_E_POINTER;
    if (!comUnknown) {
        m_objects.erase(Key(name, input != 0));
        return ZMB_OK;
    }
    // The void* is read back as IUnknown*, so the caller must have cast to exactly that type, as
    // RunExtract does.
    m_objects[Key(name, input != 0)] = ComPtr<IUnknown>(static_cast<IUnknown*>(comUnknown));
    return ZMB_OK;
}

zmbResult Context::GetObject(const char* name, std::int32_t input, void** comUnknown)
{
    if (!name || !comUnknown)
        return ZMB_E_POINTER;
    *comUnknown = nullptr;
    auto it = m_objects.find(Key(name, input != 0));
    if (it == m_objects.end())
        return ZMB_E_UNKNOWNATTRIBUTE;
    *comUnknown = ComPtr<IUnknown>(it->second).detach();
    return ZMB_OK;
}

zmbResult Context::SetValue(const char* name, ACParameterType type, const void* value, std::uint32_t size)
{
    return StoreValue(m_values, name, type, value, size);
}

zmbResult Context::SetText(const char* name, const char* text)
{
    if (!name || !text)
        return ZMB_E_POINTER;
    m_texts[name] = text;
    return ZMB_OK;
}

zmbResult Context::SetRect(const char* name, std::int32_t left, std::int32_t top, std::int32_t width,
                           std::int32_t height)
{
    if (!name)
        return ZMB_E_POINTER;
    std::int32_t rect[4] = {left, top, width, height};
    // Rectangles share the map with the numbers, so a rectangle replaces a number of the same name
    // and the other way round. StoreValue refuses AC_PARAM_NONE, so an entry of that type can only
    // come from here.
    NamedValue& v = m_values[name];
    v.type = AC_PARAM_NONE; // a rectangle: four 32-bit integers
    v.bytes.assign(reinterpret_cast<const std::uint8_t*>(rect), reinterpret_cast<const std::uint8_t*>(rect) + 16);
    return ZMB_OK;
}

zmbResult Context::SetAttribute(const ACAttribute&)
{
    return ZMB_OK;
}

// Forgets the name in all of its roles: number or rectangle, text, and data and objects on both
// the input and the output side.
zmbResult Context::Clear(const char* name)
{
    if (!name)
        return ZMB_E_POINTER;
    m_values.erase(name);
    m_texts.erase(name);
    m_data.erase(Key(name, true));
    m_data.erase(Key(name, false));
    m_objects.erase(Key(name, true));
    m_objects.erase(Key(name, false));
    return ZMB_OK;
}

void Context::PublishOutputs()
{
    // Keys of outputs begin with '>', which must stay in step with Key(). Inputs are skipped, as a
    // later GetGPUImage uploads them when needed.
    for (auto& [key, data] : m_data)
        if (key[0] == '>')
            AsDataObject(data.get())->Publish();
}

DataObject* Context::Data(const char* name, bool input) const
{
    auto it = m_data.find(Key(name, input));
    return it == m_data.end() ? nullptr : AsDataObject(it->second.get());
}

IUnknown* Context::Object(const char* name, bool input) const
{
    auto it = m_objects.find(Key(name, input));
    return it == m_objects.end() ? nullptr : it->second.get();
}

// Gives the fallback both for a missing name and for a stored rectangle, so units can read
// optional settings without a check of their own.
double Context::Number(const char* name, double fallback) const
{
    auto it = m_values.find(name);
    double v = fallback;
    return it != m_values.end() && ValueAsDouble(it->second, v) ? v : fallback;
}

bool Context::Rect(const char* name, std::int32_t rect[4]) const
{
    auto it = m_values.find(name);
    // Type and size are both tested, so a plain number under this name is reported as "no
    // rectangle" and rect stays unchanged.
    if (it == m_values.end() || it->second.type != AC_PARAM_NONE || it->second.bytes.size() != 16)
        return false;
    std::memcpy(rect, it->second.bytes.data(), 16);
    return true;
}

// ---- units

zmbResult Unit::QueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (iid == IID_IZMBUnknown || iid == IID_IPU)
        return Give(static_cast<IPU*>(this), out);
    return ZMB_E_NOINTERFACE;
}

zmbResult Unit::CreateContext(IZMBUnknown*, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    auto* context = new (std::nothrow) Context;
    if (!context)
        return ZMB_E_OUTOFMEMORY;
    // The context starts with one reference; after the Release only the caller's reference is
    // left, or none if the interface is unknown.
    zmbResult r = context->QueryInterface(iid, out);
    context->Release();
    return r;
}

zmbResult Unit::VerifyAndExecute(IACContextInitialize* context)
{
    if (!context)
        return ZMB_E_POINTER;
    // The context must come from CreateContext, because the run uses members of Context that the
    // interface does not offer.
    auto& run = *static_cast<Context*>(context);
    const zmbResult r = RunUnit(m_id, run);
    // Units compute on the host: what they wrote goes to the textures of
    // graphics-card images at once, failed or not, so both sides agree.
    run.PublishOutputs();
    return r;
}

// ---- executor

zmbResult Executor::QueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (iid == IID_IZMBUnknown || iid == IID_IExecutor)
        return Give(static_cast<IExecutor*>(this), out);
    return ZMB_E_NOINTERFACE;
}

// Has to come before Execute, which answers ZMB_E_UNEXPECTED until then.
zmbResult Executor::Initialize(IZMBUnknown* host)
{
    if (!host)
        return ZMB_E_POINTER;
    m_ready = true;
    return ZMB_OK;
}

// Every run happens on the calling thread: the callers already spread their
// frames over threads of their own.
zmbResult Executor::Execute(IPU* unit, IACContextInitialize* context, std::uint32_t)
{
    if (!m_ready)
        return ZMB_E_UNEXPECTED;
    if (!unit || !context)
        return ZMB_E_POINTER;
    return unit->VerifyAndExecute(context);
}

zmbResult Executor::IsSupported(const _zmbUID& unit, const char* parameter, std::int32_t,
                                const ACDataDescriptor& descriptor)
{
    if (!parameter)
        return ZMB_E_POINTER;
    // An unknown unit is an error, while a known unit that does not take the parameter or the
    // format gives ZMB_FALSE. Only the parameter "Image" with an image descriptor can be
    // supported.
    if (!IsKnownUnit(unit))
        return ZMB_E_CLASSNOTREGISTERED;
    if (!(descriptor.kind == KIND_Image) || std::strcmp(parameter, "Image") != 0)
        return ZMB_FALSE;
    return UnitTakesFormat(unit, ZMBToGUID(descriptor.pixelFormat)) ? ZMB_OK : ZMB_FALSE;
}

zmbResult Executor::IsInPlaceSupported(const ACDataDescriptor& descriptor)
{
    return descriptor.kind == KIND_Image ? ZMB_OK : ZMB_FALSE;
}

// ---- service object

zmbResult Service::QueryInterface(const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    if (iid == IID_IZMBUnknown || iid == IID_IVEMTHelper)
        return Give(static_cast<IVEMTHelper*>(this), out);
    if (iid == IID_IDiagnostics)
        return Give(static_cast<IDiagnostics*>(this), out);
    return ZMB_E_NOINTERFACE;
}

zmbResult Service::Initialize(IZMBUnknown* host)
{
    if (!host)
        return ZMB_E_POINTER;
    m_initialized = true;
    return ZMB_OK;
}

zmbResult Service::Terminate(IZMBUnknown*)
{
    m_initialized = false;
    return ZMB_OK;
}

zmbResult Service::CreateData(const ACAttribute& attribute, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    // Only images and tables exist. The new object has a descriptor but no pixels or entries yet;
    // those come from Prepare, from a wrap unit or from a converting unit that finds its output
    // empty.
    if (!(attribute.kind == KIND_Image) && !(attribute.kind == KIND_LUT))
        return ZMB_E_INVALIDARG;
    auto* data = new (std::nothrow) DataObject(attribute);
    if (!data)
        return ZMB_E_OUTOFMEMORY;
    zmbResult r = data->QueryInterface(iid, out);
    data->Release();
    return r;
}

zmbResult Service::CreateComponent(const _zmbUID& clsid, IZMBUnknown*, const _zmbUID& iid, void** out)
{
    if (!out)
        return ZMB_E_POINTER;
    *out = nullptr;
    IZMBUnknown* made = nullptr;
    if (clsid == CLSID_Executor)
        made = static_cast<IExecutor*>(new (std::nothrow) Executor);
    else if (IsKnownUnit(clsid))
        made = static_cast<IPU*>(new (std::nothrow) Unit(clsid));
    else
        return ZMB_E_CLASSNOTREGISTERED;
    // The casts above keep a null pointer null, so this one test covers a failed allocation of
    // either class.
    if (!made)
        return ZMB_E_OUTOFMEMORY;
    zmbResult r = made->QueryInterface(iid, out);
    made->Release();
    return r;
}

// Gives the object only between Initialize and Terminate, and null at other times. No reference is
// added here for the returned pointer.
IZMBUnknown* Service::GetNativeInterface(IZMBUnknown*)
{
    return m_initialized ? static_cast<IVEMTHelper*>(this) : nullptr;
}

zmbResult Service::SetValue(std::uint32_t value)
{
    m_diagnostics = value;
    return ZMB_OK;
}

zmbResult Service::Dump(std::uint32_t)
{
    std::fprintf(stderr, "VEMT: diagnostics 0x%X, %ld live objects\n", m_diagnostics.load(), LiveObjects().load());
    return ZMB_OK;
}

} // namespace vemt_lib
