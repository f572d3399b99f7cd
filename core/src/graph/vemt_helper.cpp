// The image-processing front: lifecycle, data objects and format questions.
#include "vemt_context.h"

#include <corbel/data_descriptor_compare.h>
#include <corbel/selection_helpers.h>

#include <kestral/image_ids.h>
#include <kestral/pixel_format_ids.h>
#include <kestral/zmb_console_host.h>
#include <oskel/oskel.h>

#include <cstring>
#include <mutex>

using namespace corbel_vemt;
using VEMT::IACData;

namespace {

// {03EA7C74-03A9-4802-8D2B-9A4BD683C209}
DEFINE_ZMBUID(kGraphicsQueryFace, 0x03EA7C74, 0x03A9, 0x4802, 0x8D, 0x2B, 0x9A, 0x4B, 0xD6, 0x83, 0xC2, 0x09);
// {95796AE6-D6E0-4E93-B7EA-CF620B0469C5}
DEFINE_ZMBUID(kGraphicsQueryObject, 0x95796AE6, 0xD6E0, 0x4E93, 0xB7, 0xEA, 0xCF, 0x62, 0x0B, 0x04, 0x69, 0xC5);

constexpr ULONG kDiagnosticsValue = 0xA000000;

// Guards the shared instance pointer and the last release. The mutex is not recursive, so code
// running under it must not call GetVEMTHelper or Release. As a function-local static it is built
// on first use, which also serves callers that run during static initialization.
std::mutex& FrontLock()
{
    static std::mutex lock;
    return lock;
}
// Holds a plain pointer that counts as no reference. Read or write it only with FrontLock held;
// Release clears it when the count reaches zero.
CVEMTHelper*& FrontInstance()
{
    static CVEMTHelper* instance = nullptr;
    return instance;
}

// The seven attributes every image data object carries, set from the bounds
// and the caller's extras (Part of data creation and wrapping).
HRESULT DeclareImageAttributes(IACData* data, const double* worldBox, const int* alphaFlags,
                               const KQVideoFieldDominance* fieldFlags)
{
    auto face = ImageFace(data);
    if (!face)
        return E_NOINTERFACE;
    const double zero = 0.0;
    const std::int32_t fieldDefault = 2, none = 0;
    static const char* const worldNames[4] = {"ACData Frame World Position (X)", "ACData Frame World Position (Y)",
                                              "ACData Frame World Size (X)", "ACData Frame World Size (Y)"};
    // The attributes are declared with defaults first and given their real values further down, so
    // each name exists with its type before SetDataDouble or SetDataInt writes to it.
    for (const char* name : worldNames)
        face->DeclareAttribute(name, VEMT::AC_PARAM_DOUBLE, &zero, 8);
    face->DeclareAttribute("ACData Image Field Flags", VEMT::AC_PARAM_INT32, &fieldDefault, 4);
    face->DeclareAttribute("ACData Image Filled Alpha", VEMT::AC_PARAM_INT32, &none, 4);
    face->DeclareAttribute("ACData Image PreMult Alpha", VEMT::AC_PARAM_INT32, &none, 4);

    long box[4] = {0, 0, 0, 0};
    // If the bounds cannot be read, the box keeps its zeros and the default world box becomes four
    // zeros.
    Bounds(data, box);
    // Without a caller's box, the world position and size equal the pixel bounds: an object at
    // (10, 20) measuring 100 by 50 gets 10, 20, 100, 50. A caller's box must hold four doubles in
    // that same order.
    double world[4] = {double(box[0]), double(box[1]), double(box[2]), double(box[3])};
    if (worldBox)
        std::memcpy(world, worldBox, sizeof world);
    HRESULT hr = S_OK;
    for (int i = 0; i < 4; ++i)
        hr = SetDataDouble(data, worldNames[i], world[i]);
    // Null extras select the same values that were declared as defaults: 2 for the field flags and
    // 0 for both alpha flags. In a caller's array, element 0 is the filled flag and element 1 the
    // premultiplied flag.
    hr = SetDataInt(data, "ACData Image Field Flags", fieldFlags ? static_cast<std::int32_t>(*fieldFlags) : 2);
    hr = SetDataInt(data, "ACData Image Filled Alpha", alphaFlags ? alphaFlags[0] : 0);
    hr = SetDataInt(data, "ACData Image PreMult Alpha", alphaFlags ? alphaFlags[1] : 0);
    return hr;
}

// The all-zero id serves as "not given": CreateVEMTData reads it as no pixel format, and
// CloneVEMTImageNoData as keep the source's domain.
bool IsNullId(const _zmbUID& id)
{
    return id == _zmbUID{};
}

} // namespace

// ---- lifecycle

CVEMTHelper* CVEMTHelper::GetVEMTHelper()
{
    // The lock is held through creation and component setup, so concurrent first callers get one
    // instance, and none of them sees it half set up.
    std::lock_guard<std::mutex> guard(FrontLock());
    CVEMTHelper*& instance = FrontInstance();
    if (!instance) {
        instance = new (std::nothrow) CVEMTHelper;
        if (!instance)
            return nullptr;
        // A front without components answers E_UNEXPECTED from its operations.
        instance->ReadyVEMTComponents();
    }
    // Each successful call adds a reference that the caller must give back through Release.
    ++instance->m_refs;
    return instance;
}

// Runs after Release has dropped the lock, so shutting down the components does not block other
// threads that want the front.
CVEMTHelper::~CVEMTHelper()
{
    Term();
}

