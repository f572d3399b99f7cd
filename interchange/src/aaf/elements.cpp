/*
 * Presents an AAF file as a tree of elements: the file at the root, then its project, bins and
 * mobs, or the mobs directly when no project is found. An element is made by CreateInstance and
 * must then be bound by Initialize, which stores the file, parent and container before the
 * element's own project, bin or mob. EnumChildren leads down through an enumerator bound to the
 * element, and GetParent leads back up. Mob elements also answer numbered columns through two
 * tables of member pointers, one for timecodes and one for text, whose getters share a source list
 * loaded on demand.
 */
#include "tessel/aaf/elements.h"

#include "tessel/aaf/find_project.h"
#include "tessel/aaf/view_settings.h"
#include "tessel/aaf/wrap_factories.h"

#include "aaf/aaf_query.h"
#include "interface_query.h"

#include <platform/numeric_locale.h>

#include <cwchar>
#include <ctime>
#include <iterator>
#include <string>

namespace KA {

namespace {

// Hands out one interface of a model object with a reference.
template <typename I> HRESULT GiveAs(I* object, I** out)
{
    *out = object;
    object->AddRef();
    return S_OK;
}

// Creates an enumerator of class `T`, binds it to `element` and hands it out.
template <typename T>
HRESULT GiveEnumerator(HJ::ElementIF* element, HJ::ContainerIF* container, HJ::EnumElementsIF** out)
{
    HJ::EnumElementsIF* raw = nullptr;
    HRESULT hr = T::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&raw));
    if (FAILED(hr))
        return hr;
    // Until Initialize succeeds, raw is the only holder of the new object, so the failure path has
    // to release it. The out pointer is written last; the EnumChildren methods set it to null
    // beforehand, and it stays null on failure.
    hr = raw->Initialize(element, container);
    if (FAILED(hr)) {
        raw->Release();
        return hr;
    }
    *out = raw;
    return S_OK;
}

// Creates view settings of class `T`, binds them to `object` and hands them out.
template <typename T> HRESULT GiveViewSettings(IUnknown* object, HJ::ContainerIF* container, HJ::ViewSettingsIF** out)
{
    // COM promises one fixed pointer per object only for IUnknown, so the settings receive that
    // identity whichever interface the caller held.
    platform::ComPtr<IUnknown> unknown;
    HRESULT hr = object->QueryInterface(IID_IUnknown, unknown.put_void());
    if (FAILED(hr))
        return hr;
    HJ::ViewSettingsIF* raw = nullptr;
    if (FAILED(hr = T::CreateInstance(HJ::IID_ViewSettingsIF, reinterpret_cast<void**>(&raw))))
        return hr;
    // Initialize is called on the concrete class T, so the interface pointer is cast back first.
    // Its success code is passed on unchanged, whereas GiveEnumerator turns every success into
    // S_OK.
    hr = dynamic_cast<T*>(raw)->Initialize(unknown.get(), container);
    if (FAILED(hr)) {
        raw->Release();
        return hr;
    }
    *out = raw;
    return hr;
}

} // namespace

// ---- element base ----------------------------------------------------------

HRESULT CElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ElementIF)
        return GiveAs<HJ::ElementIF>(this, reinterpret_cast<HJ::ElementIF**>(out));
    // Each class answers its own interface id and leaves the rest to its base, so a query on a mob
    // element runs from CMobElement through CElement to HJ::Object.
    return HJ::Object::QueryInterface(iid, out);
}

// Common first step of the derived Initialize methods. The base object is bound to the file for
// every kind of element; the project, bin or mob goes into a member of the derived class
// afterwards. A failure must end the derived Initialize as well, since CBinElement goes on to use
// m_file.
HRESULT CElement::InitializeElement(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    HRESULT hr = Object::Initialize(file, container);
    if (FAILED(hr))
        return hr;
    m_parent = parent;
    m_file = QueryAAF<IAAFFile>(file, &hr);
    return hr;
}

// Hands out the file's IUnknown for calls that need it, after dropping whatever the out pointer
// held. Before InitializeElement has stored a file the answer is E_UNEXPECTED.
HRESULT CElement::FileUnknown(platform::ComPtr<IUnknown>& out) const
{
    if (!m_file)
        return E_UNEXPECTED;
    out.reset();
    return m_file->QueryInterface(IID_IUnknown, out.put_void());
}

