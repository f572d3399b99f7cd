/*
 * Enumerates the elements below an interchange element: its file, its project, the bins of a
 * project, or the mobs of a bin or a whole file. Initialize must succeed first, since it fetches
 * the toolkit objects that Next reads. Next then builds new elements, binds each to the parent
 * element and the owner, and hands the caller a reference to each. The place in the list is
 * m_position, except for a file's mobs, where the toolkit's own enumerator keeps it.
 */
#include "tessel/aaf/elements.h"

#include "tessel/aaf/find_project.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <vector>

namespace KA {

namespace {

// Makes an element of class `T` for `iid`, lets `bind` initialise it through that
// interface, and hands out its ElementIF.
template <typename T, typename I, typename Bind> HRESULT MakeElement(const GUID& iid, Bind bind, HJ::ElementIF** out)
{
    I* raw = nullptr;
    HRESULT hr = T::CreateInstance(iid, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    // The new object's reference is owned from here on, so it is released if `bind` fails. On
    // success the caller gets a reference of its own, because this one ends with the function.
    // `out` is written only on success.
    auto element = HJ::Adopt(raw);
    if (FAILED(hr = bind(element.get())))
        return hr;
    *out = static_cast<HJ::ElementIF*>(element.get());
    (*out)->AddRef();
    return S_OK;
}

// The elements one Next stored so far: a failure part-way releases them again
// and clears their entries, so the caller owns nothing it was not told of.
class StoredElements {
public:
    // `position` is held by reference, so Keep moves the enumerator itself. The starting value is
    // copied for Undo.
    StoredElements(HJ::ElementIF** out, std::uint64_t& position) : m_out(out), m_position(position), m_start(position)
    {
    }
    ULONG Count() const { return m_count; }
    HJ::ElementIF** NextEntry() { return m_out + m_count; }
    // To be called only once the entry from NextEntry holds an element, because Undo releases
    // every entry counted here.
    void Keep()
    {
        ++m_count;
        ++m_position;
    }
    // The list stands where it stood before the call.
    HRESULT Undo(HRESULT failure, ULONG* fetched)
    {
        // If a call starts at position 4 and fails after keeping two elements, the position
        // returns from 6 to 4 and both entries are released and nulled. The failed entry itself
        // was never counted.
        m_position = m_start;
        for (ULONG i = 0; i < m_count; ++i) {
            m_out[i]->Release();
            m_out[i] = nullptr;
        }
        m_count = 0;
        if (fetched)
            *fetched = 0;
        return failure;
    }

private:
    HJ::ElementIF** m_out;
    std::uint64_t& m_position;
    std::uint64_t m_start;
    ULONG m_count = 0;
};

// The answer at an end of a list: nothing stored, `fetched` 0.
HRESULT EndOfElements(ULONG* fetched)
{
    if (fetched)
        *fetched = 0;
    return kEndOfElements;
}

// The file of the element an enumerator lists, as the toolkit's IAAFFile.
HRESULT ElementFile(HJ::ElementIF* element, platform::ComPtr<IAAFFile>& out)
{
    IUnknown* raw = nullptr;
    HRESULT hr = element->GetFile(&raw);
    platform::ComPtr<IUnknown> file;
    // The raw pointer is attached before the result is tested, so a reference handed out along
    // with a failure is still released. The other Initialize methods and NextInBin do the same.
    file.attach(raw);
    if (FAILED(hr))
        return hr;
    out = QueryAAF<IAAFFile>(file.get(), &hr);
    return hr;
}

} // namespace

// ---- enumerator base -------------------------------------------------------

HRESULT CEnumElements::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_EnumElementsIF) {
        *out = static_cast<HJ::EnumElementsIF*>(this);
        AddRef();
        return S_OK;
    }
    return HJ::Object::QueryInterface(iid, out);
}

HRESULT CEnumElements::Initialize(HJ::ElementIF* element, HJ::ContainerIF* container)
{
    m_element = element;
    return Object::Initialize(static_cast<IUnknown*>(nullptr), container);
}

HRESULT CEnumElements::Skip(ULONG count)
{
    // No end is checked here. A position beyond the list is accepted, and the following Next
    // reports the end.
    m_position += count;
    return S_OK;
}