STDMETHODIMP CVEMTHelper::QueryInterface(REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Both ids are answered with the same IKQGeneric pointer, which keeps the IUnknown identity
    // stable across queries.
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IKQGeneric)) {
        AddRef();
        *out = static_cast<IKQGeneric*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CVEMTHelper::AddRef()
{
    return static_cast<ULONG>(++m_refs);
}

// The last release and a revival by GetVEMTHelper share one lock, so that no
// thread picks up an instance that another is destroying.
STDMETHODIMP_(ULONG) CVEMTHelper::Release()
{
    std::unique_lock<std::mutex> guard(FrontLock());
    const long left = --m_refs;
    if (left != 0)
        return static_cast<ULONG>(left);
    // Only the shared instance clears the global pointer; destroying any other object of this
    // class leaves it alone.
    if (FrontInstance() == this)
        FrontInstance() = nullptr;
    // Unlocked before the delete because the destructor runs Term, which calls into the library.
    // From here on GetVEMTHelper finds no instance and builds a new one.
    guard.unlock();
    delete this;
    return 0;
}

STDMETHODIMP CVEMTHelper::Init()
{
    return S_OK;
}

// Can be repeated: once the pointers are empty a further call does nothing. ReadyVEMTComponents
// relies on this to start from a clean state, and the destructor uses it for the final shutdown.
STDMETHODIMP CVEMTHelper::Term()
{
    // The service is terminated while the host is still held, since it needs the host as its
    // argument. The executor and service are then dropped before the host they were initialized
    // with.
    if (m_host && m_service)
        m_service->Terminate(m_host.get());
    m_executor.reset();
    m_service.reset();
    m_host.reset();
    return S_OK;
}

// Builds the chain host, service, executor, in which each step needs the one before. A failure
// returns at once and keeps what was already obtained, so a front may hold a service but no
// executor; methods therefore test the particular member they use.
HRESULT CVEMTHelper::ReadyVEMTComponents()
{
    Term();
    ComPtr<IZMBComponentFactory> factory;
    zmbResult r = CKSZMBConsoleHost::GetInstance(IID_IZMBComponentFactory, reinterpret_cast<void**>(factory.put()));
    // A call that reports success but delivers no pointer is turned into E_UNEXPECTED, so a
    // success code from this method means the components are there. The same pattern follows for
    // the service and the executor.
    if (ZMBFailed(r) || !factory)
        return ZMBFailed(r) ? r : E_UNEXPECTED;
    factory->QueryInterface(IID_IZMBUnknown, reinterpret_cast<void**>(m_host.put()));
    r = factory->CreateInstance(VEMT::CLSID_VEMTHelper, nullptr, VEMT::IID_IVEMTHelper,
                                reinterpret_cast<void**>(m_service.put()));
    // Here r is the result of creating the service. A missing host therefore shows up as
    // E_UNEXPECTED when the service itself was created.
    if (!m_host || !m_service)
        return ZMBFailed(r) ? r : E_UNEXPECTED;
    r = m_service->Initialize(m_host.get());
    if (ZMBFailed(r))
        return r;
    // Diagnostics are optional: without a native interface, or without IDiagnostics on it, setup
    // carries on.
    if (IZMBUnknown* native = m_service->GetNativeInterface(m_host.get())) {
        ComPtr<VEMT::IDiagnostics> diagnostics;
        if (!ZMBFailed(native->QueryInterface(VEMT::IID_IDiagnostics, reinterpret_cast<void**>(diagnostics.put()))) &&
            diagnostics)
            diagnostics->SetValue(kDiagnosticsValue);
    }
    r = m_service->CreateComponent(VEMT::CLSID_Executor, m_host.get(), VEMT::IID_IExecutor,
                                   reinterpret_cast<void**>(m_executor.put()));
    if (ZMBFailed(r) || !m_executor)
        return ZMBFailed(r) ? r : E_UNEXPECTED;
    return m_executor->Initialize(m_host.get());
}

// The returned host carries an extra reference that the caller must release. Before setup has
// succeeded in getting a host, the result is null.
IZMBUnknown* CVEMTHelper::GetUnkHost()
{
    if (m_host)
        m_host->AddRef();
    return m_host.get();
}

// Hands on the service's pointer as received and, unlike GetUnkHost, adds no reference of its own.
IZMBUnknown* CVEMTHelper::GetNativeHelper() const
{
    return m_service ? m_service->GetNativeInterface(m_host.get()) : nullptr;
}

// ---- object creation

HRESULT CVEMTHelper::CreateVEMTObj(const _zmbUID& classId, const _zmbUID& iid, void** out,
                                   const VEMT::ACAttribute* attribute)
{
    // This return comes before the output is cleared, so a caller that needs null on failure
    // presets the pointer itself, as CreateVEMTPU does.
    if (!m_service || !out)
        return E_UNEXPECTED;
    *out = nullptr;
    // Data objects come from CreateData, which needs an attribute to describe them. Other classes
    // are made as components on the host, and the attribute is ignored for them.
    if (classId == VEMT::CLSID_ACData) {
        if (!attribute)
            return KQ_VEMT_E_NULLPOINTER;
        return m_service->CreateData(*attribute, iid, out);
    }
    return m_service->CreateComponent(classId, m_host.get(), iid, out);
}

// Delivers both objects or neither, and the caller owns both. UnitRun is the usual way to hold the
// pair.
HRESULT CVEMTHelper::CreateVEMTPU(const _zmbUID& unitId, VEMT::IPU** unit, VEMT::IACContextInitialize** context)
{
    if (!unit || !context)
        return E_UNEXPECTED;
    *unit = nullptr;
    *context = nullptr;
    HRESULT hr = CreateVEMTObj(unitId, VEMT::IID_IPU, reinterpret_cast<void**>(unit), nullptr);
    if (FAILED(hr))
        return hr;
    hr = CreateVEMTPUContext(*unit, context);
    // The unit already exists when its context fails, so it is released here; otherwise the caller
    // would receive a unit along with an error code.
    if (FAILED(hr)) {
        (*unit)->Release();
        *unit = nullptr;
    }
    return hr;
}

HRESULT CVEMTHelper::CreateVEMTPUContext(VEMT::IPU* unit, VEMT::IACContextInitialize** context)
{
    if (!unit || !context)
        return E_UNEXPECTED;
    *context = nullptr;
    return unit->CreateContext(m_host.get(), VEMT::IID_IACContextInitialize, reinterpret_cast<void**>(context));
}

// Works in a fixed order: create, initialize from the descriptor, set position and size, allocate,
// then add the image attributes. Until the object is complete a local pointer owns it, so the
// early returns release it and leave the output null.
HRESULT CVEMTHelper::CreateVEMTData(const VEMT::ACDataDescriptor& descriptor, long posX, long posY, ULONG resX,
                                    ULONG resY, IACData** out, double* worldBox, int* alphaFlags,
                                    KQVideoFieldDominance* fieldFlags, ULONG allocFlags)
{
    if (!out)
        return KQ_VEMT_E_NULLPOINTER;
    *out = nullptr;
    ComPtr<IACData> data;
    HRESULT hr =
        CreateVEMTObj(VEMT::CLSID_ACData, VEMT::IID_IACData, reinterpret_cast<void**>(data.put()), &descriptor);
    if (FAILED(hr))
        return hr;
    auto face = ImageFace(data.get());
    if (!face)
        return E_NOINTERFACE;
    // A descriptor with a null pixel format is initialized through its attribute part alone, that
    // is by kind, format code and domain. Otherwise the full descriptor is used.
    hr = IsNullId(descriptor.pixelFormat) ? face->InitializeAttribute(m_host.get(), descriptor)
                                          : face->Initialize(m_host.get(), descriptor);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetDataInt(data.get(), "PosX", posX)) || FAILED(hr = SetDataInt(data.get(), "PosY", posY)) ||
        FAILED(hr = SetDataUInt(data.get(), "ResX", resX)) || FAILED(hr = SetDataUInt(data.get(), "ResY", resY)))
        return hr;
    // The allocation flags are written for these two domains only; for other domains the argument
    // has no effect. They must be in place before Allocate runs.
    if (descriptor.domain == VEMT::DOMAIN_GraphicsCard || descriptor.domain == VEMT::DOMAIN_AllocFlags) {
        if (FAILED(hr = SetDataUInt(data.get(), "AllocFlags", allocFlags)))
            return hr;
    }
    // A zero width or height is accepted and yields an object that is described but has no memory
    // allocated here.
    if (resX != 0 && resY != 0 && FAILED(hr = data->Allocate()))
        return hr;
    // Comes after position and size are set, because the default world box is taken from the
    // object's bounds.
    hr = DeclareImageAttributes(data.get(), worldBox, alphaFlags, fieldFlags);
    *out = data.detach();
    return hr;
}

