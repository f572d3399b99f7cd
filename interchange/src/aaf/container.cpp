/*
 * Opens an AAF file from a path, a raw storage or a memory buffer, and keeps its header,
 * dictionary and writer identification for the rest of the program. The three ways of opening meet
 * in AfterOpen, which fetches those objects and registers the extension definitions; a failed open
 * is undone without saving. The mode decides what follows: 0 creates a file, 1 reads one and 2
 * modifies one, and Close saves only in modes 0 and 2. Two maps keep wrapper objects by id, each
 * entry owning a reference, and they are emptied before the file is let go. Most queries need an
 * open file and fail once Close has succeeded.
 */
#include "tessel/aaf/container.h"
#include "tessel/aaf/find_project.h"

#include "tessel/aaf/container_buffer.h"

#include "tessel/aaf/conversions.h"
#include "tessel/aaf/elements.h"
#include "tessel/aaf/extension_properties.h"
#include "tessel/aaf/image_descriptors.h"
#include "tessel/aaf/mobs.h"
#include "tessel/aaf/segments.h"
#include "tessel/aaf/sound_descriptors.h"
#include "tessel/aaf/stream_type.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <aafsdk/aaf_client.h>
#include <aafsdk/aaf_ids.h>
#include <platform/debug_output.h>
#include <platform/text.h>

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace KA {

namespace {

// GetMobIDs takes this failure code from NextOne as the normal end of the list, not as an error.
constexpr HRESULT kEndOfEnumeration = static_cast<HRESULT>(0x80120111u);

class ContainerObject final : public Container {};

// Gives back the one reference that each entry owns, then empties the map so that no released
// pointer can be found again.
template <typename Key> void ReleaseAll(std::map<Key, HJ::ObjectIF*>& map)
{
    for (auto& [key, object] : map)
        object->Release();
    map.clear();
}

// A miss returns S_FALSE, which SUCCEEDED accepts, and leaves *out untouched, so callers must test
// for S_FALSE before using the pointer. A hit adds a reference that the caller has to release.
template <typename Key> HRESULT LookupIn(std::map<Key, HJ::ObjectIF*>& map, const Key& key, HJ::ObjectIF** out)
{
    if (!out)
        return E_POINTER;
    const auto found = map.find(key);
    if (found == map.end())
        return S_FALSE;
    found->second->AddRef();
    *out = found->second;
    return S_OK;
}

template <typename Key> void StoreIn(std::map<Key, HJ::ObjectIF*>& map, const Key& key, HJ::ObjectIF* object)
{
    // The new reference is taken before the old one is released. If the same object is stored
    // again under its key, it therefore cannot be destroyed in between.
    object->AddRef();
    auto [at, inserted] = map.emplace(key, object);
    // emplace leaves an existing entry as it was, so the replacement is done by hand and the old
    // object's reference returned.
    if (!inserted) {
        at->second->Release();
        at->second = object;
    }
}

// Packs the id into 32 bytes that a map can order: 12 label bytes, the length, three instance
// bytes, then 16 material bytes from offset 16. Two ids share a cache entry only if all of these
// agree.
std::array<BYTE, 32> UMIDKey(const tagHJUMID& id)
{
    std::array<BYTE, 32> key{};
    std::memcpy(key.data(), id.SMPTELabel, 12);
    key[12] = id.length;
    key[13] = id.instanceHigh;
    key[14] = id.instanceMid;
    key[15] = id.instanceLow;
    std::memcpy(key.data() + 16, &id.material, 16);
    return key;
}

} // namespace

// The result mostly points into this record rather than holding copies. The record must stay alive
// and unchanged while the library uses the result.
aafProductIdentification_t IdentificationRecord::ForLibrary()
{
    return {companyName.data(),          productName.data(), &productVersion,
            productVersionString.data(), productID,          platform.data()};
}

// Looks for known names anywhere in the text, so a version suffix or prefix is dropped. The first
// match wins, the last test folds two names into one, and an unknown name comes back unchanged.
std::wstring CanonicalProductName(const std::wstring& name)
{
    if (name.find(L"Vorn Cantoral") != std::wstring::npos)
        return L"Vorn Cantoral";
    if (name.find(L"Framewright Ferventia") != std::wstring::npos)
        return L"Framewright Ferventia";
    if (name.find(L"Vorn Strado Pro") != std::wstring::npos || name.find(L"Vorn Tallybook") != std::wstring::npos)
        return L"Vorn Strado Pro";
    return name;
}

HRESULT Container::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<ContainerObject>(iid, out);
}

