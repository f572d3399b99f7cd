// The element tree of an AAF file: "Root", then the file's master and
// composition mobs, or its project with the project's bins and their entries.
#include "aaf_mob_fixture.h"

#include "tessel/aaf/elements.h"
#include "tessel/aaf/find_project.h"

#include <zrk/aaf_definitions.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using aaftest::As;
using aaftest::ComPtr;

// The result these tests expect from a list that has run out. It is a failure code, so NamesOf
// stops on it as on any other error, and a test that cares which one it was compares the value.
// For a file without a project the tests only require that the list ends with a failure.
constexpr HRESULT kElementsEnd = static_cast<HRESULT>(0x80120107u);

// Turns a raw out-pointer, which arrives with a reference the caller owns, into a smart pointer.
// The smart pointer takes a reference of its own, so the one that came with the raw pointer is
// given back here; without that Release each object would stay one reference too high. Null gives
// an empty pointer. Called as a bare statement, it simply drops the object.
template <typename I> HJ::IFPtr<I> Adopted(I* raw)
{
    HJ::IFPtr<I> held(raw);
    if (raw)
        raw->Release();
    return held;
}

template <typename I> HJ::IFPtr<I> Query(HJ::UnknownIF* object, const GUID& iid, HRESULT* status = nullptr)
{
    void* raw = nullptr;
    const HRESULT hr = object->QueryInterface(iid, &raw);
    if (status)
        *status = hr;
    return Adopted(static_cast<I*>(raw));
}

// Asks for one element and checks the count along with the result: 1 with a success, 0 with a
// failure.
HJ::IFPtr<HJ::ElementIF> NextOf(HJ::EnumElementsIF* list, HRESULT* status = nullptr)
{
    HJ::ElementIF* raw = nullptr;
    // Seeded with a value that is neither of the two accepted counts, so a Next that leaves it
    // unwritten fails the check below.
    ULONG fetched = 7;
    const HRESULT hr = list->Next(1, &raw, &fetched);
    if (status)
        *status = hr;
    EXPECT_EQ(fetched, SUCCEEDED(hr) ? 1u : 0u);
    return Adopted(raw);
}

// Requires exactly S_OK. A leaf answers EnumChildren with S_FALSE and a null list, so this helper
// is not for mob elements.
HJ::IFPtr<HJ::EnumElementsIF> ChildrenOf(HJ::ElementIF* element)
{
    HJ::EnumElementsIF* raw = nullptr;
    EXPECT_EQ(element->EnumChildren(&raw), S_OK);
    return Adopted(raw);
}

std::wstring NameOf(HJ::ElementIF* element)
{
    // A GetName that reports success without writing anything leaves this text, which then shows
    // up in the comparison of names.
    std::wstring name = L"(unset)";
    EXPECT_EQ(element->GetName(&name), S_OK);
    return name;
}

// The names of what a list still holds, and the result that ended it.
std::vector<std::wstring> NamesOf(HJ::EnumElementsIF* list, HRESULT* end = nullptr)
{
    std::vector<std::wstring> names;
    // The only way out is a failing Next, so the list has to end with a failure code and not with
    // S_FALSE. The call uses the list up: a test that wants the names again, or wants to read on
    // from the start, calls Reset first.
    for (;;) {
        HRESULT hr = S_OK;
        auto element = NextOf(list, &hr);
        if (FAILED(hr)) {
            if (end)
                *end = hr;
            return names;
        }
        names.push_back(NameOf(element.get()));
    }
}

// ---- doubles of the plug-in's project and bins -------------------------------

// A toolkit object that counts its references instead of freeing itself.
template <typename I> class CountedToolkitObject : public I {
public:
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    // Reaching 0 does not delete the object, which lets the doubles live on the stack or inside
    // other objects. The owner stands for the initial count of 1, so a count back at 1 means that
    // every reference handed out since has been returned.
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    ULONG count = 1;
};

// A bin the plug-in made, whose element count can be made to fail or to claim
// entries the bin does not have.
class ZRKBinDouble final : public CountedToolkitObject<IAAFZRKBin> {
public:
    explicit ZRKBinDouble(IAAFZRKBin* real) : real(real) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The bin interface and IUnknown are answered by the double, which keeps callers on the
        // calls that can be made to fail. Any other interface comes from the real bin, and
        // references taken that way do not show in `count`.
        if (iid == IID_IUnknown || iid == IID_IAAFZRKBin) {
            *out = static_cast<IAAFZRKBin*>(this);
            AddRef();
            return S_OK;
        }
        return real->QueryInterface(iid, out);
    }
    STDMETHODIMP Initialize() override { return real->Initialize(); }
    STDMETHODIMP SetXGBinInfo(IUnknown* info) override { return real->SetXGBinInfo(info); }
    STDMETHODIMP GetXGBinInfo(IAAFZRKXGBinInfo** out) override { return real->GetXGBinInfo(out); }
    STDMETHODIMP CountBinElements(aafUInt32* out) override
    {
        // The real count is written first and then raised by `missing`, and `countResult` replaces
        // the result only if it is a failure. With one real entry and `missing` at 1 the caller is
        // told 2, while index 1 still goes to the real bin, which has nothing there.
        const HRESULT hr = real->CountBinElements(out);
        *out += missing;
        return FAILED(countResult) ? countResult : hr;
    }
    STDMETHODIMP AppendBinElement(IUnknown* element) override { return real->AppendBinElement(element); }
    STDMETHODIMP GetBinElementAt(aafUInt32 index, IAAFZRKBinElement** out) override
    {
        return real->GetBinElementAt(index, out);
    }
    // Holds the real bin for as long as the double exists; AddBin's own pointers to it are gone
    // once that method returns.
    ComPtr<IAAFZRKBin> real;
    HRESULT countResult = S_OK;
    // Entries the count claims beyond the real ones: reading one fails.
    aafUInt32 missing = 0;
};