// The table is one-dimensional, so only ResX is set, and it gets none of the image attributes.
// Unlike CreateVEMTData, this always allocates; the output stays null unless every step succeeds.
HRESULT CVEMTHelper::CreateVEMTDataLUT(const VEMT::ACAttribute& attribute, ULONG entries, IACData** out)
{
    if (!out)
        return KQ_VEMT_E_NULLPOINTER;
    *out = nullptr;
    ComPtr<IACData> data;
    HRESULT hr = CreateVEMTObj(VEMT::CLSID_ACData, VEMT::IID_IACData, reinterpret_cast<void**>(data.put()), &attribute);
    if (FAILED(hr))
        return hr;
    auto face = ImageFace(data.get());
    if (!face)
        return E_NOINTERFACE;
    if (FAILED(hr = face->InitializeAttribute(m_host.get(), attribute)) ||
        FAILED(hr = SetDataUInt(data.get(), "ResX", entries)) || FAILED(hr = data->Allocate()))
        return hr;
    *out = data.detach();
    return S_OK;
}

// Copies the array into a newly allocated table, so the caller may free the array afterwards. The
// returned table belongs to the caller, and null stands for any failure. The array must hold at
// least the given number of elements of the format's type.
IACData* CVEMTHelper::WrapArrayInLUT(const void* array, ULONG entries, ULONG formatCode, const _zmbUID& domain)
{
    // Rejecting unmapped codes here matters for the size calculation below, which would otherwise
    // treat an unknown type as some real width.
    const VEMT::ACParameterType type = VEMTParamTypeFromFormat(formatCode);
    if (type == VEMT::AC_PARAM_NONE || !array || entries == 0)
        return nullptr;
    const VEMT::ACAttribute attribute{VEMT::KIND_LUT, static_cast<std::int32_t>(formatCode), domain};
    ComPtr<IACData> table;
    if (FAILED(CreateVEMTDataLUT(attribute, entries, table.put())))
        return nullptr;
    ComPtr<VEMT::IACRawBuffer> raw;
    if (ZMBFailed(table->QueryInterface(VEMT::IID_IACRawBuffer, reinterpret_cast<void**>(raw.put()))) || !raw ||
        ZMBFailed(raw->Prepare()))
        return nullptr;
    void* memory = nullptr;
    std::uint32_t bytes = 0;
    // Element size times count, widened to 64 bits before multiplying so that a large count cannot
    // wrap. For example, code 14 maps to AC_PARAM_UINT16, so 1024 entries need 2048 bytes. The
    // remaining types fall to 4 bytes, while the comparison with AC_PARAM_UINT64 relies on the
    // order of the enumeration.
    const std::uint64_t needed = std::uint64_t(entries) * (type == VEMT::AC_PARAM_DOUBLE   ? 8
                                                           : type == VEMT::AC_PARAM_UINT8  ? 1
                                                           : type == VEMT::AC_PARAM_UINT16 ? 2
                                                           : type == VEMT::AC_PARAM_INT16  ? 2
                                                           : type >= VEMT::AC_PARAM_UINT64 ? 8
                                                                                           : 4);
    // The buffer may be larger than needed but not smaller; this check is what keeps the copy
    // within the table.
    if (ZMBFailed(raw->GetBuffer(&memory, &bytes)) || !memory || bytes < needed)
        return nullptr;
    std::memcpy(memory, array, static_cast<std::size_t>(needed));
    return table.detach();
}

