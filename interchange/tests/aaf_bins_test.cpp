// The editing system's project inside an AAF file, as the plug-in makes it:
// the bin wrapper, the bin and mob elements with their column texts, and the
// view settings of files, projects and bins.
#include "aaf_mob_fixture.h"

#include "tessel/aaf/bin.h"
#include "tessel/aaf/elements.h"
#include "tessel/aaf/find_project.h"
#include "tessel/aaf/view_settings.h"
#include "tessel/aaf/wrap_factories.h"

#include <zrk/aaf_definitions.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

using namespace aaftest;

constexpr HRESULT kEnd = static_cast<HRESULT>(0x80120107u);

// The test's own strong-reference type from the Header to the project.
const aafUID_t kProjectReferenceType = {0x5A524B7E, 0x0101, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x11}};

struct Column {
    const char16_t* name;
    aafUInt32 type;
    aafBoolean_t hidden;
};

// A plug-in bin that counts the calls of its element count and can fail them;
// everything else is the real bin's.
class CountingBin final : public IAAFZRKBin {
public:
    explicit CountingBin(IAAFZRKBin* real) : real(real) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAAFZRKBin || iid == IID_IUnknown) {
            *out = static_cast<IAAFZRKBin*>(this);
            AddRef();
            return S_OK;
        }
        return real->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    STDMETHODIMP Initialize() override { return real->Initialize(); }
    STDMETHODIMP SetXGBinInfo(IUnknown* info) override { return real->SetXGBinInfo(info); }
    STDMETHODIMP GetXGBinInfo(IAAFZRKXGBinInfo** out) override
    {
        if (!info)
            return real->GetXGBinInfo(out);
        *out = info;
        info->AddRef();
        return S_OK;
    }
    STDMETHODIMP CountBinElements(aafUInt32* out) override
    {
        ++counted;
        if (failCounts > 0) {
            --failCounts;
            return E_ACCESSDENIED;
        }
        return real->CountBinElements(out);
    }
    STDMETHODIMP AppendBinElement(IUnknown* element) override { return real->AppendBinElement(element); }
    STDMETHODIMP GetBinElementAt(aafUInt32 index, IAAFZRKBinElement** out) override
    {
        return real->GetBinElementAt(index, out);
    }
    ComPtr<IAAFZRKBin> real;
    IAAFZRKXGBinInfo* info = nullptr;
    ULONG count = 1;
    int counted = 0;
    int failCounts = 0;
};


#define FORWARD(name, params, args)                                                                                    \
    STDMETHODIMP name params override { return real->name args; }

// A bin column whose stored title has size 0, which the plug-in never gives.
class UntitledColumn final : public IAAFZRKXGBinColumn {
public:
    explicit UntitledColumn(IAAFZRKXGBinColumn* real) : real(real) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAAFZRKXGBinColumn || iid == IID_IUnknown) {
            *out = static_cast<IAAFZRKXGBinColumn*>(this);
            AddRef();
            return S_OK;
        }
        return real->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    STDMETHODIMP GetColumnNameBufLen(aafUInt32* out) override { return *out = 0, S_OK; }
    FORWARD(Initialize, (aafCharacter_constptr n, aafUInt32 t, aafUInt32 f, aafBoolean_t h), (n, t, f, h))
    FORWARD(SetColumnName, (aafCharacter_constptr n), (n))
    FORWARD(GetColumnName, (aafCharacter * n, aafUInt32 b), (n, b))
    FORWARD(SetType, (aafUInt32 * v), (v))
    FORWARD(GetType, (aafUInt32 * v), (v))
    FORWARD(SetFormat, (aafUInt32 * v), (v))
    FORWARD(GetFormat, (aafUInt32 * v), (v))
    FORWARD(SetIsHidden, (aafBoolean_t * v), (v))
    FORWARD(GetIsHidden, (aafBoolean_t * v), (v))
    FORWARD(CountBinColumns, (aafUInt32 * v), (v))
    FORWARD(AppendBinColumn, (IUnknown * e), (e))
    FORWARD(GetBinColumnAt, (aafUInt32 i, IAAFZRKXGBinColumn** c), (i, c))
    ComPtr<IAAFZRKXGBinColumn> real;
    ULONG count = 1;
};