// This default and the two after it answer E_NOTIMPL, so a class overrides just the lookups it
// supports: bins override the text column, mobs override all three.
HRESULT CElement::GetAttribute(const std::wstring&, std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetColumnTimecode(ULONG, HJ::TimeCode*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetColumnText(ULONG, std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT CElement::GetParent(HJ::ElementIF** out)
{
    if (!out)
        return E_INVALIDARG;
    if (!m_parent)
        return E_FAIL;
    void* identity = nullptr;
    // The query serves as a test only. The reference it yields is dropped at once, and the one the
    // caller receives is added by GiveAs.
    if (SUCCEEDED(m_parent->QueryInterface(HJ::IID_UnknownIF, &identity))) {
        if (!identity)
            return E_FAIL;
        static_cast<HJ::UnknownIF*>(identity)->Release();
    }
    return GiveAs<HJ::ElementIF>(m_parent.get(), out);
}

HRESULT CElement::GetFile(IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_file)
        return E_UNEXPECTED;
    return m_file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

// ---- file element ----------------------------------------------------------

HRESULT CFileElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CFileElement>(iid, out);
}

HRESULT CFileElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_FileElementIF)
        return GiveAs<HJ::FileElementIF>(this, reinterpret_cast<HJ::FileElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CFileElement::Initialize(IUnknown* file, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    return InitializeElement(file, parent, container);
}

HRESULT CFileElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!Initialized())
        return E_UNEXPECTED;
    return GiveViewSettings<FileViewSettings>(m_file.get(), GetOwner(), out);
}

HRESULT CFileElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    platform::ComPtr<IUnknown> file;
    HRESULT hr = FileUnknown(file);
    if (FAILED(hr))
        return hr;
    // The project is looked up only to choose the enumerator and is released on return. With a
    // project the root's children come from CEnumProjectElements; without one the mobs stand
    // directly below the root.
    platform::ComPtr<IUnknown> project;
    if (SUCCEEDED(FindProject(file.get(), project.put())))
        return GiveEnumerator<CEnumProjectElements>(this, GetOwner(), out);
    return GiveEnumerator<CEnumMobElements>(this, GetOwner(), out);
}

HRESULT CFileElement::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = L"Root";
    return S_OK;
}

// ---- project element -------------------------------------------------------

HRESULT CProjectElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CProjectElement>(iid, out);
}

HRESULT CProjectElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_ProjectElementIF)
        return GiveAs<HJ::ProjectElementIF>(this, reinterpret_cast<HJ::ProjectElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CProjectElement::Initialize(IUnknown* file, IUnknown* project, HJ::ElementIF* parent,
                                    HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    // m_project is set last. GetProject and GetViewSettings test it and answer E_UNEXPECTED while
    // it is empty.
    m_project = QueryAAF<IAAFZRKProject>(project, &hr);
    return hr;
}

HRESULT CProjectElement::GetProject(IUnknown** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_project)
        return E_UNEXPECTED;
    return m_project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
}

HRESULT CProjectElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    if (!m_project)
        return E_UNEXPECTED;
    return GiveViewSettings<ProjectViewSettings>(m_project.get(), GetOwner(), out);
}

HRESULT CProjectElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return GiveEnumerator<CEnumBinElements>(this, GetOwner(), out);
}

HRESULT CProjectElement::GetName(std::wstring* out)
{
    if (!out)
        return E_INVALIDARG;
    *out = L"Project";
    return S_OK;
}

// ---- bin element -----------------------------------------------------------

HRESULT CBinElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CBinElement>(iid, out);
}

HRESULT CBinElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_BinElementIF)
        return GiveAs<HJ::BinElementIF>(this, reinterpret_cast<HJ::BinElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CBinElement::Initialize(IUnknown* file, IUnknown* bin, HJ::ElementIF* parent, HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    m_bin = QueryAAF<IAAFZRKBin>(bin, &hr);
    if (FAILED(hr))
        return hr;
    // The bin is kept in two forms: m_bin is the AAF interface the view settings are bound to,
    // while m_binWrapper supplies the name and is what GetBin hands out.
    HJ::BinIF* wrapper = nullptr;
    hr = WrapBin(m_file.get(), bin, container, &wrapper);
    // The member takes a reference of its own on assignment, so the one received from WrapBin is
    // given back. Without that Release the wrapper would outlive the element.
    m_binWrapper = wrapper;
    if (wrapper)
        wrapper->Release();
    return hr;
}

HRESULT CBinElement::GetBin(HJ::BinIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    return GiveAs<HJ::BinIF>(m_binWrapper.get(), out);
}

HRESULT CBinElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_bin)
        return E_UNEXPECTED;
    return GiveViewSettings<BinViewSettings>(m_bin.get(), GetOwner(), out);
}

