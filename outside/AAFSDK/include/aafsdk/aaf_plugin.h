// The interfaces between the library and its class-extension plug-ins: what a
// plug-in module's classes answer (IAAFPlugin, IAAFClassExtension), the plug-in
// descriptor they fill in, the strong-reference type they define, and the entry
// points a plug-in module exports.
#pragma once

#include "aafsdk/aaf_interfaces.h"

AAF_IID(IAAFPlugin, 0x3631F7A4, 0x9121, 0x11D2, 0x80, 0x88, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
AAF_IID(IAAFClassExtension, 0x65C07344, 0xDF36, 0x11D3, 0x80, 0x08, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFPluginDef, 0xAD1BB854, 0xDBB2, 0x11D2, 0x80, 0x9C, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
AAF_IID_CHOSEN(IAAFTypeDefStrongObjRef, 0x120);

#define AAF_M(name, ...) STDMETHOD(name)(__VA_ARGS__) PURE;

struct IAAFPluginDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription)
    AAF_M(SetCategoryClass, aafUID_constref categoryClass)
    AAF_M(SetPluginVersionString, aafCharacter_constptr pVersionString)
    AAF_M(SetManufacturerID, aafUID_constref manufacturerID)
    AAF_M(SetPluginManufacturerName, aafCharacter_constptr pName)
    AAF_M(SetIsSoftwareOnly, aafBoolean_t isSoftwareOnly)
    AAF_M(SetIsAccelerated, aafBoolean_t isAccelerated)
    AAF_M(SetSupportsAuthentication, aafBoolean_t supportsAuthentication)
    AAF_M(SetManufacturerInfo, IAAFNetworkLocator* pManufacturerInfo)
    AAF_M(AppendLocator, IAAFLocator* pLocator)
    // Readers, in the order of the setters.
    AAF_M(GetAUID, aafUID_t* pAuid)
    AAF_M(GetNameBufLen, aafUInt32* pBufSize)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
    AAF_M(GetDescriptionBufLen, aafUInt32* pBufSize)
    AAF_M(GetDescription, aafCharacter* pDescription, aafUInt32 bufSize)
    AAF_M(GetCategoryClass, aafUID_t* pCategoryClass)
    AAF_M(GetPluginVersionStringBufLen, aafUInt32* pBufSize)
    AAF_M(GetPluginVersionString, aafCharacter* pVersionString, aafUInt32 bufSize)
    AAF_M(IsSoftwareOnly, aafBoolean_t* pIsSoftwareOnly)
    AAF_M(IsAccelerated, aafBoolean_t* pIsAccelerated)
    AAF_M(SupportsAuthentication, aafBoolean_t* pSupportsAuthentication)
    AAF_M(GetManufacturerInfo, IAAFNetworkLocator** ppManufacturerInfo)
    AAF_M(CountLocators, aafUInt32* pCount)
};

struct IAAFTypeDefStrongObjRef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, IAAFClassDef* pObjType, aafCharacter_constptr pTypeName)
};

struct IAAFPlugin : IUnknown {
    AAF_M(CountDefinitions, aafUInt32* pDefCount)
    AAF_M(GetIndexedDefinitionID, aafUInt32 index, aafUID_t* result)
    AAF_M(GetPluginDescriptorID, aafUID_t* result)
    AAF_M(GetIndexedDefinitionObject, aafUInt32 index, IAAFDictionary* pDictionary, IAAFDefObject** pDefObject)
    AAF_M(CreateDescriptor, IAAFDictionary* pDictionary, IAAFPluginDef** pPluginDef)
};

struct IAAFClassExtension : IUnknown {
    AAF_M(RegisterDefinitions, IAAFDictionary* pDictionary)
};

#undef AAF_M

// The entry points a plug-in module exports with C linkage, besides
// DllGetClassObject and DllCanUnloadNow.
using PFN_AAFGetClassCount = aafUInt32 (*)();
using PFN_AAFGetClassObjectID = HRESULT (*)(aafUInt32 index, CLSID* pClassID);