// Bin information whose name has size 0 and whose first column is `column`.
class EmptyNameInfo final : public IAAFZRKXGBinInfo {
public:
    explicit EmptyNameInfo(IAAFZRKXGBinInfo* real) : real(real) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (iid == IID_IAAFZRKXGBinInfo || iid == IID_IUnknown) {
            *out = static_cast<IAAFZRKXGBinInfo*>(this);
            AddRef();
            return S_OK;
        }
        return real->QueryInterface(iid, out);
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }
    STDMETHODIMP GetBinNameBufLen(aafUInt32* out) override { return *out = 0, S_OK; }
    STDMETHODIMP GetBinColumnAt(aafUInt32 index, IAAFZRKXGBinColumn** out) override
    {
        if (index != 0 || !column)
            return real->GetBinColumnAt(index, out);
        *out = column;
        column->AddRef();
        return S_OK;
    }
    FORWARD(Initialize, (aafCharacter_constptr n), (n))
    FORWARD(SetBinName, (aafCharacter_constptr n), (n))
    FORWARD(GetBinName, (aafCharacter * n, aafUInt32 b), (n, b))
    FORWARD(SetDisplayMask, (aafUInt32 * v), (v))
    FORWARD(GetDisplayMask, (aafUInt32 * v), (v))
    FORWARD(SetDisplayMode, (aafUInt32 * v), (v))
    FORWARD(GetDisplayMode, (aafUInt32 * v), (v))
    FORWARD(SetIsSifted, (aafBoolean_t * v), (v))
    FORWARD(GetIsSifted, (aafBoolean_t * v), (v))
    FORWARD(SetFontName, (aafCharacter_constptr n), (n))
    FORWARD(GetFontNameBufLen, (aafUInt32 * v), (v))
    FORWARD(GetFontName, (aafCharacter * n, aafUInt32 b), (n, b))
    FORWARD(SetFontSize, (aafUInt32 * v), (v))
    FORWARD(GetFontSize, (aafUInt32 * v), (v))
    FORWARD(SetImageScale, (aafUInt32 * v), (v))
    FORWARD(GetImageScale, (aafUInt32 * v), (v))
    FORWARD(SetBackColor, (aafUInt32 * v), (v))
    FORWARD(GetBackColor, (aafUInt32 * v), (v))
    FORWARD(SetForeColor, (aafUInt32 * v), (v))
    FORWARD(GetForeColor, (aafUInt32 * v), (v))
    FORWARD(SetImageQLscale, (aafUInt32 * v), (v))
    FORWARD(GetImageQLscale, (aafUInt32 * v), (v))
    FORWARD(SetIsIconic, (aafBoolean_t * v), (v))
    FORWARD(GetIsIconic, (aafBoolean_t * v), (v))
    FORWARD(AppendBinColumn, (IUnknown * e), (e))
    FORWARD(CountBinColumns, (aafUInt32 * v), (v))
    FORWARD(AppendSiftCriteria, (IUnknown * e), (e))
    FORWARD(CountSiftCriteria, (aafUInt32 * v), (v))
    FORWARD(GetSiftCriteriaAt, (aafUInt32 i, IAAFZRKXGSiftCriteria** c), (i, c))
    FORWARD(AppendSortColumn, (IUnknown * e), (e))
    FORWARD(CountSortColumns, (aafUInt32 * v), (v))
    FORWARD(GetSortColumnAt, (aafUInt32 i, IAAFZRKXGSortColumn** c), (i, c))
    ComPtr<IAAFZRKXGBinInfo> real;
    IAAFZRKXGBinColumn* column = nullptr;
    ULONG count = 1;
};

#undef FORWARD

class AAFBins : public MobFile {
protected:
    void SetUp() override
    {
        MobFile::SetUp();
        zrkRegisterAllDefinitions(dictionary.get());
    }

    template <typename I> ComPtr<I> New(const aafUID_t& cls)
    {
        ComPtr<IAAFObject> object;
        EXPECT_EQ(dictionary->CreateInstance(cls, IID_IAAFObject, reinterpret_cast<IUnknown**>(object.put())), S_OK);
        return As<I>(object.get());
    }

    // A bin with a name, its columns and entries naming `mobs`.
    ComPtr<IAAFZRKBin> NewBin(const char16_t* name, const std::vector<Column>& columns,
                              const std::vector<IAAFMob*>& mobs)
    {
        auto bin = New<IAAFZRKBin>(zrkaaf::kClassZRKBin);
        auto info = New<IAAFZRKXGBinInfo>(zrkaaf::kClassXGBinInfo);
        EXPECT_EQ(info->Initialize(name), S_OK);
        EXPECT_EQ(info->SetFontName(u"Sans"), S_OK);
        aafUInt32 size = 11, mask = 0x1F;
        EXPECT_EQ(info->SetFontSize(&size), S_OK);
        EXPECT_EQ(info->SetDisplayMask(&mask), S_OK);
        for (const Column& column : columns) {
            auto c = New<IAAFZRKXGBinColumn>(zrkaaf::kClassXGBinColumn);
            EXPECT_EQ(c->Initialize(column.name, column.type, 0, column.hidden), S_OK);
            EXPECT_EQ(info->AppendBinColumn(c.get()), S_OK);
        }
        EXPECT_EQ(bin->SetXGBinInfo(info.get()), S_OK);
        for (IAAFMob* mob : mobs)
            AppendEntry(bin.get(), mob);
        return bin;
    }

    void AppendEntry(IAAFZRKBin* bin, IAAFMob* mob)
    {
        auto element = New<IAAFZRKBinElement>(zrkaaf::kClassZRKBinElement);
        ASSERT_EQ(element->SetMob(dictionary.get(), mob), S_OK);
        auto object = As<IAAFObject>(element.get());
        ComPtr<IAAFClassDef> cls;
        ComPtr<IAAFPropertyDef> attributes;
        ComPtr<IAAFTypeDef> type;
        ComPtr<IAAFPropertyValue> empty;
        ASSERT_EQ(object->GetDefinition(cls.put()), S_OK);
        ASSERT_EQ(cls->LookupPropertyDef(zrkaaf::kPropBinElementAttributes, attributes.put()), S_OK);
        ASSERT_EQ(attributes->GetTypeDef(type.put()), S_OK);
        ASSERT_EQ(As<IAAFTypeDefVariableArray>(type.get())->CreateEmptyValue(empty.put()), S_OK);
        ASSERT_EQ(object->SetPropertyValue(attributes.get(), empty.get()), S_OK);
        ASSERT_EQ(bin->AppendBinElement(element.get()), S_OK);
    }

    // A project of `bins` referred to by the Header's project property.
    ComPtr<IAAFZRKProject> AttachProject(const std::vector<IAAFZRKBin*>& bins)
    {
        auto project = New<IAAFZRKProject>(zrkaaf::kClassZRKProject);
        for (IAAFZRKBin* bin : bins)
            EXPECT_EQ(project->AppendBin(bin), S_OK);
        ComPtr<IAAFPropertyDef> property;
        ComPtr<IAAFTypeDef> type = RegisterProjectLink(dictionary.get(), &property);
        ComPtr<IAAFPropertyValue> value;
        EXPECT_EQ(As<IAAFTypeDefObjectRef>(type.get())->CreateValue(project.get(), value.put()), S_OK);
        EXPECT_EQ(As<IAAFObject>(header.get())->SetPropertyValue(property.get(), value.get()), S_OK);
        return project;
    }