Container::~Container()
{
    if (m_isOpen) {
        // Nothing can report from here: a failure goes to the debugging output.
        const HRESULT hr = Close();
        if (FAILED(hr)) {
            char text[96];
            std::snprintf(text, sizeof text, "AAF container: saving at destruction failed (0x%08X)\n",
                          static_cast<unsigned>(hr));
            OutputDebugStringA(text);
            DropAfterFailedOpen();
        }
    }
    // Also covers a container that was never opened or is already closed. Clearing empty maps does
    // no harm.
    ReleaseCaches();
}

HRESULT Container::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ContainerIF) {
        *out = static_cast<HJ::ContainerIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

// Hands out the file object itself, although the container's property operations act on the
// header. The caller owns the returned reference.
HRESULT Container::GetInternalObject(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_file)
        return E_NOINTERFACE;
    return m_file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// Run this while the file is still held, because wrappers such as the stream type are built on
// definitions from its dictionary.
void Container::ReleaseCaches()
{
    ReleaseElements();
    ReleaseAll(m_objects);
    ReleaseAll(m_definitions);
}

// Lets go of the objects obtained from the file before the file itself, and detaches the base
// class from the header. It does not close the file; the caller must have done that.
void Container::ReleaseFile()
{
    m_essenceData.reset();
    m_essenceOffset = 0;
    m_essenceElementKey = {};
    m_dictionary.reset();
    m_header.reset();
    m_rawStorage.reset();
    m_file.reset();
    Object::Initialize(nullptr, nullptr);
}

// Closes without saving: a failed open must not write over what the user had.
void Container::DropAfterFailedOpen()
{
    ReleaseCaches();
    // m_isOpen tells whether opening got as far as AfterOpen. If it did not, the file object is
    // only released.
    if (m_file && m_isOpen)
        m_file->Close();
    m_isOpen = false;
    ReleaseFile();
}

HRESULT Container::Open(std::wstring path, LONG mode)
{
    m_isOpen = false;
    m_extensionsRegistered = false;
    m_path = std::move(path);
    m_mode = mode;
    HRESULT hr = OpenFile();
    // Vendor extensions are registered only in the modes that can write. A failure here undoes the
    // whole opening.
    if (SUCCEEDED(hr) && (m_mode == 0 || m_mode == 2))
        hr = RegisterVendorExtensions();
    if (FAILED(hr))
        DropAfterFailedOpen();
    return hr;
}

HRESULT Container::OpenRawStorage(IUnknown* storage, LONG mode)
{
    if (!storage) {
        DropAfterFailedOpen();
        return E_FAIL;
    }
    m_isOpen = false;
    m_extensionsRegistered = false;
    // A raw storage has no path, so GetFilePath gives an empty string afterwards.
    m_path.clear();
    m_mode = mode;
    HRESULT hr = S_OK;
    auto raw = QueryAAF<IAAFRawStorage>(storage, &hr);
    if (SUCCEEDED(hr))
        hr = OpenOnRawStorage(raw.get());
    if (SUCCEEDED(hr) && (m_mode == 0 || m_mode == 2))
        hr = RegisterVendorExtensions();
    if (FAILED(hr))
        DropAfterFailedOpen();
    return hr;
}

// Accepts only the project's own ContainerBuffer, since the raw storage is reached through that
// class. A foreign or null buffer returns kForeignBuffer, while an own buffer without storage
// returns E_FAIL.
HRESULT Container::OpenBuffer(HJ::ContainerBufferIF* buffer, LONG mode)
{
    m_isOpen = false;
    m_extensionsRegistered = false;
    m_mode = mode;
    auto* own = dynamic_cast<ContainerBuffer*>(buffer);
    if (!own || !own->RawStorage()) {
        DropAfterFailedOpen();
        return own ? E_FAIL : kForeignBuffer;
    }
    platform::ComPtr<IAAFRawStorage> storage(own->RawStorage());
    const HRESULT hr = OpenOnRawStorage(storage.get());
    if (FAILED(hr)) {
        DropAfterFailedOpen();
        return hr;
    }
    if (m_mode == 0 || m_mode == 2)
        RegisterVendorExtensions();
    return hr;
}

HRESULT Container::OpenFile()
{
    // The library takes 16-bit characters, whereas wchar_t is wider on some platforms. The
    // converted string is a local so that c_str() stays valid during the call.
    const std::u16string path = platform::ToUtf16(m_path);
    aafProductIdentification_t identification = m_identification.ForLibrary();
    HRESULT hr = E_UNEXPECTED;
    // Only the two writing modes pass an identification, which the library records as the writer.
    // Modes other than 0, 1 and 2 are refused before any file is touched.
    switch (m_mode) {
    case 0: hr = AAFFileOpenNewModify(path.c_str(), 0, &identification, m_file.put()); break;
    case 1: hr = AAFFileOpenExistingRead(path.c_str(), 0, m_file.put()); break;
    case 2: hr = AAFFileOpenExistingModify(path.c_str(), 0, &identification, m_file.put()); break;
    default: return E_UNEXPECTED;
    }
    if (SUCCEEDED(hr))
        hr = AfterOpen();
    return hr;
}

// Creates the file object for the mode and then opens it. The separate Open call is needed because
// AAFCreateAAFFileOnRawStorage only creates the object, while the path functions used by OpenFile
// return a file already open.
HRESULT Container::OpenOnRawStorage(IAAFRawStorage* storage)
{
    aafProductIdentification_t identification = m_identification.ForLibrary();
    HRESULT hr = E_UNEXPECTED;
    switch (m_mode) {
    case 0:
        hr = AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_new, kAAFFileAccess_modify, &kAAFFileKindKlv, 0,
                                          &identification, m_file.put());
        break;
    case 1:
        hr = AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, kAAFFileAccess_read, nullptr, 0, nullptr,
                                          m_file.put());
        break;
    case 2:
        hr = AAFCreateAAFFileOnRawStorage(storage, kAAFFileExistence_existing, kAAFFileAccess_modify, &kAAFFileKindKlv,
                                          0, &identification, m_file.put());
        break;
    default: return E_UNEXPECTED;
    }
    if (FAILED(hr))
        return hr;
    // The random-access view of the storage is kept for writable files only. It is optional:
    // opening goes on without checking whether the query succeeded.
    if (m_mode != 1)
        m_rawStorage = QueryAAF<IAAFRandomRawStorage>(storage);
    if (FAILED(hr = m_file->Open()))
        return hr;
    return AfterOpen();
}

