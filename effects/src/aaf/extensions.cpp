#include "extensions.h"
#include "extension.h"

#include <aafsdk/aaf_ids.h>

using platform::ComPtr;
namespace zrkaaf {

namespace {

const aafUID_t kBinDescriptor = {0x416F652B, 0x9158, 0x4C03, {0x90, 0x87, 0x57, 0x2F, 0xB7, 0x16, 0x88, 0x61}};
const aafUID_t kBinElementDescriptor = {0x28D9E593, 0x7786, 0x4231, {0x8F, 0x17, 0xF0, 0x81, 0x52, 0x78, 0xE8, 0x73}};
const aafUID_t kContainerDescriptor = {0xFA61951E, 0xEDA6, 0x4E53, {0x91, 0x75, 0xAC, 0x9E, 0xF3, 0xEB, 0x66, 0x69}};
const aafUID_t kProjectDescriptor = {0x11B6781B, 0xD749, 0x4A95, {0x94, 0xF0, 0x37, 0x1A, 0x2D, 0x59, 0x6F, 0x25}};

const ExtensionTraits kContainerTraits{&kClassZRKContainer, &kContainerDescriptor,
                                       u"Example AAF Container Class Extension",
                                       u"Handles Access to ZRK Container objects", zrkRegisterZRKContainerClass};
const ExtensionTraits kProjectTraits{&kClassZRKProject, &kProjectDescriptor, u"ZRK Project Class Extension",
                                     u"Handles Access to ZRK Project objects", zrkRegisterAllDefinitions};
const ExtensionTraits kBinTraits{&kClassZRKBin, &kBinDescriptor, u"ZRK Bin Class Extension",
                                 u"Handles Access to ZRK Bin objects", zrkRegisterZRKBinClass};
const ExtensionTraits kBinElementTraits{&kClassZRKBinElement, &kBinElementDescriptor, u"ZRK BinElement Class Extension",
                                        u"Handles Access to ZRK BinElement objects", zrkRegisterZRKBinElementClass};
const ExtensionTraits kProjectInfoTraits{&kClassXGProjectInfo, &kBinDescriptor, u"ZRK XGProjectInfo Class Extension",
                                         u"Handles Access to ZRK XGProjectInfo objects", zrkRegisterXGProjectInfoClass};
const ExtensionTraits kBinInfoTraits{&kClassXGBinInfo, &kBinDescriptor, u"ZRK XGBinInfo Class Extension",
                                     u"Handles Access to ZRK XGBinInfo objects", zrkRegisterXGBinInfoClass};
const ExtensionTraits kBinColumnTraits{&kClassXGBinColumn, &kBinDescriptor, u"ZRK XGBinColumn Class Extension",
                                       u"Handles Access to ZRK XGBinColumn objects", zrkRegisterXGBinColumnClass};
const ExtensionTraits kSortColumnTraits{&kClassXGSortColumn, &kBinDescriptor, u"ZRK XGSortColumn Class Extension",
                                        u"Handles Access to ZRK XGSortColumn objects", zrkRegisterXGSortColumnClass};
const ExtensionTraits kSiftCriteriaTraits{&kClassXGSiftCriteria, &kBinDescriptor, u"ZRK XGSiftCriteria Class Extension",
                                          u"Handles Access to ZRK XGSiftCriteria objects",
                                          zrkRegisterXGSiftCriteriaClass};

// Fixed maker details written into every descriptor.
const aafUID_t kManufacturerId = {0x5A524B00, 0x7A6B, 0x4C10, {0x9D, 0x21, 0x5E, 0x0A, 0x7B, 0x11, 0x20, 0x01}};
const aafCharacter kManufacturerName[] = u"Tovaline";
const aafCharacter kManufacturerSite[] = u"http://www.tovaline.invalid";
const aafCharacter kDownloadFolder[] = u"ftp://ftp.tovaline.invalid/plugins";

ComPtr<IAAFLocator> newNetworkLocator(IAAFDictionary* dictionary, const aafCharacter* path)
{
    ComPtr<IAAFClassDef> cls;
    zrkCheck(dictionary->LookupClassDef(kAAFClassID_NetworkLocator, cls.put()));
    ComPtr<IAAFLocator> locator;
    zrkCheck(cls->CreateInstance(IID_IAAFLocator, reinterpret_cast<IUnknown**>(locator.put())));
    zrkCheck(locator->SetPath(path));
    return locator;
}

} // namespace

HRESULT CreateExtensionDescriptor(const ExtensionTraits& traits, IAAFDictionary* dictionary, IAAFPluginDef** out)
{
    if (!dictionary || !out)
        return kZRKNullParam;
    *out = nullptr;
    return Guarded([&]() -> HRESULT {
        ComPtr<IAAFClassDef> cls;
        zrkCheck(dictionary->LookupClassDef(kAAFClassID_PluginDefinition, cls.put()));
        ComPtr<IAAFPluginDef> descriptor;
        zrkCheck(cls->CreateInstance(IID_IAAFPluginDef, reinterpret_cast<IUnknown**>(descriptor.put())));
        zrkCheck(descriptor->Initialize(*traits.descriptorId, traits.descriptorName, traits.description));
        zrkCheck(descriptor->SetCategoryClass(kAAFClassID_DefinitionObject));
        zrkCheck(descriptor->SetPluginVersionString(u"Rev 0.1"));
        zrkCheck(descriptor->SetManufacturerID(kManufacturerId));
        zrkCheck(descriptor->SetPluginManufacturerName(kManufacturerName));
        zrkCheck(descriptor->SetIsSoftwareOnly(kAAFTrue));
        zrkCheck(descriptor->SetIsAccelerated(kAAFFalse));
        zrkCheck(descriptor->SetSupportsAuthentication(kAAFFalse));
        {
            ComPtr<IAAFLocator> site = newNetworkLocator(dictionary, kManufacturerSite);
            ComPtr<IAAFNetworkLocator> network;
            zrkCheck(site->QueryInterface(IID_IAAFNetworkLocator, network.put_void()));
            zrkCheck(descriptor->SetManufacturerInfo(network.get()));
        }
        {
            ComPtr<IAAFLocator> download = newNetworkLocator(dictionary, kDownloadFolder);
            zrkCheck(descriptor->AppendLocator(download.get()));
        }
        *out = descriptor.detach();
        return S_OK;
    });
}

// ---- container and project -----------------------------------------------------

CAAFZRKContainer::CAAFZRKContainer(IUnknown* outer) : CAAFZRKExtension(outer, kContainerTraits)
{
}
HRESULT CAAFZRKContainer::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKContainer>(outer, out);
}
STDMETHODIMP CAAFZRKContainer::Initialize()
{
    return Guarded([&] { return Resolve(); });
}