    // The Header's project property, typed as the test's reference to the project class.
    static ComPtr<IAAFTypeDef> RegisterProjectLink(IAAFDictionary* dictionary, ComPtr<IAAFPropertyDef>* property)
    {
        ComPtr<IAAFClassDef> projectClass, headerClass;
        EXPECT_EQ(dictionary->LookupClassDef(zrkaaf::kClassZRKProject, projectClass.put()), S_OK);
        ComPtr<IAAFTypeDefStrongObjRef> reference;
        EXPECT_EQ(dictionary->CreateMetaInstance(kAAFClassID_TypeDefStrongObjRef, IID_IAAFTypeDefStrongObjRef,
                                                 reinterpret_cast<IUnknown**>(reference.put())),
                  S_OK);
        EXPECT_EQ(reference->Initialize(kProjectReferenceType, projectClass.get(), u"ProjectReference"), S_OK);
        auto type = As<IAAFTypeDef>(reference.get());
        EXPECT_EQ(dictionary->RegisterTypeDef(type.get()), S_OK);
        EXPECT_EQ(dictionary->LookupClassDef(kAAFClassID_Header, headerClass.put()), S_OK);
        EXPECT_EQ(headerClass->RegisterOptionalPropertyDef(KA::kProjectPropertyID, u"Project", type.get(),
                                                           property->put()),
                  S_OK);
        return type;
    }

    HJ::IFPtr<HJ::BinIF> WrapperOf(IUnknown* bin)
    {
        ComPtr<IUnknown> file;
        EXPECT_EQ(kac()->GetAAFFile(file.put()), S_OK);
        HJ::BinIF* raw = nullptr;
        EXPECT_EQ(KA::WrapBin(file.get(), bin, container.get(), &raw), S_OK);
        return Held(raw);
    }

    // The top of the container's listing, and the element under it.
    HJ::IFPtr<HJ::ElementIF> Root()
    {
        HJ::EnumElementsIF* top = nullptr;
        EXPECT_EQ(container->GetElements(&top), S_OK);
        auto list = Held(top);
        HJ::ElementIF* element = nullptr;
        EXPECT_EQ(list->Next(1, &element, nullptr), S_OK);
        return Held(element);
    }

    static std::vector<HJ::IFPtr<HJ::ElementIF>> Children(HJ::ElementIF* element)
    {
        HJ::EnumElementsIF* raw = nullptr;
        EXPECT_EQ(element->EnumChildren(&raw), S_OK);
        auto list = Held(raw);
        std::vector<HJ::IFPtr<HJ::ElementIF>> out;
        for (;;) {
            HJ::ElementIF* next = nullptr;
            if (FAILED(list->Next(1, &next, nullptr)))
                return out;
            out.push_back(Held(next));
        }
    }

    static std::wstring Name(HJ::ElementIF* element)
    {
        std::wstring name = L"(unset)";
        EXPECT_EQ(element->GetName(&name), S_OK);
        return name;
    }

    static HJ::IFPtr<HJ::ViewSettingsIF> ViewOf(HJ::ElementIF* element)
    {
        HJ::ViewSettingsIF* raw = nullptr;
        EXPECT_EQ(element->GetViewSettings(&raw), S_OK);
        return Held(raw);
    }

    // A tape source mob "A001" numbered `number`: a picture slot and a timecode from 10:00:00:00, both at `rate`.
    void NewTape(std::uint32_t number, aafRational_t rate)
    {
        auto source = CreateIn<IAAFSourceMob>(dictionary.get(), kAAFClassID_SourceMob);
        auto descriptor = CreateIn<IAAFEssenceDescriptor>(dictionary.get(), kAAFClassID_TapeDescriptor);
        ASSERT_EQ(source->SetEssenceDescriptor(descriptor.get()), S_OK);
        auto mob = As<IAAFMob>(source.get());
        ASSERT_EQ(mob->SetMobID(IDOf(number)), S_OK);
        ASSERT_EQ(mob->SetName(u"A001"), S_OK);
        ASSERT_EQ(header->AddMob(mob.get()), S_OK);
        AddTrack(mob.get(), 1, TrackKind::kPicture, 1, rate, 100000);
        const aafUInt16 fps = static_cast<aafUInt16>((rate.numerator + rate.denominator - 1) / rate.denominator);
        ComPtr<IAAFDataDef> data;
        ASSERT_EQ(dictionary->LookupDataDef(kAAFDataDef_Timecode, data.put()), S_OK);
        auto timecode = CreateIn<IAAFTimecode>(dictionary.get(), kAAFClassID_Timecode);
        aafTimecode_t record{36000 * fps, kAAFTcNonDrop, fps};
        ASSERT_EQ(timecode->Initialize(100000, &record), S_OK);
        auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
        ASSERT_EQ(timeline->Initialize(), S_OK);
        ASSERT_EQ(timeline->SetEditRate(rate), S_OK);
        ASSERT_EQ(timeline->SetOrigin(0), S_OK);
        auto slot = As<IAAFMobSlot>(timeline.get());
        ASSERT_EQ(slot->SetSlotID(2), S_OK);
        ASSERT_EQ(slot->SetSegment(As<IAAFSegment>(timecode.get()).get()), S_OK);
        ASSERT_EQ(mob->AppendSlot(slot.get()), S_OK);
    }