HRESULT Container::AfterOpen()
{
    // Set before anything here can fail, so that DropAfterFailedOpen knows it has a file to close.
    m_isOpen = true;
    HRESULT hr = m_file->GetHeader(m_header.put());
    if (FAILED(hr))
        return hr;
    // The object operations of the container act on the file's header.
    if (FAILED(hr = Object::Initialize(m_header.get(), this)))
        return hr;
    if (FAILED(hr = m_file->GetDictionary(m_dictionary.put())))
        return hr;
    // Only a file opened for reading replaces m_identification with its writer's. In the other
    // modes it still describes the product under which this container writes, and the product
    // getters report that.
    if (m_mode == 1 && FAILED(hr = ReadWriterIdentification()))
        return hr;
    // From here on registration runs in every mode, reading included, and needs the dictionary
    // fetched above. The results are not checked.
    RegisterExtensionProperties();
    RegisterReadProperties(m_dictionary.get());
    RegisterEffectExtensions(m_dictionary.get());
    RegisterEdgecodeExtensions(m_dictionary.get());
    RegisterInterpolationDef(m_dictionary.get(),
                             {0xA0267C0A, 0x9A03, 0x4264, {0xA9, 0x47, 0xFF, 0x64, 0xB3, 0x9A, 0x4A, 0x6B}},
                             u"VornSineInterpolator", u"Vorn sine interpolation");
    RegisterInterpolationDef(m_dictionary.get(),
                             {0xDF394EDA, 0x6AC6, 0x4566, {0x8D, 0xBE, 0xF2, 0x8B, 0x0B, 0xDD, 0x78, 0x1A}},
                             u"VornBezierInterpolator", u"Vorn Bezier interpolation");
    RegisterInterpolationDef(m_dictionary.get(),
                             {0xA04A5439, 0x8A0E, 0x4CB7, {0x97, 0x5F, 0xA5, 0xB2, 0x55, 0x86, 0x68, 0x83}},
                             u"VornCubicInterpolator", u"Vorn cubic interpolation");
    RegisterInterpolationDef(m_dictionary.get(),
                             {0x41469145, 0x9E3A, 0x4E5C, {0x8D, 0x78, 0xE3, 0x8B, 0x51, 0x0C, 0xD0, 0xFE}},
                             u"VornTCBSplineInterpolator", u"Vorn tension continuity bias spline interpolation");
    return S_OK;
}