HRESULT CBinElement::GetColumnText(ULONG type, std::wstring* out)
{
    // Column 201 is the name, the same number a mob element maps to NameText. A null out pointer
    // is caught by GetName.
    if (type != 201)
        return E_NOTIMPL;
    return GetName(out);
}

HRESULT CBinElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    // The file element creates the same enumerator class; the element passed first is what sets a
    // listing of one bin apart from a listing of the file.
    return GiveEnumerator<CEnumMobElements>(this, GetOwner(), out);
}

HRESULT CBinElement::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_binWrapper)
        return E_UNEXPECTED;
    return m_binWrapper->GetName(out);
}

// ---- mob element -----------------------------------------------------------

HRESULT CMobElement::CreateInstance(const GUID& iid, void** out)
{
    return CreateAndQuery<CMobElement>(iid, out);
}

// Every slot first gets a stub that returns E_NOTIMPL, so a column without a getter can be called
// like any other and no unset member pointer is reached. The index is the column number. The
// highest one set is 201, so kColumnTypes must be at least 202.
CMobElement::CMobElement()
{
    for (ULONG type = 0; type < kColumnTypes; ++type) {
        m_getters.timecode[type] = &CMobElement::NoTimecode;
        m_getters.text[type] = &CMobElement::NoText;
    }
    m_getters.timecode[2] = &CMobElement::SourceStart;
    m_getters.timecode[3] = &CMobElement::SourceEnd;
    m_getters.timecode[5] = &CMobElement::StartPlusMarkIn;
    m_getters.timecode[6] = &CMobElement::StartPlusMarkOut;
    m_getters.timecode[25] = &CMobElement::TapeTimecode<1>;
    m_getters.timecode[26] = &CMobElement::TapeTimecode<2>;
    m_getters.timecode[27] = &CMobElement::TapeTimecode<3>;
    m_getters.timecode[28] = &CMobElement::TapeTimecode<4>;
    m_getters.timecode[29] = &CMobElement::TapeTimecode<5>;
    m_getters.timecode[56] = &CMobElement::PositionTimecode<24>;
    m_getters.timecode[57] = &CMobElement::TapeTimecode<6>;
    m_getters.timecode[58] = &CMobElement::PositionTimecode<25>;
    m_getters.timecode[59] = &CMobElement::PositionTimecode<30>;

    // TimecodeText<N> reads slot N of the timecode table, so its number must match a slot filled
    // above. Text column 3, for example, runs TimecodeText<3>, which calls SourceEnd through
    // timecode[3]. If that slot still held the stub, the text column would answer E_NOTIMPL too.
    m_getters.text[2] = &CMobElement::TimecodeText<2>;
    m_getters.text[3] = &CMobElement::TimecodeText<3>;
    m_getters.text[5] = &CMobElement::TimecodeText<5>;
    m_getters.text[6] = &CMobElement::TimecodeText<6>;
    m_getters.text[8] = &CMobElement::TapeName;
    m_getters.text[9] = &CMobElement::EditRateText;
    m_getters.text[12] = &CMobElement::CreationDateText;
    m_getters.text[25] = &CMobElement::TimecodeText<25>;
    m_getters.text[26] = &CMobElement::TimecodeText<26>;
    m_getters.text[27] = &CMobElement::TimecodeText<27>;
    m_getters.text[28] = &CMobElement::TimecodeText<28>;
    m_getters.text[29] = &CMobElement::TimecodeText<29>;
    m_getters.text[30] = &CMobElement::InkNumberText;
    m_getters.text[37] = &CMobElement::AuxiliaryInkNumberText;
    m_getters.text[39] = &CMobElement::MobText<&HJ::MobIF::GetScene>;
    m_getters.text[41] = &CMobElement::MobText<&HJ::MobIF::GetTake>;
    m_getters.text[42] = &CMobElement::MobText<&HJ::MobIF::GetSoundroll>;
    m_getters.text[43] = &CMobElement::MobText<&HJ::MobIF::GetCamroll>;
    m_getters.text[44] = &CMobElement::MobText<&HJ::MobIF::GetShootDate>;
    m_getters.text[45] = &CMobElement::MobText<&HJ::MobIF::GetLabroll>;
    m_getters.text[46] = &CMobElement::MobText<&HJ::MobIF::GetCamera>;
    m_getters.text[50] = &CMobElement::MobText<&HJ::MobIF::GetTapeID>;
    m_getters.text[54] = &CMobElement::ModificationDateText;
    m_getters.text[56] = &CMobElement::TimecodeText<56>;
    m_getters.text[57] = &CMobElement::TimecodeText<57>;
    m_getters.text[58] = &CMobElement::TimecodeText<58>;
    m_getters.text[59] = &CMobElement::TimecodeText<59>;
    m_getters.text[61] = &CMobElement::MobText<&HJ::MobIF::GetLUT>;
    m_getters.text[201] = &CMobElement::NameText;
}