    // A master mob whose picture slot plays `number` + 100 (a tape) from frame 250 at `rate`.
    ComPtr<IAAFMob> NamedMaster(std::uint32_t number, const char16_t* name, aafRational_t rate = {25, 1})
    {
        NewTape(number + 100, rate);
        auto mob = NewAAFMasterMob(number);
        EXPECT_EQ(mob->SetName(name), S_OK);
        ComPtr<IAAFDataDef> picture;
        EXPECT_EQ(dictionary->LookupDataDef(kAAFDataDef_Picture, picture.put()), S_OK);
        auto clip = CreateIn<IAAFSourceClip>(dictionary.get(), kAAFClassID_SourceClip);
        EXPECT_EQ(clip->Initialize(picture.get(), 100, aafSourceRef_t{IDOf(number + 100), 1, 250}), S_OK);
        auto timeline = CreateIn<IAAFTimelineMobSlot>(dictionary.get(), kAAFClassID_TimelineMobSlot);
        EXPECT_EQ(timeline->Initialize(), S_OK);
        EXPECT_EQ(timeline->SetEditRate(rate), S_OK);
        EXPECT_EQ(timeline->SetOrigin(0), S_OK);
        auto slot = As<IAAFMobSlot>(timeline.get());
        EXPECT_EQ(slot->SetSlotID(1), S_OK);
        EXPECT_EQ(slot->SetPhysicalNum(1), S_OK);
        EXPECT_EQ(slot->SetSegment(As<IAAFSegment>(clip.get()).get()), S_OK);
        EXPECT_EQ(mob->AppendSlot(slot.get()), S_OK);
        return mob;
    }

    ComPtr<IAAFMob> NamedComposition(std::uint32_t number, const char16_t* name)
    {
        auto composition = CreateIn<IAAFCompositionMob>(dictionary.get(), kAAFClassID_CompositionMob);
        EXPECT_EQ(composition->Initialize(name), S_OK);
        auto mob = As<IAAFMob>(composition.get());
        EXPECT_EQ(mob->SetMobID(IDOf(number)), S_OK);
        EXPECT_EQ(header->AddMob(mob.get()), S_OK);
        return mob;
    }
};

HJ::IFPtr<HJ::MobIF> MobOf(HJ::ElementIF* element)
{
    auto mobElement = Ask<HJ::MobElementIF>(element, HJ::IID_MobElementIF);
    EXPECT_TRUE(mobElement);
    HJ::MobIF* raw = nullptr;
    EXPECT_EQ(mobElement ? mobElement->GetMob(&raw) : E_FAIL, S_OK);
    return Held(raw);
}

std::wstring Text(HJ::ElementIF* element, ULONG type, HRESULT expected = S_OK)
{
    std::wstring text = L"(unset)";
    EXPECT_EQ(element->GetColumnText(type, &text), expected) << "type " << type;
    return text;
}