HRESULT Container::ReadWriterIdentification()
{
    aafUInt32 count = 0;
    HRESULT hr = m_header->CountIdentifications(&count);
    if (FAILED(hr))
        return hr;
    // A file that names no writer opens with an unknown one rather than failing.
    m_identification = IdentificationRecord{};
    m_identification.productID = aafUID_t{};
    m_identification.productVersion = aafProductVersion_t{};
    m_identification.productName.clear();
    if (count == 0)
        return S_OK;
    platform::ComPtr<IAAFIdentification> last;
    // Identifications are listed in the order of writing, so the last one names the latest writer.
    // With a count of 3 that is index 2.
    if (FAILED(hr = m_header->GetIdentificationAt(count - 1, last.put())))
        return hr;
    if (FAILED(hr = last->GetProductID(&m_identification.productID)))
        return hr;
    hr = last->GetProductVersion(&m_identification.productVersion);
    // A missing version is accepted and reads as zeros; other failures end the opening.
    if (hr == kPropertyNotPresent)
        m_identification.productVersion = aafProductVersion_t{};
    else if (FAILED(hr))
        return hr;
    aafUInt32 bytes = 0;
    if (FAILED(hr = last->GetProductNameBufLen(&bytes)))
        return hr;
    // The length comes in bytes and is turned into characters, with one more for a terminating
    // zero. With 2-byte characters, 10 bytes give a buffer of 6, and its size is passed back in
    // bytes as 12.
    std::vector<aafCharacter> name(bytes / sizeof(aafCharacter) + 1, 0);
    if (FAILED(hr = last->GetProductName(name.data(), static_cast<aafUInt32>(name.size() * sizeof(aafCharacter)))))
        return hr;
    m_identification.SetProductName(name.data());
    return S_OK;
}

// Called by AfterOpen once the dictionary is there. A new descriptor class or property set must be
// added here to be known in files of every mode.
void Container::RegisterExtensionProperties()
{
    IAAFDictionary* dictionary = m_dictionary.get();
    RegisterHeaderExtensions(dictionary);
    RegisterComponentExtensions(dictionary);
    RegisterTapeDescriptorExtensions(dictionary);
    RegisterDigitalImageDescriptorExtensions(dictionary);
    RegisterCDCIDescriptorExtensions(dictionary);
    RegisterRGBADescriptorExtensions(dictionary);
    RegisterS214RGBADescriptorClass(dictionary);
    RegisterVornYUVDescriptorClass(dictionary);
    RegisterVornRLEDescriptorClass(dictionary);
    RegisterMPEG2SoundDescriptorClass(dictionary);
    RegisterCacheDescriptorClass(dictionary);
    RegisterDigIntDescriptorClass(dictionary);
    RegisterImageDescriptorExtensions(dictionary);
}

// Does nothing if no file is open. A failed save returns early with the file still open, so the
// call can be repeated, but the cached wrappers are already gone by then.
HRESULT Container::Close()
{
    if (!m_isOpen)
        return S_OK;
    ReleaseCaches();
    if (m_mode == 0 || m_mode == 2) {
        const HRESULT saved = m_file->Save();
        if (FAILED(saved))
            return saved;
    }
    // Everything obtained from the file is released before the file is closed, and m_file itself
    // goes last because Close is called on it.
    m_dictionary.reset();
    m_header.reset();
    m_essenceData.reset();
    Object::Initialize(nullptr, nullptr);
    const HRESULT hr = m_file->Close();
    // m_isOpen and m_file stay set on failure, which is what the destructor relies on to try
    // closing again.
    if (FAILED(hr))
        return hr;
    m_isOpen = false;
    m_rawStorage.reset();
    m_file.reset();
    return hr;
}

// Saving also ends the session. After success the header and dictionary are gone, so HasMob, for
// example, returns E_FAIL. In mode 1 nothing is written.
HRESULT Container::Save()
{
    return Close();
}

HRESULT Container::GetFilePath(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    *out = m_path;
    return S_OK;
}