// ---- images

IACData* CVEMTHelper::WrapInternalImage(IUnknown* image, double* worldBox, int* alphaFlags,
                                        KQVideoFieldDominance* fieldFlags)
{
    // The image must offer IKQImage2, and its format must translate to a library format code. Any
    // failure gives null without a reason code, and a successful result is owned by the caller.
    if (!image)
        return nullptr;
    ComPtr<IKQImage2> image2;
    if (FAILED(image->QueryInterface(IID_IKQImage2, image2.put_void())))
        return nullptr;
    UINT code = 0;
    const GUID format = image2->GetFormat();
    if (FAILED(ACDataFormatFromILGUID(format, code)))
        return nullptr;
    VEMT::ACDataDescriptor descriptor{};
    descriptor.kind = VEMT::KIND_Image;
    descriptor.format = static_cast<std::int32_t>(code);
    descriptor.domain = VEMT::DOMAIN_SystemMemory;
    // The data object is created from the descriptor but neither initialized nor allocated here;
    // the wrap unit is given it as its target along with the image.
    ComPtr<IACData> data;
    if (FAILED(CreateVEMTObj(VEMT::CLSID_ACData, VEMT::IID_IACData, reinterpret_cast<void**>(data.put()), &descriptor)))
        return nullptr;
    UnitRun run;
    if (FAILED(run.Create(*this, VEMT::PU_Wrap)))
        return nullptr;
    // In the SetData and SetObject calls the last argument is 1 for what the unit reads and 0 for
    // what it writes.
    if (FAILED(run.context->SetObject("Buffer", image, 1)) || FAILED(run.context->SetData("Target", data.get(), 0)) ||
        FAILED(VEMTVerifyNExecute(run.context.get(), run.unit.get())))
        return nullptr;
    // Follows the wrap because the default world box needs the bounds of the filled target. Null
    // extras take the defaults described in DeclareImageAttributes.
    if (FAILED(DeclareImageAttributes(data.get(), worldBox, alphaFlags, fieldFlags)))
        return nullptr;
    return data.detach();
}

// The reverse of WrapInternalImage: the data goes in as "Src", and the image is fetched from the
// context's "Buffer" after the unit has run. Null is returned for null data or any failed step.
IUnknown* CVEMTHelper::ExtractInternalImage(IACData* data)
{
    if (!data)
        return nullptr;
    UnitRun run;
    if (FAILED(run.Create(*this, VEMT::PU_Extract)))
        return nullptr;
    void* image = nullptr;
    if (FAILED(run.context->SetData("Src", data, 1)) || FAILED(VEMTVerifyNExecute(run.context.get(), run.unit.get())) ||
        FAILED(run.context->GetObject("Buffer", 0, &image)))
        return nullptr;
    return static_cast<IUnknown*>(image);
}

// The other two overloads wrap their image and end up here. The destination must already exist,
// since its descriptor decides between a plain copy and a conversion.
HRESULT CVEMTHelper::ConvertVEMTImage(IACData* src, IACData* dst, bool single)
{
    if (!m_executor)
        return E_UNEXPECTED;
    if (!src || !dst)
        return KQ_VEMT_E_NULLPOINTER;
    // Source and destination being the same object counts as done. FillVEMTImage depends on this
    // when it has filled the caller's data directly.
    if (src == dst)
        return S_OK;
    VEMT::ACDataDescriptor a{}, b{};
    HRESULT hr = VEMTGetDescriptor(src, a);
    if (FAILED(hr) || FAILED(hr = VEMTGetDescriptor(dst, b)))
        return hr;
    // Only a destination described exactly as the source is served by a copy.
    const bool copy = KQIsEqualDataDescriptor(a, b) == 1;
    UnitRun run;
    if (FAILED(hr = run.Create(*this, copy ? VEMT::PU_Copy : VEMT::PU_Convert)))
        return hr;
    // The copy unit uses the name "Image" on both sides, and only the last argument of SetData, 1
    // or 0, tells source from destination. The convert unit has separate names.
    const char* inName = copy ? "Image" : "DataIn";
    const char* outName = copy ? "Image" : "DataOut";
    if (FAILED(hr = run.context->SetData(inName, src, 1)) || FAILED(hr = run.context->SetData(outName, dst, 0)))
        return hr;
    // The caller's choice is honoured only for a conversion with neither side on the graphics
    // card; a copy, or a graphics card on either side, forces the flag to 1.
    const bool one = copy || single || a.domain == VEMT::DOMAIN_GraphicsCard || b.domain == VEMT::DOMAIN_GraphicsCard;
    return m_executor->Execute(run.unit.get(), run.context.get(), one ? 1 : 0);
}