CMobElement::~CMobElement()
{
    // The source list goes first, while the mob it was read from is still held.
    m_sourceList.reset();
    m_mob = nullptr;
}

HRESULT CMobElement::QueryInterface(const GUID& iid, void** out)
{
    if (!out)
        return E_POINTER;
    if (iid == HJ::IID_MobElementIF)
        return GiveAs<HJ::MobElementIF>(this, reinterpret_cast<HJ::MobElementIF**>(out));
    return CElement::QueryInterface(iid, out);
}

HRESULT CMobElement::Initialize(IUnknown* file, IUnknown* mob, IUnknown* attributes, HJ::ElementIF* parent,
                                HJ::ContainerIF* container)
{
    HRESULT hr = InitializeElement(file, parent, container);
    if (FAILED(hr))
        return hr;
    // WrapMob is given this element rather than the file and container that WrapBin gets, so the
    // element has to be bound to both before the call.
    HJ::MobIF* wrapped = nullptr;
    hr = WrapMob(this, mob, attributes, &wrapped);
    m_mob = wrapped;
    if (wrapped)
        wrapped->Release();
    return hr;
}

HRESULT CMobElement::GetMob(HJ::MobIF** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!m_mob)
        return E_UNEXPECTED;
    return GiveAs<HJ::MobIF>(m_mob.get(), out);
}

HRESULT CMobElement::GetAttribute(const std::wstring& name, std::wstring* out)
{
    if (!m_mob)
        return E_UNEXPECTED;
    return m_mob->GetMobAttribute(name, out);
}

HRESULT CMobElement::GetColumnTimecode(ULONG type, HJ::TimeCode* out)
{
    if (!out)
        return E_POINTER;
    // The type is unsigned, so this one comparison bounds the table index at both ends. Column 0
    // passes and reaches the stub.
    if (type >= kColumnTypes)
        return E_INVALIDARG;
    // The getters test m_sourceList but do not load it, so it has to be in place before the
    // dispatch. This runs even for columns that do not use the list, and a failure to load it ends
    // the call.
    const HRESULT hr = EnsureSourceList();
    if (FAILED(hr))
        return hr;
    return (this->*m_getters.timecode[type])(out);
}

HRESULT CMobElement::GetColumnText(ULONG type, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (type >= kColumnTypes)
        return E_INVALIDARG;
    // Getters may return without writing, for instance with S_FALSE when there is no source list.
    // Clearing first gives the caller an empty string then, not its old contents.
    out->clear();
    const HRESULT hr = EnsureSourceList();
    if (FAILED(hr))
        return hr;
    return (this->*m_getters.text[type])(out);
}

HRESULT CMobElement::GetViewSettings(HJ::ViewSettingsIF** out)
{
    if (out)
        *out = nullptr;
    return E_NOTIMPL;
}

HRESULT CMobElement::EnumChildren(HJ::EnumElementsIF** out)
{
    if (out)
        *out = nullptr;
    // S_FALSE is a success code, so callers have to look at the pointer, which is null here, and
    // not at SUCCEEDED alone.
    return S_FALSE;
}

HRESULT CMobElement::GetName(std::wstring* out)
{
    if (!out)
        return E_POINTER;
    if (!m_mob)
        return E_UNEXPECTED;
    std::wstring name;
    const HRESULT hr = m_mob->GetName(&name);
    if (FAILED(hr))
        return hr;
    // The usage is optional: if it cannot be read, the plain name is returned. With usage 4 the
    // suffix is joined without a space, so "Interview" becomes "Interview(Group)".
    LONG usage = 0;
    if (SUCCEEDED(m_mob->GetMobUsage(&usage)) && usage == 4)
        name += L"(Group)";
    *out = name;
    return hr;
}