// The project properties live on the file's header, to which AfterOpen binds the base class.
HRESULT Container::GetProjectName(std::wstring* out)
{
    return GetStringProperty(kProjectNameProperty, out);
}

HRESULT Container::SetProjectName(const wchar_t* name)
{
    // A null name is stored as an empty string.
    return SetStringProperty(kProjectNameProperty, name ? name : L"");
}

HRESULT Container::SetProjectEditRate(HJ::Rational rate)
{
    return SetRationalProperty(kProjectEditRateProperty, rate);
}

HRESULT Container::IsWrittenByEditor(bool* out)
{
    if (!out)
        return E_POINTER;
    *out = false;
    // True if any listed writer has the id in m_identification. In read mode that is the file's
    // last writer, or a zero id if it names none.
    for (const aafUID_t& writer : kEditingProductWriters)
        *out = *out || SameAUID(writer, m_identification.productID);
    return S_OK;
}

HRESULT Container::IsWrittenByOwnProduct(bool* out)
{
    if (!out)
        return E_POINTER;
    *out = SameAUID(m_identification.productID, kOwnProductID);
    return S_OK;
}

HRESULT Container::GetWriterProductID(aafUID_t* out)
{
    if (!out)
        return E_POINTER;
    *out = m_identification.productID;
    return S_OK;
}

HRESULT Container::GetProductName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    *out = CanonicalProductName(platform::FromUtf16(m_identification.productName));
    return S_OK;
}

HRESULT Container::GetProductVersionMajor(WORD* out)
{
    if (!out)
        return E_POINTER;
    *out = m_identification.productVersion.major;
    return S_OK;
}

HRESULT Container::GetProductVersionMinor(WORD* out)
{
    if (!out)
        return E_POINTER;
    *out = m_identification.productVersion.minor;
    return S_OK;
}

HRESULT Container::HasMob(const HJ::MobID& id, bool* out)
{
    if (!out)
        return E_POINTER;
    *out = false;
    if (!m_header)
        return E_FAIL;
    platform::ComPtr<IAAFMob> mob;
    *out = SUCCEEDED(m_header->LookupMob(static_cast<aafMobID_t>(id), mob.put()));
    return S_OK;
}

HRESULT Container::GetAAFFile(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return m_file ? m_file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)) : E_FAIL;
}

HRESULT Container::GetAAFDictionary(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return m_dictionary ? m_dictionary->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out)) : E_FAIL;
}

HRESULT Container::LookupCachedObject(const tagHJUMID& id, HJ::ObjectIF** out)
{
    return LookupIn(m_objects, UMIDKey(id), out);
}

// In mode 0 the call returns S_OK without storing anything, so a later LookupCachedObject misses.
HRESULT Container::CacheObject(const tagHJUMID& id, HJ::ObjectIF* object)
{
    if (!object)
        return E_POINTER;
    // A new file's wrappers are made once each; only files that are read are walked again.
    if (m_mode != 0)
        StoreIn(m_objects, UMIDKey(id), object);
    return S_OK;
}

HRESULT Container::LookupCachedDefinition(const aafUID_t& id, HJ::ObjectIF** out)
{
    // The id is copied into a byte array because the map needs keys it can order, and std::array
    // compares element by element.
    std::array<BYTE, 16> key{};
    std::memcpy(key.data(), &id, 16);
    return LookupIn(m_definitions, key, out);
}

HRESULT Container::CacheDefinition(const aafUID_t& id, HJ::ObjectIF* object)
{
    if (!object)
        return E_POINTER;
    std::array<BYTE, 16> key{};
    std::memcpy(key.data(), &id, 16);
    StoreIn(m_definitions, key, object);
    return S_OK;
}