CAAFZRKProject::CAAFZRKProject(IUnknown* outer) : CAAFZRKExtension(outer, kProjectTraits)
{
}
HRESULT CAAFZRKProject::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKProject>(outer, out);
}
STDMETHODIMP CAAFZRKProject::Initialize()
{
    return Guarded([&] { return Resolve(); });
}
STDMETHODIMP CAAFZRKProject::SetXGProjectInfo(IUnknown* info)
{
    return Refer(info, zrkSetXGProjectInfo);
}
STDMETHODIMP CAAFZRKProject::GetXGProjectInfo(IAAFZRKXGProjectInfo** out)
{
    return Referenced(out, zrkGetXGProjectInfo);
}
STDMETHODIMP CAAFZRKProject::CountBins(aafUInt32* count)
{
    return Count(count, zrkCountBins);
}
STDMETHODIMP CAAFZRKProject::AppendBin(IUnknown* bin)
{
    return Append(bin, zrkAppendBin);
}
STDMETHODIMP CAAFZRKProject::GetBins(IEnumAAFPropertyValues** out)
{
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    return Guarded([&]() -> HRESULT {
        ComPtr<IEnumAAFPropertyValues> values;
        zrkEnumerateBins(Object(), values.put());
        return values->QueryInterface(IID_IEnumAAFPropertyValues, reinterpret_cast<void**>(out));
    });
}
STDMETHODIMP CAAFZRKProject::GetBinAt(aafUInt32 index, IAAFZRKBin** out)
{
    return ElementAt(
        index, out, [this](aafUInt32* n) { return CountBins(n); }, zrkGetBinAt);
}

// ---- bin and bin element -------------------------------------------------------

CAAFZRKBin::CAAFZRKBin(IUnknown* outer) : CAAFZRKExtension(outer, kBinTraits)
{
}
HRESULT CAAFZRKBin::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKBin>(outer, out);
}
STDMETHODIMP CAAFZRKBin::Initialize()
{
    return Guarded([&] { return Resolve(); });
}
STDMETHODIMP CAAFZRKBin::SetXGBinInfo(IUnknown* info)
{
    return Refer(info, zrkSetXGBinInfo);
}
STDMETHODIMP CAAFZRKBin::GetXGBinInfo(IAAFZRKXGBinInfo** out)
{
    return Referenced(out, zrkGetXGBinInfo);
}
STDMETHODIMP CAAFZRKBin::CountBinElements(aafUInt32* count)
{
    return Count(count, zrkCountBinElements);
}
STDMETHODIMP CAAFZRKBin::AppendBinElement(IUnknown* element)
{
    return Append(element, zrkAppendBinElement);
}
STDMETHODIMP CAAFZRKBin::GetBinElementAt(aafUInt32 index, IAAFZRKBinElement** out)
{
    return ElementAt(
        index, out, [this](aafUInt32* n) { return CountBinElements(n); }, zrkGetBinElementAt);
}