// Sets the process's time zone for one test and restores it after.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone)
    {
        if (const char* old = std::getenv("TZ"))
            m_old = old, m_had = true;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneScope()
    {
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string m_old;
    bool m_had = false;
};

// ---- the bin wrapper ----------------------------------------------------------

TEST_F(AAFBins, TheWrapperReadsTheBinInformationAndItsEntries)
{
    auto a = NamedMaster(1, u"Clip A"), b = NamedMaster(2, u"Clip B");
    auto bin = NewBin(u"Dailies", {}, {b.get(), a.get()});
    auto wrapper = WrapperOf(bin.get());
    std::wstring text;
    ASSERT_EQ(wrapper->GetName(&text), S_OK);
    EXPECT_EQ(text, L"Dailies");
    ASSERT_EQ(wrapper->GetFontName(&text), S_OK);
    EXPECT_EQ(text, L"Sans");
    LONG size = 0;
    ASSERT_EQ(wrapper->GetFontSize(&size), S_OK);
    EXPECT_EQ(size, 11);
    ASSERT_EQ(wrapper->SetName(L"Selects"), S_OK);
    ASSERT_EQ(wrapper->SetFontName(L"Mono"), S_OK);
    ASSERT_EQ(wrapper->SetFontSize(14), S_OK);
    ASSERT_EQ(wrapper->GetName(&text), S_OK);
    EXPECT_EQ(text, L"Selects");
    ASSERT_EQ(wrapper->GetFontName(&text), S_OK);
    EXPECT_EQ(text, L"Mono");
    ASSERT_EQ(wrapper->GetFontSize(&size), S_OK);
    EXPECT_EQ(size, 14);

    LONG count = 0;
    ASSERT_EQ(wrapper->GetElementCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    // The count is read once: an entry added later is not seen by this wrapper.
    AppendEntry(bin.get(), a.get());
    ASSERT_EQ(wrapper->GetElementCount(&count), S_OK);
    EXPECT_EQ(count, 2);

    // The entries in the bin's order; without an attribute out only the mob.
    ComPtr<IUnknown> mob;
    ASSERT_EQ(wrapper->GetElement(0, mob.put(), nullptr), S_OK);
    aafMobID_t id{};
    ASSERT_EQ(As<IAAFMob>(mob.get())->GetMobID(&id), S_OK);
    EXPECT_TRUE(HJ::MobID(id) == HJ::MobID(IDOf(2)));
    ComPtr<IUnknown> attributes;
    ASSERT_EQ(wrapper->GetElement(1, mob.put(), attributes.put()), S_OK);
    EXPECT_TRUE(attributes);
    EXPECT_TRUE(As<IAAFPropertyValue>(attributes.get()));
    EXPECT_EQ(wrapper->GetElement(3, mob.put(), nullptr), E_INVALIDARG);
    EXPECT_EQ(wrapper->GetName(nullptr), E_POINTER);
    EXPECT_EQ(wrapper->GetElementCount(nullptr), E_POINTER);
}

TEST_F(AAFBins, TheCountIsAskedOnceAndAFailedCountIsAskedAgain)
{
    auto a = NamedMaster(1, u"Clip A");
    auto real = NewBin(u"Dailies", {}, {a.get()});
    CountingBin counting(real.get());
    auto wrapper = WrapperOf(&counting);
    counting.failCounts = 1;
    LONG count = 77;
    EXPECT_EQ(wrapper->GetElementCount(&count), E_ACCESSDENIED);
    EXPECT_EQ(count, 77);
    ASSERT_EQ(wrapper->GetElementCount(&count), S_OK);
    EXPECT_EQ(count, 1);
    ASSERT_EQ(wrapper->GetElementCount(&count), S_OK);
    EXPECT_EQ(counting.counted, 2);
    wrapper = nullptr;
    EXPECT_EQ(counting.count, 1u);
}

TEST_F(AAFBins, AnEntryWhoseMobIsGoneFailsWithTheLookupsResultAndWritesNothing)
{
    auto a = NamedMaster(1, u"Clip A"), b = NamedMaster(2, u"Clip B");
    auto bin = NewBin(u"Dailies", {}, {a.get(), b.get()});
    ASSERT_EQ(header->RemoveMob(a.get()), S_OK);
    ComPtr<IAAFMob> probe;
    const HRESULT lookup = header->LookupMob(IDOf(1), probe.put());
    ASSERT_TRUE(FAILED(lookup));
    auto wrapper = WrapperOf(bin.get());
    IUnknown* mob = reinterpret_cast<IUnknown*>(0x1);
    IUnknown* attributes = reinterpret_cast<IUnknown*>(0x2);
    EXPECT_EQ(wrapper->GetElement(0, &mob, &attributes), lookup);
    EXPECT_EQ(mob, reinterpret_cast<IUnknown*>(0x1));
    EXPECT_EQ(attributes, reinterpret_cast<IUnknown*>(0x2));
}

TEST_F(AAFBins, ABinNameOfLengthZeroLeavesTheTextAlone)
{
    auto bin = NewBin(u"Dailies", {}, {});
    ComPtr<IAAFZRKXGBinInfo> realInfo;
    ASSERT_EQ(bin->GetXGBinInfo(realInfo.put()), S_OK);
    EmptyNameInfo info(realInfo.get());
    CountingBin counting(bin.get());
    counting.info = &info;
    auto wrapper = WrapperOf(&counting);
    std::wstring text = L"kept";
    EXPECT_EQ(wrapper->GetName(&text), S_OK);
    EXPECT_EQ(text, L"kept");
    ASSERT_EQ(wrapper->GetFontName(&text), S_OK);
    EXPECT_EQ(text, L"Sans");
}

// ---- the tree of a file with a project ------------------------------------------

TEST_F(AAFBins, AProjectListsItsBinsInOrderAndEachBinItsEntries)
{
    auto a = NamedMaster(1, u"Clip A"), b = NamedMaster(2, u"Clip B");
    auto edit = NamedComposition(3, u"Edit");
    auto dailies = NewBin(u"Dailies", {{u"Name", 201, 0}, {u"Tape", 8, 1}}, {b.get(), edit.get()});
    auto selects = NewBin(u"Selects", {}, {a.get()});
    AttachProject({dailies.get(), selects.get()});

    auto root = Root();
    ASSERT_TRUE(root);
    EXPECT_EQ(Name(root.get()), L"Root");
    auto top = Children(root.get());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(Name(top[0].get()), L"Project");
    auto bins = Children(top[0].get());
    ASSERT_EQ(bins.size(), 2u);
    EXPECT_EQ(Name(bins[0].get()), L"Dailies");
    EXPECT_EQ(Name(bins[1].get()), L"Selects");
    EXPECT_EQ(Text(bins[0].get(), 201), L"Dailies");
    EXPECT_EQ(Text(bins[0].get(), 2, E_NOTIMPL), L"(unset)");

    std::vector<std::wstring> entries;
    for (auto& entry : Children(bins[0].get()))
        entries.push_back(Name(entry.get()));
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"Clip B", L"Edit"}));
    ASSERT_EQ(Children(bins[1].get()).size(), 1u);

    // The views: the project's one column, the bin's stored columns.
    auto projectView = ViewOf(top[0].get());
    LONG number = 0;
    ASSERT_EQ(projectView->GetColumnCount(&number), S_OK);
    EXPECT_EQ(number, 1);
    std::wstring title;
    ASSERT_EQ(projectView->GetColumnName(0, &title), S_OK);
    EXPECT_EQ(title, L"Name");
    EXPECT_EQ(projectView->GetColumnWidth(1, &number), E_INVALIDARG);
    EXPECT_EQ(projectView->GetDisplayMask(&number), E_NOTIMPL);

    auto binView = ViewOf(bins[0].get());
    ASSERT_EQ(binView->GetColumnCount(&number), S_OK);
    EXPECT_EQ(number, 2);
    ASSERT_EQ(binView->GetColumnName(1, &title), S_OK);
    EXPECT_EQ(title, L"Tape");
    ASSERT_EQ(binView->GetColumnType(1, &number), S_OK);
    EXPECT_EQ(number, 8);
    ASSERT_EQ(binView->GetColumnVisible(0, &number), S_OK);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(binView->GetColumnVisible(1, &number), S_OK);
    EXPECT_EQ(number, 0);
    ASSERT_EQ(binView->GetColumnWidth(1, &number), S_OK);
    EXPECT_EQ(number, 100);
    ASSERT_EQ(binView->GetColumnStyle(1, &number), S_OK);
    EXPECT_EQ(number, 2);
    ASSERT_EQ(binView->GetDisplayMask(&number), S_OK);
    EXPECT_EQ(number, 0x1F);
    EXPECT_EQ(binView->GetColumnName(2, &title), E_INVALIDARG);
    EXPECT_EQ(binView->GetColumnName(0, nullptr), E_POINTER);

    // The type flags of the three kinds of view.
    auto fileView = ViewOf(root.get());
    for (auto* view : {fileView.get(), projectView.get(), binView.get()}) {
        ASSERT_EQ(view->GetColumnTypeFlag(201, &number), S_OK);
        EXPECT_EQ(number, 0);
    }
    ASSERT_EQ(fileView->GetColumnTypeFlag(5, &number), S_OK);
    EXPECT_EQ(number, 0);
    ASSERT_EQ(projectView->GetColumnTypeFlag(5, &number), S_OK);
    EXPECT_EQ(number, 0);
    ASSERT_EQ(binView->GetColumnTypeFlag(5, &number), S_OK);
    EXPECT_EQ(number, 1);
    ASSERT_EQ(binView->GetColumnTypeFlag(48, &number), S_OK);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(fileView->GetColumnTypeFlag(5, nullptr), E_INVALIDARG);
}