// An image wrapped at the data object's position, for the conversions between
// an image and a data object.
ComPtr<IACData> CVEMTHelper::WrapAtPositionOf(IUnknown* image, IACData* placed)
{
    // The wrapped image already comes with a reference of its own, so false makes the pointer take
    // that over instead of adding another.
    ComPtr<IACData> wrapper(WrapInternalImage(image, nullptr, nullptr, nullptr), false);
    if (!wrapper)
        return wrapper;
    // With no object to take the position from, or if it has no such values, the wrapper is placed
    // at (0, 0).
    std::int32_t x = 0, y = 0;
    if (placed) {
        GetDataValue(placed, "PosX", x);
        GetDataValue(placed, "PosY", y);
    }
    SetDataInt(wrapper.get(), "PosX", x);
    SetDataInt(wrapper.get(), "PosY", y);
    return wrapper;
}

// The wrapper takes the source's position, so both sides of the conversion lie at the same
// coordinates. A null or unwrappable image gives KQ_VEMT_E_FAILURE, whatever the underlying cause.
HRESULT CVEMTHelper::ConvertVEMTImage(IACData* src, IUnknown* dstImage, bool single)
{
    ComPtr<IACData> wrapper = WrapAtPositionOf(dstImage, src);
    return wrapper ? ConvertVEMTImage(src, wrapper.get(), single) : KQ_VEMT_E_FAILURE;
}

HRESULT CVEMTHelper::ConvertVEMTImage(IUnknown* srcImage, IACData* dst, bool single)
{
    ComPtr<IACData> wrapper = WrapAtPositionOf(srcImage, dst);
    return wrapper ? ConvertVEMTImage(wrapper.get(), dst, single) : KQ_VEMT_E_FAILURE;
}

// Creates an object with the source's position, size and attributes but none of its pixels. A null
// output pointer is caught by CreateVEMTData.
HRESULT CVEMTHelper::CloneVEMTImageNoData(IACData* src, IACData** out, const _zmbUID& domain,
                                          VEMT::ACDataDescriptor* descriptor)
{
    if (!src)
        return KQ_VEMT_E_NULLPOINTER;
    VEMT::ACDataDescriptor d{};
    HRESULT hr = VEMTGetDescriptor(src, d);
    if (FAILED(hr))
        return hr;
    // A given descriptor replaces the source's entirely, and the domain argument is then ignored.
    // Without one, a non-null domain changes the domain alone, and a null id keeps everything.
    if (descriptor)
        d = *descriptor;
    else if (!IsNullId(domain))
        d.domain = domain;
    long box[4] = {0, 0, 0, 0};
    if (FAILED(hr = Bounds(src, box)))
        return hr;
    // The world box starts as the pixel bounds, and each of the four values is then read over it
    // separately, so an attribute the source lacks keeps its pixel value.
    double world[4] = {double(box[0]), double(box[1]), double(box[2]), double(box[3])};
    static const char* const worldNames[4] = {"ACData Frame World Position (X)", "ACData Frame World Position (Y)",
                                              "ACData Frame World Size (X)", "ACData Frame World Size (Y)"};
    for (int i = 0; i < 4; ++i)
        GetDataValue(src, worldNames[i], world[i]);
    // These presets apply where the source has no such attribute. The premultiplied flag starts at
    // 1 here, whereas DeclareImageAttributes uses 0 when it is given no flags.
    int alpha[2] = {0, 1};
    std::int32_t field = 2;
    std::uint32_t allocFlags = 1;
    GetDataValue(src, "ACData Image Filled Alpha", alpha[0]);
    GetDataValue(src, "ACData Image PreMult Alpha", alpha[1]);
    GetDataValue(src, "ACData Image Field Flags", field);
    GetDataValue(src, "AllocFlags", allocFlags);
    KQVideoFieldDominance dominance = static_cast<KQVideoFieldDominance>(field);
    // Bounds gives origin and extent, which map straight to position and resolution: edges 10, 20,
    // 109, 69 become position (10, 20) and 100 by 50 pixels.
    return CreateVEMTData(d, box[0], box[1], static_cast<ULONG>(box[2]), static_cast<ULONG>(box[3]), out, world, alpha,
                          &dominance, allocFlags);
}