// The plug-in's project over a list of bins; either call can be made to fail.
class ZRKProjectDouble final : public CountedToolkitObject<IAAFZRKProject> {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Unlike the bin double there is no real object behind this one, so a request for any
        // other interface is refused with a null pointer.
        if (iid == IID_IUnknown || iid == IID_IAAFZRKProject) {
            *out = static_cast<IAAFZRKProject*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The calls answered with E_NOTIMPL here are not part of the tests' walk, which reaches the
    // bins through CountBins and GetBinAt alone.
    STDMETHODIMP Initialize() override { return E_NOTIMPL; }
    STDMETHODIMP SetXGProjectInfo(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetXGProjectInfo(IAAFZRKXGProjectInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP AppendBin(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetBins(IEnumAAFPropertyValues**) override { return E_NOTIMPL; }
    STDMETHODIMP CountBins(aafUInt32* out) override
    {
        *out = static_cast<aafUInt32>(bins.size());
        // The count is written even when a failure is returned, so a caller has to go by the
        // result and not by the number.
        return countResult;
    }
    STDMETHODIMP GetBinAt(aafUInt32 index, IAAFZRKBin** out) override
    {
        // Tested before the range, so the chosen index gives kBinFailure whether or not a bin
        // exists there. The default 0xFFFFFFFF lies far beyond the few bins a test adds and so
        // leaves them all readable.
        if (index == failingBin)
            return kBinFailure;
        if (index >= bins.size())
            return E_INVALIDARG;
        *out = bins[index];
        // The caller receives a reference of its own. It lands in the bin double's `count`, which
        // is how the tests notice an element that was not released.
        bins[index]->AddRef();
        return S_OK;
    }
    // Differs from the end-of-list result and from the E_INVALIDARG of an index out of range, so a
    // test can tell that this very failure was passed through.
    static constexpr HRESULT kBinFailure = static_cast<HRESULT>(0x801201D1u);
    // Plain pointers without a reference: the fixture's own `bins` vector owns the doubles, and
    // adding one here leaves its count at 1.
    std::vector<ZRKBinDouble*> bins;
    HRESULT countResult = S_OK;
    aafUInt32 failingBin = 0xFFFFFFFF;
};

// A counted toolkit object of several interfaces; IUnknown answers as the first.
#define COUNTED_TOOLKIT_OBJECT                                                                                         \
    STDMETHODIMP_(ULONG) AddRef() override                                                                             \
    {                                                                                                                  \
        return ++count;                                                                                                \
    }                                                                                                                  \
    STDMETHODIMP_(ULONG) Release() override                                                                            \
    {                                                                                                                  \
        return --count;                                                                                                \
    }                                                                                                                  \
    ULONG count = 1;

// The file's view of its Header as the plug-in gives it: the Header's class
// knows the project property, the Header carries it and it refers to `project`.
// Everything else is the real file's.
class ProjectTypeDouble final : public IAAFTypeDef, public IAAFTypeDefObjectRef {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // Both bases derive from IUnknown, so a cast has to name the base that is meant. IUnknown
        // goes through IAAFTypeDef each time, which keeps the object's identity pointer the same
        // however it is asked for.
        if (iid == IID_IUnknown || iid == IID_IAAFTypeDef)
            *out = static_cast<IAAFTypeDef*>(this);
        else if (iid == IID_IAAFTypeDefObjectRef)
            *out = static_cast<IAAFTypeDefObjectRef*>(this);
        else
            return *out = nullptr, E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // One AddRef and one Release override those of both bases, so references taken through either
    // interface land in the same count.
    COUNTED_TOOLKIT_OBJECT
    STDMETHODIMP GetTypeCategory(eAAFTypeCategory_t* out) override { return *out = kAAFTypeCatStrongObjRef, S_OK; }
    STDMETHODIMP GetObjectType(IAAFClassDef**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateValue(IUnknown*, IAAFPropertyValue**) override { return E_NOTIMPL; }
    // The referenced object, whatever interface is asked for: the plug-in's object answers them all.
    STDMETHODIMP GetObject(IAAFPropertyValue*, REFIID, IUnknown** out) override
    {
        // Neither the property value nor the requested interface is looked at, which is why
        // HeaderDouble can hand out a null value. ZRKProjectDouble has a single line of bases, so
        // its IUnknown pointer and its project pointer are the same address. The query adds the
        // reference the caller has to release.
        return project->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(out));
    }
    STDMETHODIMP SetObject(IAAFPropertyValue*, IUnknown*) override { return E_NOTIMPL; }
    // Not owned and not counted. ProjectFileDouble sets it, and the object must outlive the file
    // double.
    IUnknown* project = nullptr;
};

// The link between the Header's class and the reference type: looking up the project property
// gives this object, and its GetTypeDef leads to `type`, which yields the project.
class ProjectPropertyDouble final : public IAAFPropertyDef {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IAAFPropertyDef)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IAAFPropertyDef*>(this);
        AddRef();
        return S_OK;
    }
    COUNTED_TOOLKIT_OBJECT
    STDMETHODIMP GetTypeDef(IAAFTypeDef** out) override
    {
        *out = &type;
        // `type` is a member and is not freed by its count, so the pointer handed out is good only
        // while the enclosing file double exists.
        type.AddRef();
        return S_OK;
    }
    STDMETHODIMP GetIsOptional(aafBoolean_t* out) override { return *out = kAAFTrue, S_OK; }
    ProjectTypeDouble type;
};

class HeaderClassDouble final : public IAAFClassDef {
public:
    // Every interface, IUnknown included, is answered by the real class. A caller that queries
    // this object therefore leaves the double and no longer sees the project property through the
    // result.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return real->QueryInterface(iid, out); }
    COUNTED_TOOLKIT_OBJECT
    STDMETHODIMP Initialize(aafUID_constref, IAAFClassDef*, aafCharacter_constptr, aafBool) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP GetParent(IAAFClassDef** out) override { return real->GetParent(out); }
    STDMETHODIMP IsConcrete(aafBool* out) override { return real->IsConcrete(out); }
    STDMETHODIMP CountPropertyDefs(aafUInt32* out) override { return real->CountPropertyDefs(out); }
    STDMETHODIMP LookupPropertyDef(aafUID_constref id, IAAFPropertyDef** out) override
    {
        // The identifiers are compared byte by byte. Only the project property is answered by the
        // double; every other one is looked up in the real class, so the Header's ordinary
        // properties keep working.
        if (std::memcmp(&id, &KA::kProjectPropertyID, sizeof id) != 0)
            return real->LookupPropertyDef(id, out);
        *out = &property;
        property.AddRef();
        return S_OK;
    }
    STDMETHODIMP RegisterNewPropertyDef(aafUID_constref, aafCharacter_constptr, IAAFTypeDef*, aafBool, aafBool,
                                        IAAFPropertyDef**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP RegisterOptionalPropertyDef(aafUID_constref, aafCharacter_constptr, IAAFTypeDef*,
                                             IAAFPropertyDef**) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP CreateInstance(REFIID, IUnknown**) override { return E_NOTIMPL; }
    // Filled in by ProjectFileDouble's constructor; the forwarding calls above go through it
    // without a check, so it has to be set before the class is used.
    ComPtr<IAAFClassDef> real;
    ProjectPropertyDouble property;
};

class HeaderDouble final : public IAAFHeader, public IAAFObject {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        // The two interfaces that lead to the project stay on the double. An interface that is not
        // overridden comes from the real Header, with its references counted there.
        if (iid == IID_IUnknown || iid == IID_IAAFHeader)
            *out = static_cast<IAAFHeader*>(this);
        else if (iid == IID_IAAFObject)
            *out = static_cast<IAAFObject*>(this);
        else
            return real->QueryInterface(iid, out);
        AddRef();
        return S_OK;
    }
    COUNTED_TOOLKIT_OBJECT
    STDMETHODIMP LookupMob(aafMobID_constref id, IAAFMob** out) override { return real->LookupMob(id, out); }
    STDMETHODIMP CountMobs(aafMobKind_t kind, aafUInt32* out) override { return real->CountMobs(kind, out); }
    STDMETHODIMP GetMobs(aafSearchCrit_t* criteria, IEnumAAFMobs** out) override
    {
        return real->GetMobs(criteria, out);
    }
    // Calls that would change the file are refused instead of forwarded, so nothing done through
    // the double alters the real Header's mobs or essence data.
    STDMETHODIMP AddMob(IAAFMob*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveMob(IAAFMob*) override { return E_NOTIMPL; }
    STDMETHODIMP CountIdentifications(aafUInt32* out) override { return real->CountIdentifications(out); }
    STDMETHODIMP GetIdentificationAt(aafUInt32 index, IAAFIdentification** out) override
    {
        return real->GetIdentificationAt(index, out);
    }
    STDMETHODIMP GetLastIdentification(IAAFIdentification** out) override { return real->GetLastIdentification(out); }
    STDMETHODIMP LookupEssenceData(aafMobID_constref id, IAAFEssenceData** out) override
    {
        return real->LookupEssenceData(id, out);
    }
    STDMETHODIMP AddEssenceData(IAAFEssenceData*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumEssenceData(IEnumAAFEssenceData** out) override { return real->EnumEssenceData(out); }

    // The detour to the project starts here. The class returned knows the project property,
    // GetPropertyValue below accepts that property, the property's type is the reference type, and
    // its GetObject returns `project`. Returning the real class instead would make the file look
    // like one without a project.
    STDMETHODIMP GetDefinition(IAAFClassDef** out) override
    {
        *out = &headerClass;
        headerClass.AddRef();
        return S_OK;
    }
    STDMETHODIMP GetDictionary(IAAFDictionary** out) override { return realObject->GetDictionary(out); }
    STDMETHODIMP GetGenerationAUID(aafUID_t*) override { return E_NOTIMPL; }
    STDMETHODIMP IsGenerationTracked(aafBoolean_t*) override { return E_NOTIMPL; }
    STDMETHODIMP EnableGenerationTracking() override { return E_NOTIMPL; }
    STDMETHODIMP DisableGenerationTracking() override { return E_NOTIMPL; }
    STDMETHODIMP GetProperties(IEnumAAFProperties**) override { return E_NOTIMPL; }
    STDMETHODIMP CountProperties(aafUInt32*) override { return E_NOTIMPL; }
    // The project property's value is only handed to the reference type, which does not read it.
    STDMETHODIMP GetPropertyValue(IAAFPropertyDef* property, IAAFPropertyValue** out) override
    {
        // Recognised by address, which works because LookupPropertyDef hands out this one member
        // object for the project property. Success with a null value is enough, and any other
        // definition is read from the real object.
        if (property == &headerClass.property) {
            *out = nullptr;
            return S_OK;
        }
        return realObject->GetPropertyValue(property, out);
    }
    STDMETHODIMP SetPropertyValue(IAAFPropertyDef*, IAAFPropertyValue*) override { return E_NOTIMPL; }
    STDMETHODIMP IsPropertyPresent(IAAFPropertyDef*, aafBoolean_t*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveOptionalProperty(IAAFPropertyDef*) override { return E_NOTIMPL; }
    STDMETHODIMP CreateOptionalPropertyValue(IAAFPropertyDef*, IAAFPropertyValue**) override { return E_NOTIMPL; }

    // Two interfaces of the same real Header, kept side by side because the forwarded calls are
    // split between IAAFHeader and IAAFObject.
    ComPtr<IAAFHeader> real;
    ComPtr<IAAFObject> realObject;
    HeaderClassDouble headerClass;
};

class ProjectFileDouble final : public IAAFFile {
public:
    // Wires the chain of doubles around a real Header. The parameter `header` hides the member of
    // the same name, hence the explicit `this->`. The real class is fetched from the real Header;
    // asking the double would return the double's own class, which would then forward to itself.
    ProjectFileDouble(IAAFHeader* header, IUnknown* project)
    {
        this->header.real = As<IAAFHeader>(header);
        this->header.realObject = As<IAAFObject>(header);
        As<IAAFObject>(header)->GetDefinition(this->header.headerClass.real.put());
        this->header.headerClass.property.type.project = project;
    }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid != IID_IUnknown && iid != IID_IAAFFile)
            return *out = nullptr, E_NOINTERFACE;
        *out = static_cast<IAAFFile*>(this);
        AddRef();
        return S_OK;
    }
    COUNTED_TOOLKIT_OBJECT
    STDMETHODIMP Open() override { return E_NOTIMPL; }
    STDMETHODIMP Save() override { return E_NOTIMPL; }
    STDMETHODIMP Close() override { return E_NOTIMPL; }
    STDMETHODIMP GetHeader(IAAFHeader** out) override
    {
        *out = &header;
        // The reference is counted on the header double and not on the file, so `count` of the
        // file double reflects only references to the file itself.
        header.AddRef();
        return S_OK;
    }
    // The dictionary is the real one; only the way through the Header is diverted.
    STDMETHODIMP GetDictionary(IAAFDictionary** out) override { return header.realObject->GetDictionary(out); }
    HeaderDouble header;
};

// ---- the file ---------------------------------------------------------------

// A clip's file as a transcode writes it (master, file and tape mobs), with a
// composition added: in header order master "Clip A", file, tape, "Edit".
class AAFElements : public aaftest::MobFile {
protected:
    // The order in which the mobs are made matters beyond this method: AddBin numbers them by
    // their place in the Header, so 1 stands for "Clip A" and 4 for "Edit". A mob added in between
    // would shift the entries of each bin in the tests below.
    void SetUp() override
    {
        MobFile::SetUp();
        // The base class has to be set up first, as it provides the dictionary. The registration
        // in turn comes before AddBin, which creates objects of the classes registered here.
        zrkRegisterAllDefinitions(dictionary.get());
        HJ::MasterMobIF* master = nullptr;
        ASSERT_EQ(container->CreateMasterMob(&master), S_OK);
        // Holds the mob until the end of the method, so the raw pointer used in the next statement
        // stays valid while the name is set.
        auto masterHeld = Adopted(master);
        ASSERT_EQ(Query<HJ::MobIF>(master, HJ::IID_MobIF)->SetName(L"Clip A"), S_OK);
        aaftest::AddEssenceFileMob(header.get(), dictionary.get());
        HJ::TapeMobIF* tape = nullptr;
        ASSERT_EQ(container->CreateTapeMob(L"Tape 1", L"", HJ::Rational{25, 1}, HJ::TimeCode(25, false, 1, 0, 0, 0),
                                           100, &tape),
                  S_OK);
        // The tape mob is needed only in the file, so the reference from CreateTapeMob is given
        // back at once.
        Adopted(tape);
        HJ::CompositionMobIF* composition = nullptr;
        ASSERT_EQ(container->CreateCompositionMob(&composition), S_OK);
        auto compositionHeld = Adopted(composition);
        ASSERT_EQ(Query<HJ::MobIF>(composition, HJ::IID_MobIF)->SetName(L"Edit"), S_OK);
        ASSERT_EQ(kac()->GetAAFFile(file.put()), S_OK);
    }
    void TearDown() override
    {
        // Released by hand because a member would otherwise hold on to the file until the fixture
        // is destroyed, which happens only after the base class has finished its TearDown.
        file.reset();
        MobFile::TearDown();
    }

    // The container's listing and the one file element it yields.
    HJ::IFPtr<HJ::ElementIF> ListedFileElement()
    {
        HJ::EnumElementsIF* raw = nullptr;
        EXPECT_EQ(container->GetElements(&raw), S_OK);
        auto top = Adopted(raw);
        // The list goes away when this method returns, so the element handed out has to live
        // without it. A container that gave no list yields an empty pointer, after the failed
        // check above.
        return top ? NextOf(top.get()) : HJ::IFPtr<HJ::ElementIF>();
    }

    // A root file element over the file, and a project element over `project` under it.
    HJ::IFPtr<HJ::ElementIF> ProjectElement(IUnknown* project, HRESULT expected = S_OK)
    {
        // `rootHeld` is dropped on return, so from then on the project element alone keeps its
        // parent alive.
        HJ::FileElementIF* root = nullptr;
        EXPECT_EQ(KA::CFileElement::CreateInstance(HJ::IID_FileElementIF, reinterpret_cast<void**>(&root)), S_OK);
        auto rootHeld = Adopted(root);
        EXPECT_EQ(root->Initialize(file.get(), nullptr, container.get()), S_OK);
        HJ::ProjectElementIF* element = nullptr;
        EXPECT_EQ(KA::CProjectElement::CreateInstance(HJ::IID_ProjectElementIF, reinterpret_cast<void**>(&element)),
                  S_OK);
        // Taken before Initialize, so the element is released properly, and can still be examined
        // by the test, when Initialize is expected to fail.
        auto held = Adopted(static_cast<HJ::ElementIF*>(element));
        EXPECT_EQ(element->Initialize(file.get(), project, root, container.get()), expected);
        return held;
    }

    // A bin named `name` listing the header's mobs of the numbers given (1-based, header order).
    ZRKBinDouble* AddBin(const char16_t* name, std::vector<int> entries)
    {
        ComPtr<IAAFObject> object, infoObject;
        EXPECT_EQ(dictionary->CreateInstance(zrkaaf::kClassZRKBin, IID_IAAFObject,
                                             reinterpret_cast<IUnknown**>(object.put())),
                  S_OK);
        EXPECT_EQ(dictionary->CreateInstance(zrkaaf::kClassXGBinInfo, IID_IAAFObject,
                                             reinterpret_cast<IUnknown**>(infoObject.put())),
                  S_OK);
        auto real = As<IAAFZRKBin>(object.get());
        auto info = As<IAAFZRKXGBinInfo>(infoObject.get());
        // The name is not stored on the bin itself but on an info object, which is named first and
        // then attached to the bin.
        EXPECT_EQ(info->Initialize(name), S_OK);
        EXPECT_EQ(real->SetXGBinInfo(info.get()), S_OK);
        aafSearchCrit_t all{};
        // A search by mob kind with the kind that matches all of them, so the numbering covers the
        // file and tape mobs too and not just those the tree shows.
        all.searchTag = kAAFByMobKind;
        all.tags.mobKind = kAAFAllMob;
        std::vector<ComPtr<IAAFMob>> mobs;
        ComPtr<IEnumAAFMobs> list;
        EXPECT_EQ(header->GetMobs(&all, list.put()), S_OK);
        // Runs until NextOne fails at the end of the enumeration. The vector takes its own copy of
        // each pointer, and the reset empties `mob` before its address is handed out again.
        for (ComPtr<IAAFMob> mob; SUCCEEDED(list->NextOne(mob.put())); mob.reset())
            mobs.push_back(mob);
        for (int entry : entries) {
            ComPtr<IAAFObject> element;
            EXPECT_EQ(dictionary->CreateInstance(zrkaaf::kClassZRKBinElement, IID_IAAFObject,
                                                 reinterpret_cast<IUnknown**>(element.put())),
                      S_OK);
            // Numbers start at 1 and the vector at 0: entry 4 reads mobs[3], which is "Edit".
            // Entry 0 turns into a huge index and, like 5, makes `at` throw instead of picking a
            // wrong mob.
            EXPECT_EQ(As<IAAFZRKBinElement>(element.get())->SetMob(dictionary.get(), mobs.at(entry - 1).get()), S_OK);
            ComPtr<IAAFClassDef> cls;
            ComPtr<IAAFPropertyDef> attributes;
            ComPtr<IAAFTypeDef> type;
            ComPtr<IAAFPropertyValue> empty;
            // The entry is given an attribute list that is present but empty. The property is
            // found through the element's class, its type makes the empty array, and the value is
            // set before the entry goes into the bin.
            EXPECT_EQ(element->GetDefinition(cls.put()), S_OK);
            EXPECT_EQ(cls->LookupPropertyDef(zrkaaf::kPropBinElementAttributes, attributes.put()), S_OK);
            EXPECT_EQ(attributes->GetTypeDef(type.put()), S_OK);
            EXPECT_EQ(As<IAAFTypeDefVariableArray>(type.get())->CreateEmptyValue(empty.put()), S_OK);
            EXPECT_EQ(element->SetPropertyValue(attributes.get(), empty.get()), S_OK);
            EXPECT_EQ(real->AppendBinElement(element.get()), S_OK);
        }
        // The double is allocated on its own, so its address stays the same when the vector grows.
        // Both the pointer in `project.bins` and the one returned rely on that.
        auto& bin = bins.emplace_back(std::make_unique<ZRKBinDouble>(real.get()));
        project.bins.push_back(bin.get());
        return bin.get();
    }

    ComPtr<IUnknown> file;
    // Lives in the fixture, so elements held by local variables of a test are gone before the
    // project and its bins are destroyed.
    ZRKProjectDouble project;
    std::vector<std::unique_ptr<ZRKBinDouble>> bins;
};

// ---- a file without project --------------------------------------------------

TEST_F(AAFElements, TheListingYieldsOneRootWhoseChildrenAreTheMasterAndCompositionMobs)
{
    HJ::EnumElementsIF* raw = nullptr;
    ASSERT_EQ(container->GetElements(&raw), S_OK);
    auto top = Adopted(raw);
    auto root = NextOf(top.get());
    ASSERT_TRUE(root);
    EXPECT_EQ(NameOf(root.get()), L"Root");
    EXPECT_TRUE(Query<HJ::FileElementIF>(root.get(), HJ::IID_FileElementIF));

    // Its parent is the root element the container made over the same file; that one has none.
    HJ::ElementIF* rawParent = nullptr;
    ASSERT_EQ(root->GetParent(&rawParent), S_OK);
    auto parent = Adopted(rawParent);
    EXPECT_EQ(NameOf(parent.get()), L"Root");
    HJ::ElementIF* none = nullptr;
    EXPECT_EQ(parent->GetParent(&none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    IUnknown* rootFile = nullptr;
    ASSERT_EQ(root->GetFile(&rootFile), S_OK);
    ComPtr<IUnknown> rootFileHeld;
    // `attach` takes over the reference GetFile returned without adding another, so it is released
    // when the test ends.
    rootFileHeld.attach(rootFile);
    EXPECT_EQ(rootFile, file.get());

    // One element between resets: a second Next writes nothing.
    HJ::ElementIF* untouched = reinterpret_cast<HJ::ElementIF*>(0x1);
    ULONG fetched = 5;
    EXPECT_EQ(top->Next(1, &untouched, &fetched), kElementsEnd);
    EXPECT_EQ(untouched, reinterpret_cast<HJ::ElementIF*>(0x1));
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(top->Reset(), S_OK);
    // A count of 0 reports the end even though the list has just been reset, yet does not use up
    // the element: the names read next still contain "Root".
    EXPECT_EQ(top->Next(0, &untouched, &fetched), kElementsEnd);
    EXPECT_EQ(untouched, reinterpret_cast<HJ::ElementIF*>(0x1));
    EXPECT_EQ(NamesOf(top.get()), std::vector<std::wstring>{L"Root"});

    auto children = ChildrenOf(root.get());
    HRESULT end = S_OK;
    // The file and tape mobs lie between these two in the Header and are left out by Next.
    EXPECT_EQ(NamesOf(children.get(), &end), (std::vector<std::wstring>{L"Clip A", L"Edit"}));
    EXPECT_TRUE(FAILED(end));

    // File mode: a count of 0 is no end; Skip walks the header's mobs unfiltered.
    EXPECT_EQ(children->Reset(), S_OK);
    EXPECT_EQ(children->Next(0, nullptr, &fetched), S_OK);
    EXPECT_EQ(fetched, 0u);
    // Passes over "Clip A". The file and tape mobs that follow are then filtered out by Next, so
    // the first name read is "Edit".
    EXPECT_EQ(children->Skip(1), S_OK);
    EXPECT_EQ(NamesOf(children.get()), std::vector<std::wstring>{L"Edit"});
    EXPECT_EQ(children->Reset(), S_OK);

    HJ::EnumElementsIF* clone = reinterpret_cast<HJ::EnumElementsIF*>(0x1);
    EXPECT_EQ(top->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(children->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(clone, nullptr);
}

TEST_F(AAFElements, MobElementsAreLeavesOverTheirMobs)
{
    auto root = ListedFileElement();
    auto children = ChildrenOf(root.get());
    // The mob kinds expected in list order, 3 for the master mob "Clip A" and 4 for the
    // composition "Edit".
    const LONG kinds[] = {3, 4};
    for (LONG kind : kinds) {
        auto element = NextOf(children.get());
        ASSERT_TRUE(element);
        auto mobElement = Query<HJ::MobElementIF>(element.get(), HJ::IID_MobElementIF);
        ASSERT_TRUE(mobElement);
        HJ::MobIF* rawMob = nullptr;
        ASSERT_EQ(mobElement->GetMob(&rawMob), S_OK);
        LONG got = 0;
        // The temporary pointer lives to the end of the statement, so the mob is released right
        // after its kind has been read.
        EXPECT_EQ(Adopted(rawMob)->GetMobKind(&got), S_OK);
        EXPECT_EQ(got, kind);
        HJ::EnumElementsIF* none = reinterpret_cast<HJ::EnumElementsIF*>(0x1);
        // S_FALSE counts as a success, so code that tests only with SUCCEEDED must also expect the
        // null list that comes with it.
        EXPECT_EQ(element->EnumChildren(&none), S_FALSE);
        EXPECT_EQ(none, nullptr);
        HJ::ViewSettingsIF* view = nullptr;
        EXPECT_EQ(element->GetViewSettings(&view), E_NOTIMPL);
        // The name column: the composition's name; the master mob of this file has no
        // source to describe, and that failure is every column's answer.
        std::wstring text = L"kept";
        if (kind == 4) {
            EXPECT_EQ(element->GetColumnText(201, &text), S_OK);
            EXPECT_EQ(text, L"Edit");
        } else {
            EXPECT_TRUE(FAILED(element->GetColumnText(201, &text)));
            // The failing call has replaced "kept": a caller finds an empty text after a failure,
            // not its previous one.
            EXPECT_EQ(text, L"");
        }
    }
}

TEST_F(AAFElements, ALeafKeepsItsChainAliveUpToTheRoot)
{
    // Declared outside the block, so the leaf outlives the root element and the list it came from.
    HJ::IFPtr<HJ::ElementIF> leaf;
    {
        auto root = ListedFileElement();
        auto children = ChildrenOf(root.get());
        leaf = NextOf(children.get());
    }
    ASSERT_TRUE(leaf);
    // Gives up the fixture's reference to the container as well. What can still be reached from
    // here on is kept alive through the leaf.
    container = nullptr;
    std::vector<std::wstring> chain;
    HJ::IFPtr<HJ::ElementIF> at = leaf;
    for (;;) {
        HJ::ElementIF* raw = nullptr;
        if (at->GetParent(&raw) != S_OK)
            break;
        // The parent is fetched with its own reference before the child in `at` is let go. The
        // walk ends when the topmost element refuses GetParent, after the listed file element and
        // the container's root element above it, hence two times "Root".
        at = Adopted(raw);
        chain.push_back(NameOf(at.get()));
    }
    EXPECT_EQ(chain, (std::vector<std::wstring>{L"Root", L"Root"}));
}

TEST_F(AAFElements, CallsBeforeInitializeAndNullOutsAreRefused)
{
    HJ::FileElementIF* fresh = nullptr;
    ASSERT_EQ(KA::CFileElement::CreateInstance(HJ::IID_FileElementIF, reinterpret_cast<void**>(&fresh)), S_OK);
    auto element = Adopted(static_cast<HJ::ElementIF*>(fresh));
    IUnknown* unknown = nullptr;
    HJ::ViewSettingsIF* view = nullptr;
    HJ::EnumElementsIF* list = nullptr;
    // Two kinds of refusal are kept apart: E_UNEXPECTED for an object that was not initialised,
    // E_INVALIDARG for a null out-pointer. The null checks below are made on the same
    // uninitialised element, so there the bad argument is what gets reported.
    EXPECT_EQ(element->GetFile(&unknown), E_UNEXPECTED);
    EXPECT_EQ(element->GetViewSettings(&view), E_UNEXPECTED);
    EXPECT_EQ(element->EnumChildren(&list), E_UNEXPECTED);
    EXPECT_EQ(element->GetParent(nullptr), E_INVALIDARG);
    EXPECT_EQ(element->GetName(nullptr), E_INVALIDARG);
    EXPECT_EQ(element->GetFile(nullptr), E_INVALIDARG);

    HJ::ProjectElementIF* project = nullptr;
    ASSERT_EQ(KA::CProjectElement::CreateInstance(HJ::IID_ProjectElementIF, reinterpret_cast<void**>(&project)), S_OK);
    auto projectHeld = Adopted(static_cast<HJ::ElementIF*>(project));
    EXPECT_EQ(project->GetProject(&unknown), E_UNEXPECTED);
    EXPECT_EQ(project->GetViewSettings(&view), E_UNEXPECTED);
    EXPECT_EQ(project->GetName(nullptr), E_INVALIDARG);

    // One enumerator of each kind, created but not initialised, so the loop below holds them all
    // to the same refusals.
    HJ::EnumElementsIF* made[4] = {};
    ASSERT_EQ(KA::CEnumFileElements::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&made[0])), S_OK);
    ASSERT_EQ(KA::CEnumProjectElements::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&made[1])),
              S_OK);
    ASSERT_EQ(KA::CEnumBinElements::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&made[2])), S_OK);
    ASSERT_EQ(KA::CEnumMobElements::CreateInstance(HJ::IID_EnumElementsIF, reinterpret_cast<void**>(&made[3])), S_OK);
    for (HJ::EnumElementsIF* raw : made) {
        auto held = Adopted(raw);
        HJ::ElementIF* out = nullptr;
        ULONG fetched = 3;
        EXPECT_EQ(held->Next(1, &out, &fetched), E_UNEXPECTED);
        EXPECT_EQ(out, nullptr);
        // An enumerator cannot be started without the element whose children it lists, even if the
        // container is given.
        EXPECT_EQ(held->Initialize(static_cast<HJ::ElementIF*>(nullptr), container.get()), E_INVALIDARG);
    }

    // An initialised enumerator refuses a null array for a count above 0.
    auto root = ListedFileElement();
    auto children = ChildrenOf(root.get());
    EXPECT_EQ(children->Next(1, nullptr, nullptr), E_UNEXPECTED);
    // The refused call has not moved the position: both names are still to come.
    EXPECT_EQ(NamesOf(children.get()), (std::vector<std::wstring>{L"Clip A", L"Edit"}));
}

// ---- a file with a project ---------------------------------------------------

TEST_F(AAFElements, AProjectElementListsItsBinsAndEachBinItsEntriesInOrder)
{
    // Entered against the Header's order, in which "Clip A" comes first, so the entries read back
    // below prove that the bin's order is followed.
    AddBin(u"Dailies", {4, 1});
    AddBin(u"Selects", {1});
    auto element = ProjectElement(&project);
    EXPECT_EQ(NameOf(element.get()), L"Project");
    HRESULT hr = S_OK;
    EXPECT_FALSE(Query<HJ::FileElementIF>(element.get(), HJ::IID_FileElementIF, &hr));
    EXPECT_EQ(hr, E_NOINTERFACE);
    auto projectElement = Query<HJ::ProjectElementIF>(element.get(), HJ::IID_ProjectElementIF);
    IUnknown* got = nullptr;
    ASSERT_EQ(projectElement->GetProject(&got), S_OK);
    EXPECT_EQ(got, static_cast<IUnknown*>(&project));
    got->Release();
    HJ::ViewSettingsIF* view = nullptr;
    ASSERT_EQ(element->GetViewSettings(&view), S_OK);
    LONG columns = 0;
    EXPECT_EQ(view->GetColumnCount(&columns), S_OK);
    EXPECT_EQ(columns, 1);
    view->Release();

    auto binList = ChildrenOf(element.get());
    HRESULT end = S_OK;
    EXPECT_EQ(NamesOf(binList.get(), &end), (std::vector<std::wstring>{L"Dailies", L"Selects"}));
    EXPECT_EQ(end, kElementsEnd);

    // Two at once, then entries of the first bin in the bin's order.
    ASSERT_EQ(binList->Reset(), S_OK);
    HJ::ElementIF* pair[2] = {};
    ULONG fetched = 0;
    ASSERT_EQ(binList->Next(2, pair, &fetched), S_OK);
    EXPECT_EQ(fetched, 2u);
    // The first element is kept for the checks that follow. The second is wrapped only to be
    // released, since Next handed out a reference for each.
    auto dailies = Adopted(pair[0]);
    Adopted(pair[1]);
    auto binElement = Query<HJ::BinElementIF>(dailies.get(), HJ::IID_BinElementIF);
    ASSERT_TRUE(binElement);
    HJ::BinIF* wrapper = nullptr;
    ASSERT_EQ(binElement->GetBin(&wrapper), S_OK);
    std::wstring binName;
    EXPECT_EQ(wrapper->GetName(&binName), S_OK);
    EXPECT_EQ(binName, L"Dailies");
    wrapper->Release();
    HJ::ElementIF* rawParent = nullptr;
    ASSERT_EQ(dailies->GetParent(&rawParent), S_OK);
    // The wrapped parent lasts until the end of the statement, long enough for NameOf to use the
    // plain pointer.
    EXPECT_EQ(NameOf(Adopted(rawParent).get()), L"Project");

    auto entries = ChildrenOf(dailies.get());
    EXPECT_EQ(NamesOf(entries.get(), &end), (std::vector<std::wstring>{L"Edit", L"Clip A"}));
    EXPECT_EQ(end, kElementsEnd);
    // Bin mode: Skip moves the position; a count of 0 is the end.
    EXPECT_EQ(entries->Reset(), S_OK);
    // The bin lists "Edit" and then "Clip A", so skipping one leaves only the latter.
    EXPECT_EQ(entries->Skip(1), S_OK);
    EXPECT_EQ(NamesOf(entries.get()), std::vector<std::wstring>{L"Clip A"});
    HJ::ElementIF* untouched = reinterpret_cast<HJ::ElementIF*>(0x1);
    EXPECT_EQ(entries->Next(0, &untouched, &fetched), kElementsEnd);
    EXPECT_EQ(untouched, reinterpret_cast<HJ::ElementIF*>(0x1));
    EXPECT_EQ(fetched, 0u);
    HJ::EnumElementsIF* clone = nullptr;
    EXPECT_EQ(binList->Clone(&clone), E_NOTIMPL);
    EXPECT_EQ(entries->Clone(&clone), E_NOTIMPL);

    // On the bins: a count of 0 and a Skip past the end are both the end, with the array untouched.
    EXPECT_EQ(binList->Reset(), S_OK);
    fetched = 9;
    EXPECT_EQ(binList->Next(0, &untouched, &fetched), kElementsEnd);
    EXPECT_EQ(fetched, 0u);
    // Skipping 5 of 2 bins is itself a success; the caller learns that the list is exhausted only
    // from the next call to Next.
    EXPECT_EQ(binList->Skip(5), S_OK);
    EXPECT_EQ(binList->Next(1, &untouched, &fetched), kElementsEnd);
    EXPECT_EQ(untouched, reinterpret_cast<HJ::ElementIF*>(0x1));
}

// Runs the whole tree over the doubles, from the file through project and bin down to an entry and
// back up. The real Header still holds its mobs, so a list with "Project" alone shows that the
// project takes their place instead of joining them.
TEST_F(AAFElements, AFileWhoseHeaderRefersToAProjectHasTheProjectAsItsOnlyChild)
{
    AddBin(u"Dailies", {1, 4});
    ProjectFileDouble projectFile(header.get(), &project);
    {
        HJ::FileElementIF* raw = nullptr;
        ASSERT_EQ(KA::CFileElement::CreateInstance(HJ::IID_FileElementIF, reinterpret_cast<void**>(&raw)), S_OK);
        auto root = Adopted(static_cast<HJ::ElementIF*>(raw));
        // The file double goes in where the fixture's file would, while the container remains the
        // one of the real file.
        ASSERT_EQ(raw->Initialize(&projectFile, nullptr, container.get()), S_OK);
        auto children = ChildrenOf(root.get());
        HRESULT end = S_OK;
        EXPECT_EQ(NamesOf(children.get(), &end), std::vector<std::wstring>{L"Project"});
        EXPECT_EQ(end, kElementsEnd);
        ASSERT_EQ(children->Reset(), S_OK);
        HJ::ElementIF* untouched = reinterpret_cast<HJ::ElementIF*>(0x1);
        ULONG fetched = 4;
        EXPECT_EQ(children->Next(0, &untouched, &fetched), kElementsEnd);
        EXPECT_EQ(untouched, reinterpret_cast<HJ::ElementIF*>(0x1));
        EXPECT_EQ(fetched, 0u);
        // Still available because the call with a count of 0 did not consume it.
        auto projectElement = NextOf(children.get());
        ASSERT_TRUE(projectElement);
        EXPECT_FALSE(Query<HJ::FileElementIF>(projectElement.get(), HJ::IID_FileElementIF));
        IUnknown* got = nullptr;
        ASSERT_EQ(Query<HJ::ProjectElementIF>(projectElement.get(), HJ::IID_ProjectElementIF)->GetProject(&got), S_OK);
        EXPECT_EQ(got, static_cast<IUnknown*>(&project));
        got->Release();

        auto binList = ChildrenOf(projectElement.get());
        auto bin = NextOf(binList.get());
        ASSERT_TRUE(bin);
        EXPECT_EQ(NameOf(bin.get()), L"Dailies");
        auto entries = ChildrenOf(bin.get());
        auto leaf = NextOf(entries.get());
        ASSERT_TRUE(leaf);
        EXPECT_EQ(NameOf(leaf.get()), L"Clip A");
        // Only the rest is read, as `leaf` has already been taken from this list.
        EXPECT_EQ(NamesOf(entries.get()), std::vector<std::wstring>{L"Edit"});

        // Up from an entry: its bin, the project, the file.
        std::vector<std::wstring> chain;
        for (HJ::IFPtr<HJ::ElementIF> at = leaf;;) {
            HJ::ElementIF* parent = nullptr;
            if (at->GetParent(&parent) != S_OK)
                break;
            at = Adopted(parent);
            chain.push_back(NameOf(at.get()));
        }
        EXPECT_EQ(chain, (std::vector<std::wstring>{L"Dailies", L"Project", L"Root"}));
    }
    // Every reference the tree took on the plug-in's objects is given back.
    EXPECT_EQ(projectFile.count, 1u);
    EXPECT_EQ(project.count, 1u);
    EXPECT_EQ(bins[0]->count, 1u);
}

TEST_F(AAFElements, ABinOrProjectThatFailsPartwayLeaksNoElement)
{
    AddBin(u"One", {1});
    AddBin(u"Two", {4});
    // Taken before any element exists, so it is the count without the tree's references.
    const ULONG before = bins[0]->count;
    auto element = ProjectElement(&project);
    auto list = ChildrenOf(element.get());

    // The first bin can be read and the second cannot. Next for two elements therefore fails
    // halfway: it has to release the element made for "One", leave both slots null and report 0
    // fetched. The count of bins[0] shows whether that element was really freed.
    project.failingBin = 1;
    HJ::ElementIF* out[2] = {};
    ULONG fetched = 9;
    EXPECT_EQ(list->Next(2, out, &fetched), ZRKProjectDouble::kBinFailure);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(bins[0]->count, before);

    project.failingBin = 0xFFFFFFFF;
    // Now the number of bins itself cannot be read. The failure must reach the caller as it is and
    // not be mistaken for the end of the list.
    project.countResult = E_OUTOFMEMORY;
    EXPECT_EQ(list->Next(1, out, &fetched), E_OUTOFMEMORY);
    project.countResult = S_OK;
    // Nothing was lost: the list goes on from where it stood.
    EXPECT_EQ(NamesOf(list.get()), (std::vector<std::wstring>{L"One", L"Two"}));

    // A bin whose element count fails passes that on.
    ASSERT_EQ(list->Reset(), S_OK);
    auto bin = NextOf(list.get());
    ASSERT_TRUE(bin);
    // The list is made while the bin still works, so the failure set next is met by Next and not
    // by EnumChildren.
    auto entries = ChildrenOf(bin.get());
    bins[0]->countResult = E_ACCESSDENIED;
    EXPECT_EQ(entries->Next(1, out, &fetched), E_ACCESSDENIED);
    EXPECT_EQ(out[0], nullptr);
    bins[0]->countResult = S_OK;

    // An entry that cannot be read after one that could: neither is handed out, and the list stands still.
    bins[0]->missing = 1;
    fetched = 9;
    EXPECT_EQ(entries->Next(2, out, &fetched), E_INVALIDARG);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(out[0], nullptr);
    EXPECT_EQ(out[1], nullptr);
    bins[0]->missing = 0;
    EXPECT_EQ(NamesOf(entries.get()), std::vector<std::wstring>{L"Clip A"});
}

TEST_F(AAFElements, AProjectObjectWithoutTheProjectInterfaceIsRefused)
{
    ComPtr<IUnknown> notAProject;
    // The Header serves as a genuine toolkit object that simply is not a project, so the refusal
    // comes from the missing interface and not from a null pointer.
    ASSERT_EQ(header->QueryInterface(IID_IUnknown, notAProject.put_void()), S_OK);
    auto element = ProjectElement(notAProject.get(), E_NOINTERFACE);
    IUnknown* got = nullptr;
    // After the failed Initialize the element behaves like one that was not initialised at all,
    // both for its project and for its children.
    EXPECT_EQ(Query<HJ::ProjectElementIF>(element.get(), HJ::IID_ProjectElementIF)->GetProject(&got), E_UNEXPECTED);
    HJ::EnumElementsIF* list = nullptr;
    EXPECT_EQ(element->EnumChildren(&list), E_UNEXPECTED);
    EXPECT_EQ(list, nullptr);
}

} // namespace