TEST_F(AAFBins, ABinWithoutColumnsAndAColumnWithoutTitle)
{
    auto empty = NewBin(u"Empty", {}, {});
    AttachProject({empty.get()});
    auto bins = Children(Children(Root().get())[0].get());
    ASSERT_EQ(bins.size(), 1u);
    auto view = ViewOf(bins[0].get());
    LONG number = 5;
    ASSERT_EQ(view->GetColumnCount(&number), S_OK);
    EXPECT_EQ(number, 0);
    std::wstring title = L"kept";
    EXPECT_EQ(view->GetColumnWidth(0, &number), E_INVALIDARG);
    EXPECT_EQ(view->GetColumnName(0, &title), E_INVALIDARG);
    EXPECT_EQ(view->GetColumnStyle(0, &number), E_INVALIDARG);
    EXPECT_EQ(view->GetColumnType(0, &number), E_INVALIDARG);
    EXPECT_EQ(view->GetColumnVisible(0, &number), E_INVALIDARG);
    EXPECT_EQ(title, L"kept");

    // A stored title of size 0.
    auto titled = NewBin(u"Titled", {{u"Start", 2, 0}}, {});
    ComPtr<IAAFZRKXGBinInfo> realInfo;
    ASSERT_EQ(titled->GetXGBinInfo(realInfo.put()), S_OK);
    ComPtr<IAAFZRKXGBinColumn> realColumn;
    ASSERT_EQ(realInfo->GetBinColumnAt(0, realColumn.put()), S_OK);
    UntitledColumn column(realColumn.get());
    EmptyNameInfo info(realInfo.get());
    info.column = &column;
    CountingBin counting(titled.get());
    counting.info = &info;
    {
        HJ::ViewSettingsIF* raw = nullptr;
        ASSERT_EQ(KA::BinViewSettings::CreateInstance(HJ::IID_ViewSettingsIF, reinterpret_cast<void**>(&raw)), S_OK);
        auto other = Held(raw);
        ASSERT_EQ(dynamic_cast<KA::BinViewSettings*>(raw)->Initialize(&counting, container.get()), S_OK);
        EXPECT_EQ(other->GetColumnName(0, &title), E_FAIL);
        EXPECT_EQ(title, L"kept");
        ASSERT_EQ(other->GetColumnType(0, &number), S_OK);
        EXPECT_EQ(number, 2);
        EXPECT_EQ(dynamic_cast<KA::BinViewSettings*>(raw)->Initialize(nullptr, container.get()), E_POINTER);
    }
    EXPECT_EQ(column.count, 1u);
    EXPECT_EQ(info.count, 1u);
}

TEST_F(AAFBins, ASavedProjectReadsAgainOnceItsClassesAreRegistered)
{
    auto a = NamedMaster(1, u"Clip A");
    auto edit = NamedComposition(2, u"Edit");
    auto dailies = NewBin(u"Dailies", {{u"Name", 201, 0}}, {edit.get(), a.get()});
    AttachProject({dailies.get()});
    dailies.reset();
    a.reset();
    edit.reset();
    header.reset();
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    container = OpenContainerOn(storage.get(), 1);
    dictionary = DictionaryOfContainer(kac());
    header = HeaderOf(kac());
    // Until the classes are registered again the file shows its mobs.
    std::vector<std::wstring> before;
    for (auto& child : Children(Root().get()))
        before.push_back(Name(child.get()));
    EXPECT_EQ(before, (std::vector<std::wstring>{L"Clip A", L"Edit"}));
    zrkRegisterAllDefinitions(dictionary.get());
    ComPtr<IAAFPropertyDef> property;
    RegisterProjectLink(dictionary.get(), &property);

    auto top = Children(Root().get());
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(Name(top[0].get()), L"Project");
    auto bins = Children(top[0].get());
    ASSERT_EQ(bins.size(), 1u);
    EXPECT_EQ(Name(bins[0].get()), L"Dailies");
    std::vector<std::wstring> entries;
    for (auto& entry : Children(bins[0].get()))
        entries.push_back(Name(entry.get()));
    EXPECT_EQ(entries, (std::vector<std::wstring>{L"Edit", L"Clip A"}));
    auto view = ViewOf(bins[0].get());
    std::wstring title;
    ASSERT_EQ(view->GetColumnName(0, &title), S_OK);
    EXPECT_EQ(title, L"Name");
}

// ---- the container's lookups in the bins ------------------------------------------

namespace {

tagHJUMID UmidOf(const aafMobID_t& id)
{
    return static_cast<tagHJUMID>(HJ::MobID(id));
}

} // namespace