HRESULT CVEMTHelper::CloneVEMTImage(IACData* src, IACData** out, const _zmbUID& domain,
                                    VEMT::ACDataDescriptor* descriptor)
{
    HRESULT hr = CloneVEMTImageNoData(src, out, domain, descriptor);
    if (FAILED(hr))
        return hr;
    // The pixels go through ConvertVEMTImage, so the clone may differ from the source in format or
    // domain. If the transfer fails, the new object is released and the caller gets null.
    hr = ConvertVEMTImage(src, *out, false);
    if (FAILED(hr)) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// Fills the region, or the whole image when none is given, in place or by way of an intermediate
// image for formats that need one. The region is an offset plus a size, in the same coordinates as
// the bounds.
HRESULT CVEMTHelper::FillVEMTImage(const qbILColor& colour, IACData* data, ULONG mask, const qbILBbox2l* roi)
{
    if (!data)
        return KQ_VEMT_E_NULLPOINTER;
    VEMT::ACDataDescriptor d{};
    HRESULT hr = VEMTGetDescriptor(data, d);
    if (FAILED(hr))
        return hr;
    // Two bits of the format code mark the packed layout. Code 0x604 qualifies, since 0x604 &
    // 0x300 is 0x200, while 0x404 gives 0 and does not. On the graphics card such a format is
    // refused.
    const bool packed422 = (d.format & 0x300) == 0x200;
    if (d.domain == VEMT::DOMAIN_GraphicsCard && packed422)
        return KQ_VEMT_E_FAILURE;
    ComPtr<IACData> working(data);
    // Packed formats that also carry bit 0x400 are filled through an RGBA image in the same
    // domain. Code 0x604 takes this path; 0x204 is filled directly.
    if (d.domain != VEMT::DOMAIN_GraphicsCard && packed422 && (d.format & 0x400)) {
        VEMT::ACDataDescriptor wide{};
        wide.kind = VEMT::KIND_Image;
        wide.format = 0x404;
        wide.domain = d.domain;
        wide.pixelFormat = ZMBFromGUID(MFIF_RGBA_S2_14);
        // The clone includes the pixels because the whole intermediate image is converted back at
        // the end. With a smaller region or a partial mask, the untouched parts must still hold
        // the original content.
        if (FAILED(hr = CloneVEMTImage(data, working.put(), _zmbUID{}, &wide)))
            return hr;
    }
    UnitRun run;
    if (FAILED(hr = run.Create(*this, VEMT::PU_Fill)))
        return hr;
    long box[4] = {0, 0, 0, 0};
    if (roi)
        box[0] = roi->GetOffsetX(), box[1] = roi->GetOffsetY(), box[2] = roi->GetSizeX(), box[3] = roi->GetSizeY();
    else if (FAILED(hr = Bounds(working.get(), box)))
        return hr;
    // One mask serves two settings: "CHANNELS_TO_FILL" receives it whole, while VEMTSetFieldMask
    // keeps only bits 0x300. A mask of 0x10F therefore sends 0x10F and 0x100; the value 15 leaves
    // the field mask at 0.
    const long fieldMask = static_cast<long>(mask);
    if (FAILED(hr = VEMTSetInputColor(run.context.get(), colour.GetRed(), colour.GetGreen(), colour.GetBlue(),
                                      colour.GetAlpha())) ||
        FAILED(hr = run.context->SetData("Image", working.get(), 0)) ||
        FAILED(hr = VEMTSetROI(run.context.get(), box[0], box[1], box[2], box[3])) ||
        FAILED(hr = SetInt(run.context.get(), "CHANNELS_TO_FILL", static_cast<std::int32_t>(mask))) ||
        FAILED(hr = VEMTSetFieldMask(run.context.get(), fieldMask)) ||
        FAILED(hr = VEMTVerifyNExecute(run.context.get(), run.unit.get())))
        return hr;
    // Brings an intermediate result back into the caller's format. After a direct fill both
    // pointers are the same, and the conversion has nothing to do.
    return ConvertVEMTImage(working.get(), data, false);
}

HRESULT CVEMTHelper::FillVEMTImage(IACData** out, const VEMT::ACDataDescriptor& descriptor, long posX, long posY,
                                   ULONG resX, ULONG resY, const qbILColor& colour, double* worldBox, int* alphaFlags,
                                   KQVideoFieldDominance* fieldFlags)
{
    // The output must point to a null pointer. An object already there is refused instead of being
    // overwritten, which would lose the reference to it.
    if (!out || *out)
        return KQ_VEMT_E_NULLPOINTER;
    HRESULT hr = CreateVEMTData(descriptor, posX, posY, resX, resY, out, worldBox, alphaFlags, fieldFlags, 1);
    // Mask 15 sets the four low channel bits, and the null region means the full bounds.
    if (SUCCEEDED(hr))
        hr = FillVEMTImage(colour, *out, 15, nullptr);
    // CreateVEMTData can store an object and still return a failure from its attribute step, so
    // the pointer itself is tested. On any failure the caller is left with null.
    if (FAILED(hr) && *out) {
        (*out)->Release();
        *out = nullptr;
    }
    return hr;
}

// ---- format questions

HRESULT CVEMTHelper::IsImageDescriptorSupported(const _zmbUID& unitId, const char* parameterName, long asInput,
                                                const _zmbUID& domain, const GUID& pixelFormat)
{
    if (!m_executor)
        return E_UNEXPECTED;
    // Builds a descriptor for the question only, with no data object behind it. The pixel format
    // goes in as a GUID converted to the library's id type, and any nonzero asInput is passed on
    // as 1.
    VEMT::ACDataDescriptor d{};
    d.kind = VEMT::KIND_Image;
    d.format = -1;
    d.domain = domain;
    d.pixelFormat = ZMBFromGUID(pixelFormat);
    return m_executor->IsSupported(unitId, parameterName, asInput != 0 ? 1 : 0, d);
}

// Asks about the "Image" parameter of the one-dimensional table unit; asInput tells whether it is
// meant as source or destination.
HRESULT CVEMTHelper::IsImageDescriptorSupportedFor1dLut(long asInput, const _zmbUID& domain, const GUID& pixelFormat)
{
    return IsImageDescriptorSupported(VEMT::PU_1dLut, "Image", asInput, domain, pixelFormat);
}

// The answer depends on the data's descriptor alone, not on its pixels. Null data returns the
// error from VEMTGetDescriptor.
HRESULT CVEMTHelper::IsProcessingInPlaceSupported(IACData* data)
{
    if (!m_executor)
        return E_UNEXPECTED;
    VEMT::ACDataDescriptor d{};
    HRESULT hr = VEMTGetDescriptor(data, d);
    return FAILED(hr) ? hr : m_executor->IsInPlaceSupported(d);
}

// The library keeps every domain in system memory and answers no graphics
// query, so the query's failure is what the caller gets.
HRESULT CVEMTHelper::GetACDataGPUTextureID(ULONG& textureId, IACData* data)
{
    if (!m_service)
        return E_UNEXPECTED;
    ComPtr<IZMBUnknown> query, queryObject;
    HRESULT hr = m_service->QueryInterface(kGraphicsQueryFace, reinterpret_cast<void**>(query.put()));
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = query->QueryInterface(kGraphicsQueryObject, reinterpret_cast<void**>(queryObject.put()))))
        return hr;
    ComPtr<VEMT::IACContextInitialize> setter;
    // SetData must return exactly 0 here; even a nonzero success code counts as failure.
    if (!data ||
        FAILED(queryObject->QueryInterface(VEMT::IID_IACContextInitialize, reinterpret_cast<void**>(setter.put()))) ||
        setter->SetData("QUERY_OBJECT", data, 1) != 0)
        return KQ_VEMT_E_FAILURE;
    // The id is read into a 32-bit local because GetDataValue picks the parameter type from its
    // argument. If the read leaves the preset alone, the caller receives 0 along with the error.
    std::uint32_t id = 0;
    hr = GetDataValue(data, "TEXTURE_ID", id);
    textureId = id;
    return hr;
}