// Finds the type's wrapper in the cache or makes it on first use, then asks it for the wanted
// interface. Only kTypeStream can be made here; other types are served if already cached and
// otherwise give E_NOTIMPL.
HRESULT Container::GetStreamType(const GUID& type, const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    HJ::ObjectIF* cached = nullptr;
    HRESULT hr = LookupCachedDefinition(type, &cached);
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE) {
        if (!SameAUID(type, kTypeStream))
            return E_NOTIMPL;
        if (!m_dictionary)
            return E_FAIL;
        platform::ComPtr<IAAFTypeDef> definition;
        if (FAILED(hr = m_dictionary->LookupTypeDef(type, definition.put())))
            return hr;
        HJ::StreamTypeIF* made = nullptr;
        if (FAILED(hr = StreamType::CreateInstance(HJ::IID_StreamTypeIF, reinterpret_cast<void**>(&made))))
            return hr;
        // held takes its own reference and the creation reference is then dropped, so each early
        // return below frees the wrapper.
        HJ::IFPtr<HJ::StreamTypeIF> held(made);
        made->Release();
        if (FAILED(hr = dynamic_cast<StreamType*>(made)->Initialize(definition.get(), this)))
            return hr;
        if (FAILED(hr = made->QueryInterface(HJ::IID_ObjectIF, reinterpret_cast<void**>(&cached))))
            return hr;
        // The map adds its own reference, separate from the one in cached. The wrapper stays
        // cached even if the query below fails.
        CacheDefinition(type, cached);
    }
    hr = cached->QueryInterface(iid, out);
    // Drops the reference from the lookup or the query above; what the caller keeps is the one
    // from the last query.
    cached->Release();
    return hr;
}

// Appends to the list without clearing it first. On a failure during the search the list is
// emptied, including entries the caller already had in it.
HRESULT Container::GetMobIDs(std::list<HJ::MobID>* ids, LONG kind)
{
    if (!ids)
        return E_POINTER;
    if (!m_header)
        return E_FAIL;
    // Kind 4 lists the compositions that stand on their own, not every composition.
    if (kind == 4)
        return GetPlainCompositionIDs(ids);
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = ToAAFMobKind(kind);
    platform::ComPtr<IEnumAAFMobs> mobs;
    HRESULT hr = m_header->GetMobs(&criterion, mobs.put());
    if (FAILED(hr)) {
        ids->clear();
        return hr;
    }
    for (;;) {
        platform::ComPtr<IAAFMob> mob;
        hr = mobs->NextOne(mob.put());
        if (hr == kEndOfEnumeration)
            return S_OK;
        aafMobID_t id{};
        // The first test keeps GetMobID from being called on a mob that NextOne failed to deliver.
        // The second stores its result in hr, so the right error is returned.
        if (FAILED(hr) || FAILED(hr = mob->GetMobID(&id))) {
            ids->clear();
            return hr;
        }
        ids->push_back(HJ::MobID(id));
    }
}

// Builds the top element, then an enumerator over what lies beneath it. The caller receives the
// enumerator's creation reference and must release it; on failure *out stays null.
HRESULT Container::GetElements(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_header || !m_file)
        return E_UNEXPECTED;
    platform::ComPtr<IUnknown> file;
    HRESULT hr = m_file->QueryInterface(IID_IUnknown, file.put_void());
    if (FAILED(hr))
        return hr;
    // The top of the tree: the file's project when it carries one, else the file.
    HJ::ElementIF* rawTop = nullptr;
    platform::ComPtr<IUnknown> project;
    if (SUCCEEDED(FindProject(file.get(), project.put()))) {
        HJ::ProjectElementIF* element = nullptr;
        hr = CProjectElement::CreateInstance(HJ::IID_ProjectElementIF, reinterpret_cast<void**>(&element));
        if (SUCCEEDED(hr)) {
            // Set before Initialize runs, so that the adopting pointer below also frees an element
            // whose initialisation fails.
            rawTop = element;
            hr = element->Initialize(file.get(), project.get(), nullptr, this);
        }
    } else {
        HJ::FileElementIF* element = nullptr;
        hr = CFileElement::CreateInstance(HJ::IID_FileElementIF, reinterpret_cast<void**>(&element));
        if (SUCCEEDED(hr)) {
            rawTop = element;
            hr = element->Initialize(file.get(), nullptr, this);
        }
    }
    // Ownership is taken before hr is tested, so the early return cannot leak the element.
    auto top = HJ::Adopt(rawTop);
    if (FAILED(hr))
        return hr;
    HJ::EnumElementsIF* files = nullptr;
    if (FAILED(hr = CEnumFileElements::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&files))))
        return hr;
    if (FAILED(hr = files->Initialize(top.get(), this))) {
        // The enumerator is held by a plain pointer, so its creation reference has to be returned
        // by hand here.
        files->Release();
        return hr;
    }
    *out = files;
    return S_OK;
}

HRESULT Container::GetHeader(IUnknown** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_header)
        return E_UNEXPECTED;
    return m_header->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

} // namespace KA