TEST_F(AAFBins, TheContainerFindsBinsAndTheirMobsByIndexAndIdentifier)
{
    auto a = NamedMaster(1, u"Clip A"), b = NamedMaster(2, u"Clip B");
    auto edit = NamedComposition(3, u"Edit");
    auto dailies = NewBin(u"Dailies", {}, {b.get(), edit.get()});
    auto selects = NewBin(u"Selects", {}, {a.get()});
    AttachProject({dailies.get(), selects.get()});
    const tagHJUMID none{};

    HJ::ElementIF* raw = nullptr;
    ASSERT_EQ(container->GetMobElement(0, -1, none, &raw), S_OK);
    EXPECT_EQ(Name(Held(raw).get()), L"Project");
    ASSERT_EQ(container->GetMobElement(0, 1, none, &raw), S_OK);
    EXPECT_EQ(Name(Held(raw).get()), L"Selects");

    // A mob of a bin, found through the cache: the same element each time.
    ASSERT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(3)), &raw), S_OK);
    auto first = Held(raw);
    EXPECT_EQ(Name(first.get()), L"Edit");
    ASSERT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(3)), &raw), S_OK);
    EXPECT_EQ(Held(raw).get(), first.get());
    raw = reinterpret_cast<HJ::ElementIF*>(0x1);
    EXPECT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(1)), &raw), E_FAIL);
    EXPECT_EQ(raw, nullptr);
    // Another bin is looked up in that bin, not in the cache of the first.
    ASSERT_EQ(container->GetMobElement(0, 1, UmidOf(IDOf(1)), &raw), S_OK);
    EXPECT_EQ(Name(Held(raw).get()), L"Clip A");

    EXPECT_EQ(container->GetMobElement(1, 0, none, &raw), E_NOTIMPL);
    EXPECT_EQ(container->GetMobElement(0, 5, none, &raw), kEnd);
    EXPECT_EQ(container->GetMobElement(0, 0, none, nullptr), E_POINTER);
    EXPECT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(3)), nullptr), E_POINTER);

    // A closed container answers from no file, not from the elements it had.
    first = nullptr;
    a.reset(), b.reset(), edit.reset(), dailies.reset(), selects.reset();
    header.reset();
    dictionary.reset();
    ASSERT_EQ(container->Close(), S_OK);
    EXPECT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(3)), &raw), E_POINTER);
}

TEST_F(AAFBins, WithoutProjectTheContainerFindsTheFilesOwnMobs)
{
    NamedMaster(1, u"Clip A");
    NamedComposition(2, u"Edit");
    const tagHJUMID none{};
    HJ::ElementIF* raw = nullptr;
    EXPECT_EQ(container->GetMobElement(0, 0, UmidOf(IDOf(2)), &raw), E_NOINTERFACE);
    EXPECT_EQ(container->GetMobElement(-1, 0, none, &raw), E_NOTIMPL);
    ASSERT_EQ(container->GetMobElement(-1, -1, UmidOf(IDOf(2)), &raw), S_OK);
    EXPECT_EQ(Name(Held(raw).get()), L"Edit");
    ASSERT_EQ(container->GetMobElement(-1, -1, none, &raw), S_OK);
    EXPECT_EQ(Name(Held(raw).get()), L"Root");
    EXPECT_EQ(container->GetMobElement(-1, -1, UmidOf(IDOf(7)), &raw), E_FAIL);
}

// ---- a file without a project ---------------------------------------------------

TEST_F(AAFBins, AFileWithoutProjectShowsItsMobsUnderTheDefaultColumns)
{
    NamedMaster(1, u"Clip A");
    NamedComposition(2, u"Edit");
    AddEssenceFileMob(header.get(), dictionary.get(), 9);
    auto root = Root();
    std::vector<std::wstring> names;
    for (auto& child : Children(root.get()))
        names.push_back(Name(child.get()));
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Clip A", L"Edit"}));

    auto view = ViewOf(root.get());
    LONG number = 0;
    ASSERT_EQ(view->GetColumnCount(&number), S_OK);
    ASSERT_EQ(number, 28);
    std::wstring title;
    ASSERT_EQ(view->GetColumnName(27, &title), S_OK);
    EXPECT_EQ(title, L"TC 30");
    ASSERT_EQ(view->GetColumnType(27, &number), S_OK);
    EXPECT_EQ(number, 59);
    EXPECT_EQ(view->GetColumnName(28, &title), E_INVALIDARG);
    EXPECT_EQ(view->GetColumnWidth(28, &number), E_INVALIDARG);
    EXPECT_EQ(view->GetDisplayMask(&number), E_NOTIMPL);
    for (ULONG i = 0; i < 28; ++i) {
        ASSERT_EQ(view->GetColumnName(i, &title), S_OK);
        LONG width = 0, style = 0, visible = 0;
        ASSERT_EQ(view->GetColumnWidth(i, &width), S_OK);
        ASSERT_EQ(view->GetColumnStyle(i, &style), S_OK);
        ASSERT_EQ(view->GetColumnVisible(i, &visible), S_OK);
        const bool dated = title == L"Modified Date" || title == L"Creation Date";
        const bool timed = title == L"Start" || title == L"In" || title == L"Out" || title == L"End";
        EXPECT_EQ(width, dated ? 150 : 100) << i;
        EXPECT_EQ(style, timed ? 100 : 2) << i;
        EXPECT_EQ(visible, 1);
    }
    // The ink-number titles as stored views spell them.
    ASSERT_EQ(view->GetColumnName(22, &title), S_OK);
    EXPECT_EQ(title, L"Auxiliary lnk");
    ASSERT_EQ(view->GetColumnName(23, &title), S_OK);
    EXPECT_EQ(title, L"lnk Number");
}