HRESULT CEnumElements::Reset()
{
    m_position = 0;
    return S_OK;
}

HRESULT CEnumElements::Clone(HJ::EnumElementsIF** out)
{
    // Cloning is not supported. The output is nulled so that a caller ignoring the result does not
    // keep a stale pointer.
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

// ---- files and project: one element over the file ------------------------

HRESULT CEnumSingleElement::Initialize(HJ::ElementIF* element, HJ::ContainerIF* container)
{
    if (!element)
        return E_INVALIDARG;
    // The base stores the parent element and owner that MakeOne later passes to the new element.
    HRESULT hr = CEnumElements::Initialize(element, container);
    if (FAILED(hr) || FAILED(hr = ElementFile(element, m_file)))
        return hr;
    return Reset();
}

// Yields its element while the position is 0 and the end after that. A request for five gives S_OK
// with `fetched` 1. The position advances only after MakeOne succeeds, so a failed call can be
// repeated.
HRESULT CEnumSingleElement::Next(ULONG count, HJ::ElementIF** out, ULONG* fetched)
{
    if (!m_file || (count > 0 && !out))
        return E_UNEXPECTED;
    // A count of 0 has no room for the one element.
    if (count == 0 || m_position != 0)
        return EndOfElements(fetched);
    platform::ComPtr<IUnknown> file;
    HRESULT hr = m_file->QueryInterface(IID_IUnknown, file.put_void());
    if (FAILED(hr) || FAILED(hr = MakeOne(file.get(), out)))
        return hr;
    ++m_position;
    if (fetched)
        *fetched = 1;
    return S_OK;
}

HRESULT CEnumFileElements::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CEnumFileElements>(iid, out);
}

HRESULT CEnumFileElements::MakeOne(IUnknown* file, HJ::ElementIF** out)
{
    return MakeElement<CFileElement, HJ::FileElementIF>(
        HJ::IID_FileElementIF,
        [&](HJ::FileElementIF* element) { return element->Initialize(file, m_element.get(), GetOwner()); }, out);
}

HRESULT CEnumProjectElements::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CEnumProjectElements>(iid, out);
}

HRESULT CEnumProjectElements::MakeOne(IUnknown* file, HJ::ElementIF** out)
{
    platform::ComPtr<IUnknown> project;
    // The project is looked up when the element is requested, so a file without one makes Next
    // fail rather than Initialize.
    HRESULT hr = FindProject(file, project.put());
    if (FAILED(hr))
        return hr;
    return MakeElement<CProjectElement, HJ::ProjectElementIF>(
        HJ::IID_ProjectElementIF,
        [&](HJ::ProjectElementIF* element) {
            return element->Initialize(file, project.get(), m_element.get(), GetOwner());
        },
        out);
}

// ---- bins ------------------------------------------------------------------

HRESULT CEnumBinElements::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CEnumBinElements>(iid, out);
}

HRESULT CEnumBinElements::Initialize(HJ::ElementIF* element, HJ::ContainerIF* container)
{
    if (!element)
        return E_INVALIDARG;
    HRESULT hr = CEnumElements::Initialize(element, container);
    if (FAILED(hr) || FAILED(hr = ElementFile(element, m_file)))
        return hr;
    void* raw = nullptr;
    // Only an element that offers the project interface can list bins. Any other is refused with
    // the query's own failure.
    if (FAILED(hr = element->QueryInterface(HJ::IID_ProjectElementIF, &raw)))
        return hr;
    auto projectElement = HJ::Adopt(static_cast<HJ::ProjectElementIF*>(raw));
    IUnknown* rawProject = nullptr;
    hr = projectElement->GetProject(&rawProject);
    platform::ComPtr<IUnknown> project;
    project.attach(rawProject);
    if (FAILED(hr))
        return hr;
    m_project = QueryAAF<IAAFZRKProject>(project.get(), &hr);
    if (FAILED(hr))
        return hr;
    return Reset();
}