// Asks the service itself for the diagnostics interface, whereas ReadyVEMTComponents goes through
// the native interface. Here a missing interface is reported as an error.
HRESULT CVEMTHelper::DumpVEMTInfo()
{
    if (!m_service)
        return E_UNEXPECTED;
    ComPtr<VEMT::IDiagnostics> diagnostics;
    HRESULT hr = m_service->QueryInterface(VEMT::IID_IDiagnostics, reinterpret_cast<void**>(diagnostics.put()));
    if (FAILED(hr))
        return hr;
    diagnostics->Dump(0);
    return S_OK;
}

// ---- free functions

int VEMTIsFilledAlpha(IACData* data)
{
    // Null data counts as filled, while an object without the attribute counts as not filled
    // because the preset is 0.
    if (!data)
        return 1;
    std::int32_t v = 0;
    GetDataValue(data, "ACData Image Filled Alpha", v);
    return v != 0 ? 1 : 0;
}

int VEMTIsPreMultAlpha(IACData* data)
{
    // Null data gives 0 here, the opposite of VEMTIsFilledAlpha.
    if (!data)
        return 0;
    std::int32_t v = 0;
    GetDataValue(data, "ACData Image PreMult Alpha", v);
    return v != 0 ? 1 : 0;
}

void VEMTSetFilledAlpha(IACData* data, int value)
{
    if (data)
        SetDataInt(data, "ACData Image Filled Alpha", value);
}

void VEMTSetPreMultAlpha(IACData* data, int value)
{
    if (data)
        SetDataInt(data, "ACData Image PreMult Alpha", value);
}

// Null data and data without an image interface get different error codes, and in both cases the
// descriptor is left untouched. Callers here pass one that is already zeroed.
HRESULT VEMTGetDescriptor(IACData* data, VEMT::ACDataDescriptor& descriptor)
{
    if (!data)
        return KQ_VEMT_E_NULLPOINTER;
    auto face = ImageFace(data);
    if (!face)
        return E_NOINTERFACE;
    face->GetDescriptor(&descriptor);
    return S_OK;
}

// Maps the format codes of table elements to parameter types. Codes outside the list give
// AC_PARAM_NONE, which makes WrapArrayInLUT refuse the array.
VEMT::ACParameterType VEMTParamTypeFromFormat(ULONG formatCode)
{
    switch (formatCode) {
    case 1: return VEMT::AC_PARAM_DOUBLE;
    case 2: return VEMT::AC_PARAM_FLOAT;
    case 13: return VEMT::AC_PARAM_UINT8;
    case 14: return VEMT::AC_PARAM_UINT16;
    case 15: return VEMT::AC_PARAM_INT16;
    case 16: return VEMT::AC_PARAM_UINT32;
    case 17: return VEMT::AC_PARAM_INT32;
    case 18: return VEMT::AC_PARAM_UINT64;
    case 19: return VEMT::AC_PARAM_INT64;
    default: return VEMT::AC_PARAM_NONE;
    }
}

// Keeps the low four bits, so 0x30F is stored as 0xF. VEMTSetFieldMask takes bits 0x300 of the
// same kind of mask, which lets one value be passed to both.
HRESULT VEMTSetChannelMask(VEMT::IACContextInitialize* context, const long& mask)
{
    return context ? SetInt(context, "ChnlMaskg", static_cast<std::int32_t>(mask & 0xF)) : KQ_VEMT_E_NULLPOINTER;
}