TEST_F(AAFBins, AHeaderWithoutTheProjectPropertyListsTheMobs)
{
    NamedMaster(1, u"Clip A");
    ComPtr<IUnknown> file, project;
    ASSERT_EQ(kac()->GetAAFFile(file.put()), S_OK);
    EXPECT_TRUE(FAILED(KA::FindProject(file.get(), project.put())));
    auto children = Children(Root().get());
    ASSERT_EQ(children.size(), 1u);
    EXPECT_TRUE(Ask<HJ::MobElementIF>(children[0].get(), HJ::IID_MobElementIF));
}

// ---- the column values of a mob ---------------------------------------------------

TEST_F(AAFBins, ColumnTextsOfMasterAndCompositionMobs)
{
    NamedMaster(1, u"Clip A", {30000, 1001});
    NamedComposition(2, u"Edit");
    auto children = Children(Root().get());
    ASSERT_EQ(children.size(), 2u);
    HJ::ElementIF* clip = children[0].get();
    HJ::ElementIF* edit = children[1].get();

    EXPECT_EQ(Text(clip, 9), L"29.97");
    EXPECT_EQ(Text(clip, 201), L"Clip A");
    // No edge code: an empty ink number.
    EXPECT_EQ(Text(clip, 30), L"");
    EXPECT_EQ(Text(clip, 37), L"");
    // The master mob's clip entry gives its start.
    std::wstring start = Text(clip, 2);
    EXPECT_EQ(start, L"10:00:08:10");
    EXPECT_EQ(Text(clip, 8), L"A001");
    EXPECT_EQ(Text(clip, 25, S_FALSE), L"");
    // In and out: the start plus the mob's marks, none before they are set.
    auto clipMob = MobOf(clip);
    std::wstring none = L"kept";
    EXPECT_NE(clip->GetColumnText(5, &none), S_OK);
    EXPECT_EQ(none, L"");
    ASSERT_EQ(clipMob->SetMarkIn(5), S_OK);
    ASSERT_EQ(clipMob->SetMarkOut(40), S_OK);
    EXPECT_EQ(Text(clip, 5), L"10:00:08:15");
    EXPECT_EQ(Text(clip, 6), L"10:00:09:20");
    HJ::TimeCode timecode;
    EXPECT_EQ(clip->GetColumnTimecode(2, &timecode), S_OK);
    EXPECT_EQ(timecode.Text(), start);

    // A composition mob has no clip entry.
    EXPECT_EQ(Text(edit, 2, S_FALSE), L"");
    EXPECT_EQ(edit->GetColumnTimecode(2, &timecode), S_FALSE);
    EXPECT_EQ(Text(edit, 8, S_FALSE), L"");

    // Bad type codes, and a type without a getter.
    EXPECT_EQ(Text(clip, 205, E_INVALIDARG), L"(unset)");
    EXPECT_EQ(clip->GetColumnTimecode(205, &timecode), E_INVALIDARG);
    EXPECT_EQ(Text(clip, 0, E_NOTIMPL), L"");
    EXPECT_EQ(clip->GetColumnTimecode(9, &timecode), E_NOTIMPL);
    EXPECT_EQ(clip->GetColumnText(2, nullptr), E_POINTER);
    EXPECT_EQ(clip->GetColumnTimecode(2, nullptr), E_POINTER);

    // A group clip is named with "(Group)"; a rate without denominator has no quotient.
    auto mob = MobOf(edit);
    ASSERT_EQ(mob->SetMobUsage(4), S_OK);
    EXPECT_EQ(Name(edit), L"Edit(Group)");
    ASSERT_EQ(mob->SetEditRate(30, 0), S_OK);
    EXPECT_EQ(Text(edit, 9), L"[unknown]");
}

TEST_F(AAFBins, DatesReadAsTheStoredLocalTimeInWinterAndSummer)
{
    struct Case {
        const char* zone;
        aafTimeStamp_t stamp;
        const wchar_t* text;
    };
    const Case cases[] = {
        {"UTC", {{2010, 1, 15}, {8, 5, 9, 0}}, L"01/15/2010 08:05:09"},
        {"UTC", {{2010, 7, 1}, {12, 30, 15, 50}}, L"07/01/2010 12:30:15"},
        {"Europe/Berlin", {{2010, 1, 15}, {8, 5, 9, 0}}, L"01/15/2010 08:05:09"},
        {"Europe/Berlin", {{2010, 7, 1}, {12, 30, 15, 50}}, L"07/01/2010 12:30:15"},
    };
    auto mob = NamedMaster(1, u"Clip A");
    for (const Case& c : cases) {
        const ZoneScope zone(c.zone);
        ASSERT_EQ(mob->SetCreateTime(c.stamp), S_OK);
        ASSERT_EQ(mob->SetModTime(c.stamp), S_OK);
        auto children = Children(Root().get());
        ASSERT_EQ(children.size(), 1u);
        EXPECT_EQ(Text(children[0].get(), 12), c.text) << c.zone;
        EXPECT_EQ(Text(children[0].get(), 54), c.text) << c.zone;
    }
}

TEST(AAFMobDates, ATimeThatCannotBeBrokenDownReadsUnknown)
{
    const ZoneScope zone("Europe/Berlin");
    std::wstring text;
    ASSERT_EQ(KA::FormatMobDate(0x7FFFFFFFFFFFFFFFLL, &text), S_OK);
    EXPECT_EQ(text, L"[unknown]");
    // 2010-07-01 10:30:15 UTC is 12:30:15 summer time in Berlin, 2010-01-15 07:05:09 UTC 08:05:09 winter time.
    ASSERT_EQ(KA::FormatMobDate(1277980215, &text), S_OK);
    EXPECT_EQ(text, L"07/01/2010 12:30:15");
    ASSERT_EQ(KA::FormatMobDate(1263539109, &text), S_OK);
    EXPECT_EQ(text, L"01/15/2010 08:05:09");
    EXPECT_EQ(KA::FormatMobDate(0, nullptr), E_POINTER);
}

} // namespace