HRESULT CEnumBinElements::Next(ULONG count, HJ::ElementIF** out, ULONG* fetched)
{
    if (!m_project || !m_file || (count > 0 && !out))
        return E_UNEXPECTED;
    if (count == 0)
        return EndOfElements(fetched);
    platform::ComPtr<IUnknown> file;
    HRESULT hr = m_file->QueryInterface(IID_IUnknown, file.put_void());
    if (FAILED(hr))
        return hr;
    aafUInt32 bins = 0;
    // The count is read afresh on every call, so the end follows the project's current number of
    // bins.
    if (FAILED(hr = m_project->CountBins(&bins)))
        return hr;
    StoredElements stored(out, m_position);
    while (stored.Count() < count && m_position < bins) {
        platform::ComPtr<IAAFZRKBin> bin;
        if (FAILED(hr = m_project->GetBinAt(static_cast<aafUInt32>(m_position), bin.put())))
            return stored.Undo(hr, fetched);
        platform::ComPtr<IUnknown> binObject;
        // A successful call that yields no bin is treated as an error too. `hr` would still say
        // success in that case, hence the separate code.
        if (!bin || FAILED(hr = bin->QueryInterface(IID_IUnknown, binObject.put_void())))
            return stored.Undo(bin ? hr : E_UNEXPECTED, fetched);
        hr = MakeElement<CBinElement, HJ::BinElementIF>(
            HJ::IID_BinElementIF,
            [&](HJ::BinElementIF* element) {
                return element->Initialize(file.get(), binObject.get(), m_element.get(), GetOwner());
            },
            stored.NextEntry());
        if (FAILED(hr))
            return stored.Undo(hr, fetched);
        stored.Keep();
    }
    if (fetched)
        *fetched = stored.Count();
    // A short answer is still S_OK. With five bins and requests of three, the calls return three,
    // then two, and then the end code with nothing stored.
    return stored.Count() == 0 ? kEndOfElements : S_OK;
}

// ---- mobs ------------------------------------------------------------------

HRESULT CEnumMobElements::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CEnumMobElements>(iid, out);
}

// Chooses the source of the mobs from the interfaces the parent offers: a bin element supplies
// m_bin, a file element supplies the toolkit's enumerator m_mobs. A parent offering neither still
// initialises, and Next then answers E_UNEXPECTED.
HRESULT CEnumMobElements::Initialize(HJ::ElementIF* element, HJ::ContainerIF* container)
{
    if (!element)
        return E_INVALIDARG;
    HRESULT hr = CEnumElements::Initialize(element, container);
    if (FAILED(hr))
        return hr;
    IUnknown* rawFile = nullptr;
    hr = element->GetFile(&rawFile);
    m_file.reset();
    m_file.attach(rawFile);
    if (FAILED(hr))
        return hr;
    void* raw = nullptr;
    if (SUCCEEDED(element->QueryInterface(HJ::IID_BinElementIF, &raw))) {
        auto binElement = HJ::Adopt(static_cast<HJ::BinElementIF*>(raw));
        HJ::BinIF* bin = nullptr;
        binElement->GetBin(&bin);
        m_bin = HJ::Adopt(bin);
    }
    if (FAILED(element->QueryInterface(HJ::IID_FileElementIF, &raw)))
        return Reset();
    // The query served only as a test, so the temporary takes over the reference it returned and
    // releases it at once.
    HJ::Adopt(static_cast<HJ::FileElementIF*>(raw));
    auto file = QueryAAF<IAAFFile>(m_file.get(), &hr);
    if (FAILED(hr))
        return hr;
    platform::ComPtr<IAAFHeader> header;
    if (FAILED(hr = file->GetHeader(header.put())))
        return hr;
    // Every kind of mob is requested here. NextInFile does the narrowing to master and composition
    // mobs.
    aafSearchCrit_t criterion{};
    criterion.searchTag = kAAFByMobKind;
    criterion.tags.mobKind = kAAFAllMob;
    m_mobs.reset();
    if (FAILED(hr = header->GetMobs(&criterion, m_mobs.put())))
        return hr;
    return Reset();
}