// Loads the source list once and keeps it for later columns. A mob that offers no MasterMobIF
// gives S_OK with m_sourceList still empty, which getters such as SourceStart turn into S_FALSE.
// After a failed GetFilelist the error is returned, and while the member stays empty the next
// column call tries again.
HRESULT CMobElement::EnsureSourceList()
{
    if (!m_mob)
        return E_UNEXPECTED;
    if (m_sourceList)
        return S_OK;
    HJ::MasterMobIF* master = nullptr;
    if (FAILED(m_mob->QueryInterface(HJ::IID_MasterMobIF, reinterpret_cast<void**>(&master))) || !master)
        return S_OK;
    // Takes charge of the reference from QueryInterface, so it is released on return whether or
    // not GetFilelist succeeds.
    auto held = HJ::Adopt(master);
    HJ::Filelist* list = nullptr;
    const HRESULT hr = master->GetFilelist(&list);
    m_sourceList.reset(list);
    return hr;
}

HRESULT CMobElement::NoTimecode(HJ::TimeCode*)
{
    return E_NOTIMPL;
}

HRESULT CMobElement::NoText(std::wstring*)
{
    return E_NOTIMPL;
}

HRESULT CMobElement::SourceStart(HJ::TimeCode* out)
{
    return m_sourceList ? m_sourceList->GetStartingTC(out) : S_FALSE;
}

HRESULT CMobElement::SourceEnd(HJ::TimeCode* out)
{
    return m_sourceList ? m_sourceList->GetEndingTC(out) : S_FALSE;
}

// Adds a mark to the source's starting timecode; the mark-in and mark-out columns share this body.
HRESULT CMobElement::StartPlusMark(bool markOut, HJ::TimeCode* out)
{
    if (!m_sourceList)
        return S_FALSE;
    LONGLONG offset = -1;
    HRESULT hr = markOut ? m_mob->GetMarkOut(&offset) : m_mob->GetMarkIn(&offset);
    // S_FALSE also counts as success for SUCCEEDED, so the test is for S_OK exactly. Otherwise the
    // initial offset of -1 could be added to the start as if it were a mark.
    if (hr != S_OK)
        return hr;
    HJ::TimeCode start;
    hr = m_sourceList->GetStartingTC(&start);
    if (SUCCEEDED(hr))
        *out = start + offset;
    return hr;
}

template <int Which> HRESULT CMobElement::TapeTimecode(HJ::TimeCode* out)
{
    if (!m_sourceList)
        return S_FALSE;
    HJ::SourceVitals* vitals = nullptr;
    const HRESULT hr = m_sourceList->GetSourceVitals(&vitals);
    // The static_cast below has no check of its own, so only vitals that report IsTape may get
    // that far.
    if (FAILED(hr) || !vitals || !vitals->IsTape())
        return hr;
    const auto* tape = static_cast<const HJ::TapeVitals*>(vitals);
    // Which is fixed for each table entry: 1 to 5 choose Aux1 to Aux5, and column 57 passes 6,
    // which lands in the default branch.
    switch (Which) {
    case 1: return tape->GetTimecodeAux1(*out);
    case 2: return tape->GetTimecodeAux2(*out);
    case 3: return tape->GetTimecodeAux3(*out);
    case 4: return tape->GetTimecodeAux4(*out);
    case 5: return tape->GetTimecodeAux5(*out);
    default: return tape->GetTimecodeAlt25p(*out);
    }
}

// Asks the mob directly and does not use the source list. Columns 56, 58 and 59 pass the rates 24,
// 25 and 30.
template <LONG Rate> HRESULT CMobElement::PositionTimecode(HJ::TimeCode* out)
{
    return m_mob->GetPositionTimecode(Rate, 1, out);
}

// Goes to the table directly instead of through GetColumnTimecode, relying on GetColumnText to
// have run EnsureSourceList. Text is written on S_OK only; an S_FALSE is passed on with the string
// still empty.
template <ULONG Type> HRESULT CMobElement::TimecodeText(std::wstring* out)
{
    HJ::TimeCode timecode;
    const HRESULT hr = (this->*m_getters.timecode[Type])(&timecode);
    if (hr == S_OK)
        *out = timecode.Text();
    return hr;
}

HRESULT CMobElement::TapeName(std::wstring* out)
{
    if (!m_sourceList)
        return S_FALSE;
    HJ::SourceVitals* vitals = nullptr;
    const HRESULT hr = m_sourceList->GetSourceVitals(&vitals);
    if (FAILED(hr))
        return hr;
    // A source that is not a tape gives S_FALSE, a success without text, which keeps it apart from
    // a failed read.
    if (!vitals || !vitals->IsTape())
        return S_FALSE;
    *out = static_cast<const HJ::TapeVitals*>(vitals)->m_tapeName;
    return S_OK;
}