HRESULT VEMTSetFieldMask(VEMT::IACContextInitialize* context, const long& mask)
{
    return context ? SetInt(context, "FieldMaskg", static_cast<std::int32_t>(mask & 0x300)) : KQ_VEMT_E_NULLPOINTER;
}

HRESULT VEMTSetROI(VEMT::IACContextInitialize* context, long left, long top, long width, long height)
{
    return context ? context->SetRect("ROI", left, top, width, height) : KQ_VEMT_E_NULLPOINTER;
}

HRESULT VEMTSetMaskBox(VEMT::IACContextInitialize* context, long left, long top, long width, long height)
{
    return context ? context->SetRect("MaskBox", left, top, width, height) : KQ_VEMT_E_NULLPOINTER;
}

// Packs the three values into one attribute, in the order kind, format code, domain, the same
// order WrapArrayInLUT uses.
HRESULT VEMTSetDomain(VEMT::IACContextInitialize* context, const _zmbUID& kind, const ULONG& formatCode,
                      const _zmbUID& domain)
{
    if (!context)
        return KQ_VEMT_E_NULLPOINTER;
    return context->SetAttribute(VEMT::ACAttribute{kind, static_cast<std::int32_t>(formatCode), domain});
}

// Both objects must come from the same creation, as in UnitRun, and every input must be set
// beforehand. ConvertVEMTImage does not use this and runs its unit through the executor.
HRESULT VEMTVerifyNExecute(VEMT::IACContextInitialize* context, VEMT::IPU* unit)
{
    if (!context || !unit)
        return KQ_VEMT_E_NULLPOINTER;
    return unit->VerifyAndExecute(context);
}

HRESULT VEMTSetInputColor(VEMT::IACContextInitialize* context, double red, double green, double blue, double alpha)
{
    if (!context)
        return KQ_VEMT_E_NULLPOINTER;
    HRESULT r = SetDouble(context, "RedC", red);
    HRESULT g = SetDouble(context, "GreenC", green);
    HRESULT b = SetDouble(context, "BlueC", blue);
    HRESULT a = SetDouble(context, "AlphaC", alpha);
    // All four components are set even if an earlier one fails, and the nonzero result latest in
    // the order red, green, blue, alpha is returned. If red and blue both fail, the caller sees
    // blue's code.
    return a != 0 ? a : b != 0 ? b : g != 0 ? g : r;
}

int VEMTIsFormatSupported(const GUID& pixelFormat, const _zmbUID&)
{
    // The table stores addresses, but the search compares the GUID values, so a caller's own copy
    // of an id matches. The pixel format alone decides the answer; a new format must be added here
    // to be reported as supported.
    static const GUID* const formats[] = {&MFIF_CbYCrY_16,
                                          &MFIF_CbYCrY709_16,
                                          &MFIF_CbYCrYA_24,
                                          &MFIF_CbYCrY709A_24,
                                          &MFIF_CbYCrY_V210,
                                          &MFIF_CbYCrY709_V210,
                                          &MFIF_CbYCrYA_V210,
                                          &MFIF_CbYCrY709A_V210,
                                          &MFIF_CbYCrY_S2_14,
                                          &MFIF_CbYCrY709_S2_14,
                                          &MFIF_CbYCrYA_S2_14,
                                          &MFIF_CbYCrY709A_S2_14,
                                          &MFIF_CbYCrY_10_6,
                                          &MFIF_CbYCrY709_10_6,
                                          &MFIF_CbYCrYA_10_6,
                                          &MFIF_CbYCrY709A_10_6,
                                          &MFIF_CbYCrY_FLOAT,
                                          &MFIF_CbYCrY709_FLOAT,
                                          &MFIF_CbYCrYA_FLOAT,
                                          &MFIF_CbYCrY709A_FLOAT,
                                          &MFIF_RGBA_RAW_32,
                                          &MFIF_RGBA_RAW_32_VIDEO,
                                          &MFIF_BGRA_RAW_32,
                                          &MFIF_BGRA_RAW_32_VIDEO,
                                          &MFIF_DIB_RAW_32,
                                          &MFIF_CbYCrA_8_4444,
                                          &MFIF_CbYCr709A_8_4444,
                                          &MFIF_RGBA_S2_14,
                                          &MFIF_BGRA_S2_14,
                                          &MFIF_CbYCrA_S2_14_4444,
                                          &MFIF_CbYCr709A_S2_14_4444,
                                          &MFIF_RGBA_RAW_64,
                                          &MFIF_RGBA_10_6,
                                          &MFIF_BGRA_10_6,
                                          &MFIF_CbYCrA_10_6_4444,
                                          &MFIF_CbYCr709A_10_6_4444,
                                          &MFIF_MONO_RAW_16_TD,
                                          &MFIF_MONO_RAW_16,
                                          &MFIF_MONO_S2_14,
                                          &MFIF_RGBA_HALF,
                                          &MFIF_BGRA_HALF,
                                          &MFIF_RGBA_FLOAT,
                                          &MFIF_CbYCrA_FLOAT_4444,
                                          &MFIF_CbYCr709A_FLOAT_4444,
                                          &MFIF_MONO_FLOAT,
                                          &MFIF_RGB_10LE,
                                          &MFIF_RGB_10BE};
    for (const GUID* f : formats)
        if (IsEqualGUID(*f, pixelFormat))
            return 1;
    return 0;
}