HRESULT CEnumMobElements::Next(ULONG count, HJ::ElementIF** out, ULONG* fetched)
{
    if (count > 0 && !out)
        return E_UNEXPECTED;
    // A bin takes precedence when both sources are set, as it does in Skip.
    if (m_bin)
        return NextInBin(count, out, fetched);
    if (m_mobs)
        return NextInFile(count, out, fetched);
    return E_UNEXPECTED;
}

HRESULT CEnumMobElements::NextInBin(ULONG count, HJ::ElementIF** out, ULONG* fetched)
{
    LONG entries = 0;
    HRESULT hr = m_bin->GetElementCount(&entries);
    if (FAILED(hr))
        return hr;
    if (count == 0)
        return EndOfElements(fetched);
    StoredElements stored(out, m_position);
    // A negative entry count is treated as 0. Cast directly to unsigned, it would become a huge
    // limit.
    while (stored.Count() < count && m_position < static_cast<std::uint64_t>(entries > 0 ? entries : 0)) {
        IUnknown* rawMob = nullptr;
        IUnknown* rawAttributes = nullptr;
        hr = m_bin->GetElement(static_cast<ULONG>(m_position), &rawMob, &rawAttributes);
        platform::ComPtr<IUnknown> mob;
        platform::ComPtr<IUnknown> attributes;
        mob.attach(rawMob);
        attributes.attach(rawAttributes);
        if (FAILED(hr))
            return stored.Undo(hr, fetched);
        // Unlike the file listing, a bin entry supplies attributes as well as the mob, and both go
        // to the element.
        hr = MakeElement<CMobElement, HJ::MobElementIF>(
            HJ::IID_MobElementIF,
            [&](HJ::MobElementIF* element) {
                return element->Initialize(m_file.get(), mob.get(), attributes.get(), m_element.get(), GetOwner());
            },
            stored.NextEntry());
        if (FAILED(hr))
            return stored.Undo(hr, fetched);
        stored.Keep();
    }
    if (fetched)
        *fetched = stored.Count();
    return stored.Count() == 0 ? kEndOfElements : hr;
}

// Reads from the toolkit's enumerator and leaves m_position alone. Elements stored before the loop
// breaks stay with the caller, and `fetched` counts them whatever the result. With two clips left
// and three requested, `fetched` is 2 and the result is the failing code from NextOne.
HRESULT CEnumMobElements::NextInFile(ULONG count, HJ::ElementIF** out, ULONG* fetched)
{
    ULONG stored = 0;
    HRESULT hr = S_OK;
    while (stored < count) {
        platform::ComPtr<IAAFMob> mob;
        if (FAILED(hr = m_mobs->NextOne(mob.put())))
            break;
        // Only the clips an editor sees: master and composition mobs.
        if (!QueryAAF<IAAFMasterMob>(mob.get()) && !QueryAAF<IAAFCompositionMob>(mob.get()))
            continue;
        platform::ComPtr<IUnknown> mobObject;
        if (FAILED(hr = mob->QueryInterface(IID_IUnknown, mobObject.put_void())))
            break;
        // There is no bin entry behind these mobs, so the attributes are null.
        hr = MakeElement<CMobElement, HJ::MobElementIF>(
            HJ::IID_MobElementIF,
            [&](HJ::MobElementIF* element) {
                return element->Initialize(m_file.get(), mobObject.get(), nullptr, m_element.get(), GetOwner());
            },
            out + stored);
        if (FAILED(hr))
            break;
        ++stored;
    }
    if (fetched)
        *fetched = stored;
    return hr;
}

HRESULT CEnumMobElements::Skip(ULONG count)
{
    if (m_bin)
        return CEnumElements::Skip(count);
    if (!m_mobs)
        return E_UNEXPECTED;
    // Without a bin, the place in the list is inside m_mobs, which is moved on by drawing mobs and
    // dropping them. A failure part-way leaves it where it had got to.
    for (ULONG i = 0; i < count; ++i) {
        platform::ComPtr<IAAFMob> mob;
        const HRESULT hr = m_mobs->NextOne(mob.put());
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

HRESULT CEnumMobElements::Reset()
{
    // Both places are rewound, since either one may be in use: m_position for a bin, m_mobs for a
    // file.
    CEnumElements::Reset();
    return m_mobs ? m_mobs->Reset() : S_OK;
}

} // namespace KA