HRESULT CMobElement::EditRateText(std::wstring* out)
{
    LONG numerator = 0, denominator = 0;
    const HRESULT hr = m_mob->GetEditRate(&numerator, &denominator);
    if (FAILED(hr))
        return hr;
    // A rate without a denominator has no quotient to show.
    if (denominator == 0) {
        *out = L"[unknown]";
        return hr;
    }
    // Holds ten characters and the terminator, so 9999999.99 is the largest value that fits.
    // swprintf returns a negative number when the text is too long, and that becomes E_FAIL below.
    wchar_t text[11] = {};
    int written = 0;
    {
        // The decimal separator of %.2f follows the numeric locale, so the guard must live during
        // the formatting; the block ends it right after. The casts keep the fraction: 30000/1001
        // gives 29.97, where integer division would give 29.
        const platform::CNumericLocale decimalPoint;
        written = std::swprintf(text, std::size(text), L"%.2f",
                                static_cast<double>(numerator) / static_cast<double>(denominator));
    }
    if (written < 1)
        return E_FAIL;
    *out = text;
    return hr;
}

// Formats a count of seconds since the start of 1970 as local date and time. POSIX does not
// require localtime_r to read the time zone settings, so tzset has to run first. In UTC, 86400
// becomes "01/02/1970 00:00:00".
HRESULT FormatMobDate(LONGLONG seconds, std::wstring* out)
{
    if (!out)
        return E_POINTER;
    // The time zone as the process has it now, with its summer time rules.
    tzset();
    const auto when = static_cast<std::time_t>(seconds);
    std::tm local{};
    // Casting back reveals a value that does not fit time_t. That case and a date localtime_r
    // cannot convert both yield the placeholder with S_OK, so the column shows text instead of an
    // error.
    if (static_cast<LONGLONG>(when) != seconds || !localtime_r(&when, &local)) {
        *out = L"[unknown]";
        return S_OK;
    }
    // A four-digit year makes 19 characters, which leaves some room for longer years. wcsftime
    // returns 0 when the result does not fit.
    wchar_t text[25] = {};
    if (std::wcsftime(text, std::size(text), L"%m/%d/%Y %H:%M:%S", &local) == 0)
        return E_FAIL;
    *out = text;
    return S_OK;
}

HRESULT CMobElement::CreationDateText(std::wstring* out)
{
    LONGLONG seconds = 0;
    const HRESULT hr = m_mob->GetCreateTime(&seconds);
    if (FAILED(hr))
        return hr;
    const HRESULT formatted = FormatMobDate(seconds, out);
    // The success code of the read is kept, so an S_FALSE from GetCreateTime still reaches the
    // caller even though a date was written.
    return FAILED(formatted) ? formatted : hr;
}

HRESULT CMobElement::ModificationDateText(std::wstring* out)
{
    LONGLONG seconds = 0;
    const HRESULT hr = m_mob->GetModTime(&seconds);
    if (FAILED(hr))
        return hr;
    const HRESULT formatted = FormatMobDate(seconds, out);
    return FAILED(formatted) ? formatted : hr;
}

namespace {

// A start of 0 counts as no number: the string stays empty, as GetColumnText left it, and the
// success code is returned. A start of 1234 becomes "1234".
HRESULT InkText(HRESULT hr, LONGLONG start, std::wstring* out)
{
    if (FAILED(hr) || start == 0)
        return hr;
    *out = std::to_wstring(start);
    return hr;
}

} // namespace

// Column 30 reads GetEdgecodeStart2, while the auxiliary column 37 reads GetEdgecodeStart1.
HRESULT CMobElement::InkNumberText(std::wstring* out)
{
    LONGLONG start = 0;
    const HRESULT hr = m_mob->GetEdgecodeStart2(&start);
    return InkText(hr, start, out);
}

HRESULT CMobElement::AuxiliaryInkNumberText(std::wstring* out)
{
    LONGLONG start = 0;
    const HRESULT hr = m_mob->GetEdgecodeStart1(&start);
    return InkText(hr, start, out);
}

// One body serves the columns that are a plain string read from the mob; the MobIF method to call
// is the template argument. The ->* operator is applied to the raw interface pointer, hence the
// get().
template <HRESULT (HJ::MobIF::*Read)(std::wstring*)> HRESULT CMobElement::MobText(std::wstring* out)
{
    return (m_mob.get()->*Read)(out);
}

} // namespace KA