CAAFZRKBinElement::CAAFZRKBinElement(IUnknown* outer) : CAAFZRKExtension(outer, kBinElementTraits)
{
}
HRESULT CAAFZRKBinElement::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKBinElement>(outer, out);
}
STDMETHODIMP CAAFZRKBinElement::SetMob(IAAFDictionary* dictionary, IAAFMob* mob)
{
    if (!dictionary || !mob)
        return E_INVALIDARG;
    return Guarded([&]() -> HRESULT {
        zrkSetBinElementMobID(dictionary, Object(), mob);
        return S_OK;
    });
}

// ---- project information -------------------------------------------------------

CAAFZRKXGProjectInfo::CAAFZRKXGProjectInfo(IUnknown* outer) : CAAFZRKExtension(outer, kProjectInfoTraits)
{
}
HRESULT CAAFZRKXGProjectInfo::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKXGProjectInfo>(outer, out);
}
STDMETHODIMP CAAFZRKXGProjectInfo::Initialize()
{
    return Guarded([&] { return Resolve(); });
}
STDMETHODIMP CAAFZRKXGProjectInfo::SetVideoFormat(aafUInt32* v)
{
    return SetNumber(kPropVideoFormat, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::GetVideoFormat(aafUInt32* v)
{
    return GetNumber(kPropVideoFormat, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::SetSourceFormat(aafUInt32* v)
{
    return SetNumber(kPropSourceFormat, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::GetSourceFormat(aafUInt32* v)
{
    return GetNumber(kPropSourceFormat, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::SetFilmType(aafUInt32* v)
{
    return SetNumber(kPropFilmType, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::GetFilmType(aafUInt32* v)
{
    return GetNumber(kPropFilmType, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::SetIsFilmEditing(aafBoolean_t* v)
{
    return SetFlag(kPropIsFilmEditing, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::GetIsFilmEditing(aafBoolean_t* v)
{
    return GetFlag(kPropIsFilmEditing, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::SetIsMatchbackEditing(aafBoolean_t* v)
{
    return SetFlag(kPropIsMatchbackEditing, v);
}
STDMETHODIMP CAAFZRKXGProjectInfo::GetIsMatchbackEditing(aafBoolean_t* v)
{
    return GetFlag(kPropIsMatchbackEditing, v);
}

// ---- bin view ------------------------------------------------------------------

CAAFZRKXGBinInfo::CAAFZRKXGBinInfo(IUnknown* outer) : CAAFZRKExtension(outer, kBinInfoTraits)
{
}
HRESULT CAAFZRKXGBinInfo::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKXGBinInfo>(outer, out);
}
STDMETHODIMP CAAFZRKXGBinInfo::Initialize(aafCharacter_constptr name)
{
    return SetText(kPropBinName, name);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetBinName(aafCharacter_constptr t)
{
    return SetText(kPropBinName, t);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetBinNameBufLen(aafUInt32* n)
{
    return TextLength(kPropBinName, n);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetBinName(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropBinName, b, s);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetDisplayMask(aafUInt32* v)
{
    return SetNumber(kPropDisplayMask, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetDisplayMask(aafUInt32* v)
{
    return GetNumber(kPropDisplayMask, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetDisplayMode(aafUInt32* v)
{
    return SetNumber(kPropDisplayMode, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetDisplayMode(aafUInt32* v)
{
    return GetNumber(kPropDisplayMode, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetIsSifted(aafBoolean_t* v)
{
    return SetFlag(kPropIsSifted, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetIsSifted(aafBoolean_t* v)
{
    return GetFlag(kPropIsSifted, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetFontName(aafCharacter_constptr t)
{
    return SetText(kPropFontName, t);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetFontNameBufLen(aafUInt32* n)
{
    return TextLength(kPropFontName, n);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetFontName(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropFontName, b, s);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetFontSize(aafUInt32* v)
{
    return SetNumber(kPropFontSize, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetFontSize(aafUInt32* v)
{
    return GetNumber(kPropFontSize, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetImageScale(aafUInt32* v)
{
    return SetNumber(kPropImageScale, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetImageScale(aafUInt32* v)
{
    return GetNumber(kPropImageScale, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetBackColor(aafUInt32* v)
{
    return SetNumber(kPropBackColor, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetBackColor(aafUInt32* v)
{
    return GetNumber(kPropBackColor, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetForeColor(aafUInt32* v)
{
    return SetNumber(kPropForeColor, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetForeColor(aafUInt32* v)
{
    return GetNumber(kPropForeColor, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetImageQLscale(aafUInt32* v)
{
    return SetNumber(kPropImageQLscale, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetImageQLscale(aafUInt32* v)
{
    return GetNumber(kPropImageQLscale, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::SetIsIconic(aafBoolean_t* v)
{
    return SetFlag(kPropIsIconic, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetIsIconic(aafBoolean_t* v)
{
    return GetFlag(kPropIsIconic, v);
}
STDMETHODIMP CAAFZRKXGBinInfo::AppendBinColumn(IUnknown* e)
{
    return Append(e, zrkAppendBinColumn);
}
STDMETHODIMP CAAFZRKXGBinInfo::CountBinColumns(aafUInt32* n)
{
    return Count(n, zrkCountBinColumns);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetBinColumnAt(aafUInt32 i, IAAFZRKXGBinColumn** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountBinColumns(n); }, zrkGetBinColumnAt);
}
STDMETHODIMP CAAFZRKXGBinInfo::AppendSiftCriteria(IUnknown* e)
{
    return Append(e, zrkAppendSiftCriteria);
}
STDMETHODIMP CAAFZRKXGBinInfo::CountSiftCriteria(aafUInt32* n)
{
    return Count(n, zrkCountSiftCriteria);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetSiftCriteriaAt(aafUInt32 i, IAAFZRKXGSiftCriteria** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountSiftCriteria(n); }, zrkGetSiftCriteriaAt);
}
STDMETHODIMP CAAFZRKXGBinInfo::AppendSortColumn(IUnknown* e)
{
    return Append(e, zrkAppendSortColumn);
}
STDMETHODIMP CAAFZRKXGBinInfo::CountSortColumns(aafUInt32* n)
{
    return Count(n, zrkCountSortColumns);
}
STDMETHODIMP CAAFZRKXGBinInfo::GetSortColumnAt(aafUInt32 i, IAAFZRKXGSortColumn** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountSortColumns(n); }, zrkGetSortColumnAt);
}

// Sets the values of an Initialize one after another; the first failure stops it, earlier writes stay.
#define ZRK_STEP(call)                                                                                                 \
    if (HRESULT hr = (call); FAILED(hr))                                                                               \
        return hr;

CAAFZRKXGBinColumn::CAAFZRKXGBinColumn(IUnknown* outer) : CAAFZRKExtension(outer, kBinColumnTraits)
{
}
HRESULT CAAFZRKXGBinColumn::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKXGBinColumn>(outer, out);
}
STDMETHODIMP CAAFZRKXGBinColumn::Initialize(aafCharacter_constptr name, aafUInt32 type, aafUInt32 format,
                                            aafBoolean_t hidden)
{
    if (!name)
        return E_INVALIDARG;
    ZRK_STEP(SetColumnName(name))
    ZRK_STEP(SetType(&type))
    ZRK_STEP(SetFormat(&format))
    ZRK_STEP(SetIsHidden(&hidden))
    return S_OK;
}
STDMETHODIMP CAAFZRKXGBinColumn::SetColumnName(aafCharacter_constptr t)
{
    return SetText(kPropColumnName, t);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetColumnNameBufLen(aafUInt32* n)
{
    return TextLength(kPropColumnName, n);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetColumnName(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropColumnName, b, s);
}
STDMETHODIMP CAAFZRKXGBinColumn::SetType(aafUInt32* v)
{
    return SetNumber(kPropColumnType, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetType(aafUInt32* v)
{
    return GetNumber(kPropColumnType, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::SetFormat(aafUInt32* v)
{
    return SetNumber(kPropColumnFormat, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetFormat(aafUInt32* v)
{
    return GetNumber(kPropColumnFormat, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::SetIsHidden(aafBoolean_t* v)
{
    return SetFlag(kPropIsHidden, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetIsHidden(aafBoolean_t* v)
{
    return GetFlag(kPropIsHidden, v);
}
STDMETHODIMP CAAFZRKXGBinColumn::CountBinColumns(aafUInt32* n)
{
    return Count(n, zrkCountBinColumns);
}
STDMETHODIMP CAAFZRKXGBinColumn::AppendBinColumn(IUnknown* e)
{
    return Append(e, zrkAppendBinColumn);
}
STDMETHODIMP CAAFZRKXGBinColumn::GetBinColumnAt(aafUInt32 i, IAAFZRKXGBinColumn** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountBinColumns(n); }, zrkGetBinColumnAt);
}

CAAFZRKXGSortColumn::CAAFZRKXGSortColumn(IUnknown* outer) : CAAFZRKExtension(outer, kSortColumnTraits)
{
}
HRESULT CAAFZRKXGSortColumn::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKXGSortColumn>(outer, out);
}
STDMETHODIMP CAAFZRKXGSortColumn::Initialize(aafCharacter_constptr key, aafUInt32 direction)
{
    if (!key)
        return E_INVALIDARG;
    ZRK_STEP(SetSortKey(key))
    ZRK_STEP(SetSortDirection(&direction))
    return S_OK;
}
STDMETHODIMP CAAFZRKXGSortColumn::SetSortKey(aafCharacter_constptr t)
{
    return SetText(kPropSortKey, t);
}
STDMETHODIMP CAAFZRKXGSortColumn::GetSortKeyBufLen(aafUInt32* n)
{
    return TextLength(kPropSortKey, n);
}
STDMETHODIMP CAAFZRKXGSortColumn::GetSortKey(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropSortKey, b, s);
}
STDMETHODIMP CAAFZRKXGSortColumn::SetSortDirection(aafUInt32* v)
{
    return SetNumber(kPropSortDirection, v);
}
STDMETHODIMP CAAFZRKXGSortColumn::GetSortDirection(aafUInt32* v)
{
    return GetNumber(kPropSortDirection, v);
}
STDMETHODIMP CAAFZRKXGSortColumn::CountSortColumns(aafUInt32* n)
{
    return Count(n, zrkCountSortColumns);
}
STDMETHODIMP CAAFZRKXGSortColumn::AppendSortColumn(IUnknown* e)
{
    return Append(e, zrkAppendSortColumn);
}
STDMETHODIMP CAAFZRKXGSortColumn::GetSortColumnAt(aafUInt32 i, IAAFZRKXGSortColumn** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountSortColumns(n); }, zrkGetSortColumnAt);
}

CAAFZRKXGSiftCriteria::CAAFZRKXGSiftCriteria(IUnknown* outer) : CAAFZRKExtension(outer, kSiftCriteriaTraits)
{
}
HRESULT CAAFZRKXGSiftCriteria::Create(IUnknown* outer, void** out)
{
    return CreateExtension<CAAFZRKXGSiftCriteria>(outer, out);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::Initialize(aafCharacter_constptr text, aafCharacter_constptr column,
                                               aafUInt32 method)
{
    if (!text || !column)
        return E_INVALIDARG;
    ZRK_STEP(SetSiftString(text))
    ZRK_STEP(SetSiftColumn(column))
    ZRK_STEP(SetSiftMethod(&method))
    return S_OK;
}
STDMETHODIMP CAAFZRKXGSiftCriteria::SetSiftString(aafCharacter_constptr t)
{
    return SetText(kPropSiftString, t);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftStringBufLen(aafUInt32* n)
{
    return TextLength(kPropSiftString, n);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftString(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropSiftString, b, s);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::SetSiftColumn(aafCharacter_constptr t)
{
    return SetText(kPropSiftColumn, t);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftColumnBufLen(aafUInt32* n)
{
    return TextLength(kPropSiftColumn, n);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftColumn(aafCharacter* b, aafUInt32 s)
{
    return GetText(kPropSiftColumn, b, s);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::SetSiftMethod(aafUInt32* v)
{
    return SetNumber(kPropSiftMethod, v);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftMethod(aafUInt32* v)
{
    return GetNumber(kPropSiftMethod, v);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::CountSiftCriteria(aafUInt32* n)
{
    return Count(n, zrkCountSiftCriteria);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::AppendSiftCriteria(IUnknown* e)
{
    return Append(e, zrkAppendSiftCriteria);
}
STDMETHODIMP CAAFZRKXGSiftCriteria::GetSiftCriteriaAt(aafUInt32 i, IAAFZRKXGSiftCriteria** out)
{
    return ElementAt(
        i, out, [this](aafUInt32* n) { return CountSiftCriteria(n); }, zrkGetSiftCriteriaAt);
}
#undef ZRK_STEP
} // namespace zrkaaf
