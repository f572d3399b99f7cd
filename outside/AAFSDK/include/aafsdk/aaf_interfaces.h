// The COM interfaces of the AAF object model as the interchange library calls
// them. Identifiers are those the callers rely on; where they rely on none, the
// identifier was chosen here ({A7F0xxxx-...-7A0F5D4B0000} family).
#pragma once

#include "aafsdk/aaf_types.h"

using aafDataBuffer_t = aafUInt8*;
using aafDataValue_t = aafUInt8*;
using aafNumSlots_t = aafUInt32;
using aafPhaseFrame_t = aafInt32;

// Names a stretch of source material by mob, slot and start. The property table spreads the three
// over two classes: SourceID and SourceMobSlotID belong to SourceReference and StartTime to
// SourceClip. Code that holds a bare IAAFSourceReference can therefore reach the first two alone.
struct aafSourceRef_t {
    aafMobID_t sourceID;
    // This is the slot's identifier, as LookupSlot of IAAFMob takes it, and not the index that
    // GetSlotAt takes. Slot identifiers may have gaps, so the two must not be exchanged.
    aafSlotID_t sourceSlotID;
    // StartTime is optional in the property table, as SourceID is, so a stored reference may lack
    // it; it is SourceMobSlotID that has to be present.
    aafPosition_t startTime;
};

// The identifier of an interface type, for code that hands out interfaces generically.
template <typename I>
struct AAFInterfaceID;

// Declares an interface, defines its IID and ties the two together through AAFInterfaceID. The
// primary template is left undefined, so generic code that asks for the identifier of an unlisted
// type fails to compile instead of handing out a wrong one. The value is a reference, so it needs
// no copy of the IID and works where the constant is merely declared. With the Windows meaning of
// DEFINE_GUID, one source file has to define INITGUID before including this, or the IIDs are left
// unresolved at link time. The closing semicolon comes from the line that uses the macro.
#define AAF_IID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)          \
    struct name;                                                          \
    DEFINE_GUID(IID_##name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8);   \
    template <>                                                           \
    struct AAFInterfaceID<name> {                                         \
        static constexpr const IID& value = IID_##name;                   \
    }
// Chosen identifiers: one family, numbered.
#define AAF_IID_CHOSEN(name, n) AAF_IID(name, 0xA7F00000 + (n), 0x5D4B, 0x4E21, 0x9C, 0x3A, 0x7A, 0x0F, 0x5D, 0x4B, 0x00, 0x00)

// Declares one pure virtual method that returns HRESULT in the COM calling convention. The
// semicolon is part of the macro, so the lines that use it have none. The order of these lines is
// the order of the vtable: inserting, removing or moving one changes the slot of those after it,
// and a caller built against the former layout would then call the wrong method. Results come back
// through the pointer parameters and the return value reports success, so the HRESULT has to be
// tested before an output is used.
#define AAF_M(name, ...) STDMETHOD(name)(__VA_ARGS__) PURE;

// The identifiers from here to IAAFFilmDescriptor are fixed by callers. QueryInterface matches the
// full 128 bits, so changing one digit makes such a caller's request fail as an unsupported
// interface while the code still compiles.
AAF_IID(IAAFFile, 0x9346ACD3, 0x2713, 0x11D2, 0x80, 0x35, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
AAF_IID(IAAFRawStorage, 0xF45FA9E1, 0x7166, 0x11D4, 0xB8, 0x0D, 0x00, 0x00, 0x86, 0x3F, 0x2C, 0x27);
// A separate identifier although the interface derives from IAAFRawStorage. A caller that holds
// the base has to query for this one to learn whether reading and writing at a position are
// supported.
AAF_IID(IAAFRandomRawStorage, 0xB1341782, 0x71FE, 0x11D4, 0xB8, 0x0D, 0x00, 0x00, 0x86, 0x3F, 0x2C, 0x27);
AAF_IID(IAAFObject, 0xB1A213AB, 0x1A7D, 0x11D2, 0xBF, 0x78, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFPropertyValue, 0x83057D72, 0x9691, 0x11D2, 0xAA, 0x7F, 0x80, 0xE6, 0xAA, 0x00, 0x00, 0x00);
AAF_IID(IAAFTaggedValue, 0xE684D762, 0xB935, 0x11D2, 0xBF, 0x9D, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFMetaDefinition, 0xCEE32174, 0x0C10, 0x11D4, 0x80, 0x14, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFDefObject, 0xDFBD6527, 0x1D81, 0x11D2, 0xBF, 0x96, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFClassDef, 0xDFBD6525, 0x1D81, 0x11D2, 0xBF, 0x96, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFDataDef2, 0x588951C1, 0x2F10, 0x46DA, 0xA2, 0x0D, 0x6E, 0x8E, 0x7A, 0xC6, 0x96, 0x3C);
AAF_IID(IAAFInterpolationDef, 0x293600A3, 0x0D37, 0x11D3, 0x80, 0xA9, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
AAF_IID(IAAFTypeDef, 0xDFBD6523, 0x1D81, 0x11D2, 0xBF, 0x96, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFTypeDefRecord, 0x809C8CA6, 0x9884, 0x11D2, 0x84, 0x1F, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFTypeDefVariableArray, 0x307E9E66, 0xDCB2, 0x11D2, 0x84, 0x29, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFTypeDefObjectRef, 0xC3274644, 0x9467, 0x11D2, 0x84, 0x1F, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFTypeDefStream, 0x307E9E6E, 0xDCB2, 0x11D2, 0x84, 0x29, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFMob, 0xB1A21374, 0x1A7D, 0x11D2, 0xBF, 0x78, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFMob2, 0xA94FDB8B, 0x451F, 0x4D62, 0xAC, 0x17, 0x16, 0x95, 0x03, 0x44, 0x83, 0x2E);
AAF_IID(IAAFMasterMob, 0xB1A21372, 0x1A7D, 0x11D2, 0xBF, 0x78, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFCompositionMob, 0x91920D63, 0x2A2E, 0x11D2, 0xBF, 0xA3, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFSearchSource, 0x332CBDD0, 0x5425, 0x11D2, 0xAA, 0x7A, 0x10, 0x00, 0x3D, 0x00, 0x00, 0x00);
AAF_IID(IAAFMobSlot, 0xB1A21376, 0x1A7D, 0x11D2, 0xBF, 0x78, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFTimelineMobSlot, 0xB1A21378, 0x1A7D, 0x11D2, 0xBF, 0x78, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFComponent, 0x38E6F8A1, 0x2A2C, 0x11D2, 0x84, 0x11, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFSegment, 0x7A2F0570, 0x1BA3, 0x11D2, 0xBF, 0xAA, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFSequence, 0x66E855F0, 0x2BC2, 0x11D2, 0xBF, 0xAA, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFTimecode, 0x92B88035, 0x2B2B, 0x11D2, 0xBF, 0x7E, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFEdgecode, 0x38E6F8A4, 0x2A2C, 0x11D2, 0x84, 0x11, 0x00, 0x60, 0x08, 0x32, 0xAC, 0xB8);
AAF_IID(IAAFPulldown, 0x92B88031, 0x2B2B, 0x11D2, 0xBF, 0x7E, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFTransition, 0xE3F38312, 0x2D3C, 0x11D2, 0x80, 0x43, 0x00, 0x60, 0x08, 0x14, 0x3E, 0x6F);
AAF_IID(IAAFParameter, 0x9C568A81, 0x2096, 0x11D2, 0xBF, 0x98, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFConstantValue, 0xB8DDC080, 0x2AFA, 0x11D2, 0xBF, 0xA5, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFVaryingValue, 0x91920D60, 0x2A2E, 0x11D2, 0xBF, 0xA3, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IEnumAAFParameters, 0x7227261E, 0xA8C9, 0x11D3, 0xA3, 0xED, 0x00, 0x04, 0xAC, 0x96, 0xA9, 0x37);
AAF_IID(IAAFEssenceDescriptor, 0x94659783, 0x2A3C, 0x11D2, 0xBF, 0xA4, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFFileDescriptor, 0xE58A8561, 0x2A3E, 0x11D2, 0xBF, 0xA4, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFDigitalImageDescriptor, 0x44861701, 0x8AEA, 0x11D2, 0x81, 0x3C, 0x00, 0x60, 0x97, 0x31, 0x01, 0x72);
AAF_IID(IAAFCDCIDescriptor, 0x44861703, 0x8AEA, 0x11D2, 0x81, 0x3C, 0x00, 0x60, 0x97, 0x31, 0x01, 0x72);
// The pixel layout methods sit in this interface, under a fixed identifier, while
// IAAFRGBADescriptor below has a chosen one and declares no methods. Code that wants the layout
// has to query for this one.
AAF_IID(IAAFRGBADescriptor2, 0x205C5AAE, 0x727A, 0x46C3, 0x83, 0x68, 0xCD, 0x8B, 0x1D, 0x14, 0xFB, 0xDD);
AAF_IID(IAAFSoundDescriptor, 0xDDC8931E, 0x1A32, 0x4362, 0xBD, 0x78, 0x45, 0x0D, 0x0D, 0x97, 0x00, 0x47);
AAF_IID(IAAFPCMDescriptor, 0xF17D58D8, 0x5107, 0x47E4, 0x9A, 0xBA, 0x83, 0x29, 0xFC, 0x1B, 0x2C, 0x84);
AAF_IID(IAAFWAVEDescriptor, 0x4C2E1692, 0x8AE6, 0x11D2, 0x81, 0x3C, 0x00, 0x60, 0x97, 0x31, 0x01, 0x72);
AAF_IID(IAAFAIFCDescriptor, 0xE684D774, 0xB935, 0x11D2, 0xBF, 0x9D, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFTapeDescriptor, 0xE58A8569, 0x2A3E, 0x11D2, 0xBF, 0xA4, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);
AAF_IID(IAAFFilmDescriptor, 0xE58A8563, 0x2A3E, 0x11D2, 0xBF, 0xA4, 0x00, 0x60, 0x97, 0x11, 0x62, 0x12);

// The number is added to 0xA7F00000 to form the first field, so 1 gives 0xA7F00001 and 46, the
// last in use, gives 0xA7F0002E. Two interfaces with the same number would share an IID, and a
// query for one could be answered with the other's vtable; the compiler does not notice this. Take
// the next free number for a new interface, and do not renumber the existing ones, as callers have
// the values compiled in.
AAF_IID_CHOSEN(IAAFHeader, 1);
AAF_IID_CHOSEN(IAAFIdentification, 2);
AAF_IID_CHOSEN(IAAFProperty, 3);
AAF_IID_CHOSEN(IEnumAAFProperties, 4);
AAF_IID_CHOSEN(IEnumAAFPropertyValues, 5);
AAF_IID_CHOSEN(IEnumAAFTaggedValues, 6);
AAF_IID_CHOSEN(IAAFDictionary, 7);
AAF_IID_CHOSEN(IAAFPropertyDef, 8);
AAF_IID_CHOSEN(IAAFDataDef, 9);
AAF_IID_CHOSEN(IAAFContainerDef, 10);
AAF_IID_CHOSEN(IAAFOperationDef, 11);
AAF_IID_CHOSEN(IAAFParameterDef, 12);
AAF_IID_CHOSEN(IAAFTypeDefInt, 13);
AAF_IID_CHOSEN(IAAFTypeDefCharacter, 14);
AAF_IID_CHOSEN(IAAFTypeDefEnum, 15);
AAF_IID_CHOSEN(IAAFTypeDefExtEnum, 16);
AAF_IID_CHOSEN(IAAFTypeDefString, 17);
AAF_IID_CHOSEN(IAAFTypeDefFixedArray, 18);
AAF_IID_CHOSEN(IAAFTypeDefSet, 19);
AAF_IID_CHOSEN(IAAFTypeDefRename, 20);
AAF_IID_CHOSEN(IAAFSourceMob, 21);
AAF_IID_CHOSEN(IAAFFindSourceInfo, 22);
AAF_IID_CHOSEN(IEnumAAFMobs, 23);
// The first timeline slot interface has a fixed identifier and this second one a chosen one. The
// numbers follow the list and not the relation between interfaces, so related ones need not have
// similar identifiers.
AAF_IID_CHOSEN(IAAFTimelineMobSlot2, 24);
AAF_IID_CHOSEN(IAAFEventMobSlot, 25);
AAF_IID_CHOSEN(IEnumAAFMobSlots, 26);
AAF_IID_CHOSEN(IAAFSourceReference, 27);
AAF_IID_CHOSEN(IAAFSourceClip, 28);
AAF_IID_CHOSEN(IAAFFiller, 29);
AAF_IID_CHOSEN(IAAFNestedScope, 30);
AAF_IID_CHOSEN(IAAFScopeReference, 31);
AAF_IID_CHOSEN(IAAFSelector, 32);
AAF_IID_CHOSEN(IAAFEssenceGroup, 33);
AAF_IID_CHOSEN(IAAFOperationGroup, 34);
AAF_IID_CHOSEN(IEnumAAFSegments, 35);
AAF_IID_CHOSEN(IEnumAAFComponents, 36);
AAF_IID_CHOSEN(IAAFControlPoint, 37);
AAF_IID_CHOSEN(IEnumAAFControlPoints, 38);
AAF_IID_CHOSEN(IAAFRGBADescriptor, 39);
AAF_IID_CHOSEN(IAAFImportDescriptor, 40);
AAF_IID_CHOSEN(IAAFLocator, 41);
AAF_IID_CHOSEN(IAAFNetworkLocator, 42);
AAF_IID_CHOSEN(IEnumAAFLocators, 43);
AAF_IID_CHOSEN(IAAFPluginManager, 44);
AAF_IID_CHOSEN(IAAFEssenceData, 45);
AAF_IID_CHOSEN(IEnumAAFEssenceData, 46);
// Fixed identifiers again, outside the numbered family: the second-generation and KLV interfaces
// that callers ask for by value.
AAF_IID(IAAFEssenceData2, 0xA4B0A376, 0xAF63, 0x4620, 0x8A, 0xE7, 0x0D, 0xB8, 0x19, 0xAC, 0x4B, 0x06);
AAF_IID(IAAFEssenceDataEx, 0xD919D41F, 0x979B, 0x4ABA, 0x97, 0x85, 0x8E, 0xC3, 0x19, 0xDB, 0xA4, 0x48);
AAF_IID(IAAFHeader2, 0x463C0CA0, 0x926B, 0x4BE4, 0x84, 0xC1, 0x44, 0x55, 0xFF, 0x56, 0x28, 0xEE);
AAF_IID(IAAFHeaderMXF, 0x77F753B1, 0xB6AC, 0x4644, 0xA4, 0x21, 0xA8, 0x69, 0xAD, 0xFD, 0xC2, 0xB7);
AAF_IID(IAAFPropertyMXF, 0xC091A19A, 0x9513, 0x4970, 0x97, 0x81, 0xEF, 0x8B, 0x98, 0x15, 0x89, 0x32);
AAF_IID(IAAFPropertyMXF2, 0x16E80F16, 0xA35C, 0x427D, 0x9E, 0xF1, 0xE6, 0x55, 0xF4, 0xC2, 0x65, 0xDC);
AAF_IID(IAAFPropertyMXF3, 0x5B8B033D, 0xF91A, 0x4422, 0x83, 0x9A, 0x3E, 0x80, 0x33, 0xF9, 0x72, 0xA6);
AAF_IID(IAAFEssenceIndexMXF, 0x492C5EA3, 0xB1EF, 0x41FF, 0x9D, 0x81, 0x11, 0x4D, 0x20, 0x3B, 0x81, 0xB5);

// Sequential access to the bytes beneath a file. Reading and writing report how many bytes were
// moved through a separate output, so a caller should compare that count with the size it asked
// for and not rely on the HRESULT alone.
struct IAAFRawStorage : IUnknown {
    AAF_M(IsReadable, aafBoolean_t* pResult)
    AAF_M(Read, aafMemPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumRead)
    AAF_M(IsWriteable, aafBoolean_t* pResult)
    AAF_M(Write, aafMemConstPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumWritten)
    AAF_M(Synchronize)
};
// Adds access by absolute position. As the one interface here that derives from another AAF
// interface, it continues the vtable of IAAFRawStorage: three slots of IUnknown, five of the base,
// then ReadAt as the ninth. Adding a method to the base would shift those below. Positions are
// 64-bit while a single transfer is limited by its 32-bit size, so large ranges have to be moved
// in pieces.
struct IAAFRandomRawStorage : IAAFRawStorage {
    AAF_M(ReadAt, aafUInt64 position, aafMemPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumRead)
    AAF_M(WriteAt, aafUInt64 position, aafMemConstPtr_t buf, aafUInt32 bufSize, aafUInt32* pNumWritten)
    AAF_M(GetSize, aafUInt64* pSize)
    AAF_M(IsExtendable, aafBoolean_t* pResult)
    AAF_M(GetExtent, aafUInt64* pExtent)
    AAF_M(SetExtent, aafUInt64 extent)
};

// The way into a file: the header leads to mobs and essence, and the dictionary to definitions and
// to new objects. Save and Close are separate steps. Save is also when the index stream gets its
// place, as described at IAAFPropertyMXF, so its file offset cannot be asked for earlier.
struct IAAFFile : IUnknown {
    AAF_M(Open)
    AAF_M(Save)
    AAF_M(Close)
    AAF_M(GetHeader, IAAFHeader** ppHeader)
    AAF_M(GetDictionary, IAAFDictionary** ppDictionary)
};

// A repeated registration has an HRESULT of its own, and as the top bit of 0x80120303 is set,
// FAILED is true for it. A caller that may register a module twice has to test for this value
// before treating the result as an error.
struct IAAFPluginManager : IUnknown {
    // Registers a plug-in module by its file name; a module met again answers 0x80120303.
    AAF_M(RegisterPluginFile, aafCharacter_constptr fileName)
};

// Generic access to an object's properties, beside the typed interfaces. Properties are named by
// definition and not by identifier: get the class definition, look up the property by its
// kAAFPropID constant, then pass the result here. This route reaches properties that have no typed
// accessor. The typed interfaces derive from IUnknown and not from this one, so a pointer to one
// of them has to be queried and must not be cast.
struct IAAFObject : IUnknown {
    AAF_M(GetDefinition, IAAFClassDef** ppClassDef)
    AAF_M(GetDictionary, IAAFDictionary** ppDictionary)
    AAF_M(GetGenerationAUID, aafUID_t* pResult)
    AAF_M(IsGenerationTracked, aafBoolean_t* pResult)
    AAF_M(EnableGenerationTracking)
    AAF_M(DisableGenerationTracking)
    AAF_M(GetProperties, IEnumAAFProperties** ppEnum)
    AAF_M(CountProperties, aafUInt32* pCount)
    AAF_M(GetPropertyValue, IAAFPropertyDef* pPropDef, IAAFPropertyValue** ppValue)
    AAF_M(SetPropertyValue, IAAFPropertyDef* pPropDef, IAAFPropertyValue* pValue)
    AAF_M(IsPropertyPresent, IAAFPropertyDef* pPropDef, aafBoolean_t* pResult)
    AAF_M(RemoveOptionalProperty, IAAFPropertyDef* pPropDef)
    AAF_M(CreateOptionalPropertyValue, IAAFPropertyDef* pPropDef, IAAFPropertyValue** ppValue)
};

// Pairs a definition with its value for one object, as the property enumerator hands them out. It
// also carries the KLV extensions, so finding where a stream lies in the file starts from here and
// not from the value.
struct IAAFProperty : IUnknown {
    AAF_M(GetDefinition, IAAFPropertyDef** ppPropDef)
    AAF_M(GetValue, IAAFPropertyValue** ppValue)
};

// The value is opaque and offers no way to its data. Get its type, ask that for its category,
// query the type for the matching IAAFTypeDef interface and pass the value to it: for an integer,
// IAAFTypeDefInt and GetInteger. A renamed type has to be reduced to its base first.
struct IAAFPropertyValue : IUnknown {
    AAF_M(GetType, IAAFTypeDef** ppTypeDef)
    AAF_M(IsDefinedType, aafBoolean_t* pIsDefined)
};

// A name with a value whose type is chosen at Initialize, which is why the property is stored as
// Indirect. The size is passed apart from the type, so the two have to agree. To read, ask for the
// buffer length, allocate, then fetch; checking the type first avoids reading the bytes as
// something else.
struct IAAFTaggedValue : IUnknown {
    AAF_M(Initialize, aafCharacter_constptr pName, IAAFTypeDef* pTypeDef, aafUInt32 valueSize, aafDataBuffer_t pValue)
    AAF_M(GetNameBufLen, aafUInt32* pLen)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
    AAF_M(GetTypeDefinition, IAAFTypeDef** ppTypeDef)
    AAF_M(GetValueBufLen, aafUInt32* pLen)
    AAF_M(GetValue, aafUInt32 valueSize, aafDataBuffer_t pValue, aafUInt32* bytesRead)
    AAF_M(SetValue, aafUInt32 valueSize, aafDataBuffer_t pValue)
};

// Finds mobs and essence for the whole file. In the property table both belong to ContentStorage,
// which the header owns through its Content property, so they are reached generically by going
// through that object. Essence is looked up by the identifier of its file mob, the same value that
// the EssenceData MobID property holds; changing a mob's identifier afterwards breaks that link
// unless the essence is changed too.
struct IAAFHeader : IUnknown {
    AAF_M(LookupMob, aafMobID_constref mobID, IAAFMob** ppMob)
    AAF_M(CountMobs, aafMobKind_t mobKind, aafUInt32* pResult)
    AAF_M(GetMobs, aafSearchCrit_t* pSearchCriteria, IEnumAAFMobs** ppEnum)
    AAF_M(AddMob, IAAFMob* pMob)
    AAF_M(RemoveMob, IAAFMob* pMob)
    AAF_M(CountIdentifications, aafUInt32* pNumIdents)
    AAF_M(GetIdentificationAt, aafUInt32 index, IAAFIdentification** ppIdentification)
    AAF_M(GetLastIdentification, IAAFIdentification** ppIdentification)
    AAF_M(LookupEssenceData, aafMobID_constref fileMobID, IAAFEssenceData** ppEssenceData)
    AAF_M(AddEssenceData, IAAFEssenceData* pEssenceData)
    AAF_M(EnumEssenceData, IEnumAAFEssenceData** ppEnum)
};

// The header's MXF-era properties: operational pattern, essence containers, descriptive schemes.
struct IAAFHeader2 : IUnknown {
    // OperationalPattern, EssenceContainers and DescriptiveSchemes are optional in the property
    // table, so a caller has to be ready for a file without them. For the lists, ask for the
    // count, allocate that many identifiers and pass the number as maxCount.
    AAF_M(GetOperationalPattern, aafUID_t* pPattern)
    AAF_M(SetOperationalPattern, aafUID_constref pattern)
    AAF_M(CountEssenceContainers, aafUInt32* pCount)
    AAF_M(GetEssenceContainers, aafUInt32 maxCount, aafUID_t* pContainers)
    AAF_M(CountDescriptiveSchemes, aafUInt32* pCount)
    AAF_M(GetDescriptiveSchemes, aafUInt32 maxCount, aafUID_t* pSchemes)
    AAF_M(AddDescriptiveScheme, aafUID_constref scheme)
};

// The KLV file kind's header extension: an essence-container label for the
// preface and the partition packs (kept once).
struct IAAFHeaderMXF : IUnknown {
    AAF_M(RegisterEssenceContainerLabel, aafUID_constref label)
};

// The KLV file kind's extension of a stream property (asked of an IAAFProperty).
// Label: the key the stream is written under (the essence element key; the
// index segment key for the sample index, whose bytes are index segments).
// Number: the KAG of the stream's partition (8192 essence, 512 index). Items:
// item 0 is the file offset of the stream's first byte, present once the file
// has placed the stream (the essence at its first write, the index at Save).
// A stream the file does not place (any but the essence and its index) has no label.
struct IAAFPropertyMXF : IUnknown {
    // Check with CountItems that item 0 exists before using it, since a stream that is not yet
    // placed has no offset to give. A stream without a label is not an error in the file; it is
    // one that the KLV layer leaves unplaced.
    AAF_M(GetLabel, aafUID_t* pLabel)
    AAF_M(SetLabel, aafUID_constref label)
    AAF_M(GetNumber, aafUInt32* pNumber)
    AAF_M(SetNumber, aafUInt32 number)
    AAF_M(CountItems, aafUInt32* pCount)
    AAF_M(ReadItems, aafUInt64* pItems, aafUInt32 count, aafUInt32* pRead)
};
// Value: the stream's length in bytes. Extended items: item 0 is the number of
// key and length bytes before the stream's first byte.
struct IAAFPropertyMXF2 : IUnknown {
    // With the offset from ReadItems this describes the packet. If item 0 is 16409 and the
    // extended item is 25, a 16-byte key and 9 bytes of length, the key starts at 16384 and the
    // data at 16409. A length of 1000 then ends the stream just before offset 17409.
    AAF_M(GetValue, aafUInt64* pValue)
    AAF_M(ReadExtendedItems, aafInt32* pItems, aafUInt32 count, aafUInt32* pRead)
};
// Label, grid and stream identifier at once: the KAG of the stream's partition
// and its BodySID (the essence) or IndexSID (the index), which a file of one
// essence fixes; another identifier is refused.
struct IAAFPropertyMXF3 : IUnknown {
    // The grid comes before the stream identifier in both methods, and both are plain 32-bit
    // numbers, so swapping them compiles. SetValues leaves out the label, for a caller that sets
    // it separately or not at all.
    AAF_M(SetLabelAndValues, aafUID_constref label, aafUInt32 kag, aafUInt32 streamID)
    AAF_M(SetValues, aafUInt32 kag, aafUInt32 streamID)
};

// One edit unit of an index table, as SMPTE 377M describes it.
struct aafMXFIndexEntry_t {
    // Signed distance in edit units between display order and stored order, needed where pictures
    // are stored in another order than they are shown. It is zero where the two orders agree.
    aafInt8 temporalOffset;
    // Signed distance in edit units to the key frame that decoding has to start from: -3 at unit
    // 10 points to unit 7, and 0 means the unit needs no earlier one. Eight bits limit the reach.
    aafInt8 keyFrameOffset;
    aafUInt8 flags;
    // Fills bytes 3 to 7, so that streamOffset starts at byte 8 on its natural alignment without
    // padding added by the compiler.
    aafUInt8 reserved[5];
    // Byte position within the essence stream and not within the file; the stream's own file
    // offset has to be added to find the bytes on disk.
    aafUInt64 streamOffset;
};
// Callers pass arrays of this struct across the interface, so both sides must agree on its size: 1
// + 1 + 1 + 5 + 8 bytes. It is a form for memory. An entry in an MXF index segment is stored
// without the reserved bytes and in big-endian order, so segments cannot be copied over it.
static_assert(sizeof(aafMXFIndexEntry_t) == 16);

// The sample index of the file's essence, read from the index segments it holds.
// A count and entries of the edit units the segments cover; 0x80120107 without segments.
struct IAAFEssenceIndexMXF : IUnknown {
    // Units are numbered in 64 bits and fetched in ranges. Compare pRead with the count asked for,
    // as a range may run past what the segments cover. The byte count serves essence with units of
    // equal size, where unit n starts at n times that size: with 1000 bytes, unit 3 is at 3000.
    // For units of varying size SMPTE 377M uses 0, so test for it before dividing and use the
    // entries instead.
    AAF_M(GetEditUnitCount, aafInt64* pCount)
    AAF_M(GetEditUnitByteCount, aafUInt32* pBytes)
    AAF_M(GetIndexEntries, aafInt64 start, aafUInt32 count, aafMXFIndexEntry_t* pEntries, aafUInt32* pRead)
};

// Essence bytes of a file mob, held in the file. Positions count bytes of the essence stream.
struct IAAFEssenceData : IUnknown {
    // Initialize ties the data to a file mob, whose identifier is how LookupEssenceData finds it
    // again, so that comes before the bytes. Reading and writing work at a current position. After
    // writing, move back with SetPosition before reading from the start, and compare the returned
    // byte counts with those asked for.
    AAF_M(Initialize, IAAFSourceMob* pFileMob)
    AAF_M(Write, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesWritten)
    AAF_M(Read, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesRead)
    AAF_M(SetPosition, aafPosition_t offset)
    AAF_M(GetPosition, aafPosition_t* pOffset)
    AAF_M(GetSize, aafLength_t* pSize)
    AAF_M(SetFileMob, IAAFSourceMob* pFileMob)
    AAF_M(GetFileMob, IAAFSourceMob** ppFileMob)
    AAF_M(GetFileMobID, aafMobID_t* pFileMobID)
};

// Essence held plainly (this library holds all essence so): the same essence data.
struct IAAFEssenceData2 : IUnknown {
    // Lets callers that go through this interface reach the ordinary one without a separate code
    // path. The result is a further reference that the caller has to release.
    AAF_M(GetPlainEssenceData, aafUInt32 reserved, IAAFEssenceData** ppPlainEssenceData)
};

// The sample index stored beside the essence bytes.
struct IAAFEssenceDataEx : IUnknown {
    // The index has position methods of its own, apart from those of IAAFEssenceData, so seeking
    // in the index is not seeking in the essence. SampleIndex is optional in the property table,
    // and essence may come without it. In the KLV file kind these bytes are index segments and not
    // a plain table of offsets.
    AAF_M(WriteSampleIndex, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesWritten)
    AAF_M(ReadSampleIndex, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesRead)
    AAF_M(SetSampleIndexPosition, aafPosition_t offset)
    AAF_M(GetSampleIndexPosition, aafPosition_t* pOffset)
    AAF_M(GetSampleIndexSize, aafLength_t* pSize)
};

// Describes one application that wrote or changed the file; the header keeps these in a vector, so
// their order is meaningful. ProductVersion is optional in the property table while the names and
// the product identifier are mandatory, so a reader should have an answer ready for a missing
// version. For the strings, ask for the length before fetching.
struct IAAFIdentification : IUnknown {
    AAF_M(GetProductID, aafUID_t* pProductID)
    AAF_M(GetProductVersion, aafProductVersion_t* pVersion)
    AAF_M(GetProductNameBufLen, aafUInt32* pBufSize)
    AAF_M(GetProductName, aafCharacter* pProductName, aafUInt32 bufSize)
    AAF_M(GetCompanyNameBufLen, aafUInt32* pBufSize)
    AAF_M(GetCompanyName, aafCharacter* pCompanyName, aafUInt32 bufSize)
};

// Makes objects and keeps the definitions they refer to. The usual order is to create, initialise,
// register if it is a definition, and then attach to an owner; an object that refers to an
// unregistered definition has nothing in the file to resolve to. Looking up before registering
// avoids making a second definition with the same identifier.
struct IAAFDictionary : IUnknown {
    // As with QueryInterface, the pointer handed back has the type that riid names although the
    // parameter says IUnknown. The identifier and the variable must match, or calls go through the
    // wrong vtable. Taking the IID from AAFInterfaceID of the variable's type keeps the two
    // together. Abstract classes, marked false in the class table, cannot be created.
    AAF_M(CreateInstance, aafUID_constref classId, REFIID riid, IUnknown** ppvObject)
    AAF_M(CreateMetaInstance, aafUID_constref classId, REFIID riid, IUnknown** ppMetaDefinition)
    AAF_M(RegisterClassDef, IAAFClassDef* pClassDef)
    AAF_M(LookupClassDef, aafUID_constref classId, IAAFClassDef** ppClassDef)
    AAF_M(RegisterTypeDef, IAAFTypeDef* pTypeDef)
    AAF_M(LookupTypeDef, aafUID_constref typeId, IAAFTypeDef** ppTypeDef)
    AAF_M(RegisterDataDef, IAAFDataDef* pDataDef)
    AAF_M(LookupDataDef, aafUID_constref dataDefId, IAAFDataDef** ppDataDef)
    AAF_M(LookupContainerDef, aafUID_constref containerId, IAAFContainerDef** ppContainerDef)
    AAF_M(RegisterOperationDef, IAAFOperationDef* pOperationDef)
    AAF_M(LookupOperationDef, aafUID_constref operationId, IAAFOperationDef** ppOperationDef)
    AAF_M(RegisterParameterDef, IAAFParameterDef* pParameterDef)
    AAF_M(LookupParameterDef, aafUID_constref parameterId, IAAFParameterDef** ppParameterDef)
    AAF_M(RegisterInterpolationDef, IAAFInterpolationDef* pInterpolationDef)
    AAF_M(LookupInterpolationDef, aafUID_constref interpolationId, IAAFInterpolationDef** ppInterpolationDef)
    // Plug-in descriptors: a descriptor whose identifier is registered already is taken as that one.
    AAF_M(RegisterPluginDef, struct IAAFPluginDef* pPluginDef)
    AAF_M(LookupPluginDef, aafUID_constref pluginId, struct IAAFPluginDef** ppPluginDef)
};

// Identity of the meta definitions, that is classes, properties and types. Definitions kept as
// ordinary objects, such as data and operation definitions, use IAAFDefObject instead. The methods
// look alike but the IIDs differ, so code that handles either kind has to query for both.
struct IAAFMetaDefinition : IUnknown {
    AAF_M(GetAUID, aafUID_t* pAuid)
    AAF_M(GetNameBufLen, aafUInt32* pBufSize)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
};

// Identity of the classes derived from DefinitionObject in the class table. It reads the
// identifier and name; setting them is left to Initialize of the concrete interface, such as
// IAAFDataDef.
struct IAAFDefObject : IUnknown {
    AAF_M(GetAUID, aafUID_t* pAuid)
    AAF_M(GetNameBufLen, aafUInt32* pBufSize)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
};

// Describes a class and adds properties to it. RegisterOptionalPropertyDef has no flag for
// optional because the property is so by definition: objects that were written without it stay
// valid. RegisterNewPropertyDef can make a mandatory one, which suits a class that has no objects
// yet, since existing ones would lack it.
struct IAAFClassDef : IUnknown {
    AAF_M(Initialize, aafUID_constref classId, IAAFClassDef* pParentClass, aafCharacter_constptr pClassName, aafBool isConcrete)
    AAF_M(GetParent, IAAFClassDef** ppParent)
    AAF_M(IsConcrete, aafBool* pResult)
    AAF_M(CountPropertyDefs, aafUInt32* pCount)
    AAF_M(LookupPropertyDef, aafUID_constref propId, IAAFPropertyDef** ppPropDef)
    AAF_M(RegisterNewPropertyDef, aafUID_constref id, aafCharacter_constptr pName, IAAFTypeDef* pTypeDef, aafBool isOptional, aafBool isUniqueIdentifier, IAAFPropertyDef** ppPropDef)
    AAF_M(RegisterOptionalPropertyDef, aafUID_constref id, aafCharacter_constptr pName, IAAFTypeDef* pTypeDef, IAAFPropertyDef** ppPropDef)
    AAF_M(CreateInstance, REFIID riid, IUnknown** ppObject)
};

// Says how a property's value is typed and whether it may be absent. Component shows both cases:
// Length is optional and may be removed from an object, while DataDefinition is mandatory and has
// to be there when the file is saved.
struct IAAFPropertyDef : IUnknown {
    AAF_M(GetTypeDef, IAAFTypeDef** ppTypeDef)
    AAF_M(GetIsOptional, aafBoolean_t* pIsOptional)
};

// Asks what a kind means instead of comparing identifiers, which is the better test where a SMPTE
// and a legacy identifier stand for the same kind. Equality and conversion are separate questions,
// and conversion has a direction: that one kind converts to another does not imply the reverse.
struct IAAFDataDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription)
    AAF_M(IsPictureKind, aafBoolean_t* bIsPictureKind)
    AAF_M(IsMatteKind, aafBoolean_t* bIsMatteKind)
    AAF_M(IsPictureWithMatteKind, aafBoolean_t* bIsPictureWithMatteKind)
    AAF_M(IsSoundKind, aafBoolean_t* bIsSoundKind)
    AAF_M(IsTimecodeKind, aafBoolean_t* bIsTimecodeKind)
    AAF_M(IsDataDefOf, IAAFDataDef* pDataDef, aafBoolean_t* bIsDataDefOf)
    AAF_M(DoesDataDefConvertTo, IAAFDataDef* pDataDef, aafBoolean_t* bDoesConvertTo)
    AAF_M(DoesDataDefConvertFrom, IAAFDataDef* pDataDef, aafBoolean_t* bDoesConvertFrom)
};
// Two further tests in an interface of their own, so that the vtable of IAAFDataDef stays as it
// is. A data definition in hand has to be queried for this one.
struct IAAFDataDef2 : IUnknown {
    AAF_M(IsEdgecodeKind, aafBoolean_t* bIsEdgecodeKind)
    AAF_M(IsDescriptiveMetadataKind, aafBoolean_t* bIsDescriptiveMetadataKind)
};

struct IAAFContainerDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription)
};

// Initialize covers the identity alone. The property table also marks DataDefinition and
// NumberInputs as mandatory, so both have to be set before the definition is complete, while
// IsTimeWarp may be left out. The number of inputs is signed.
struct IAAFOperationDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription)
    AAF_M(GetDataDef, IAAFDataDef** ppDataDef)
    AAF_M(SetDataDef, IAAFDataDef* pDataDef)
    AAF_M(IsTimeWarp, aafBoolean_t* bIsTimeWarp)
    AAF_M(SetIsTimeWarp, aafBoolean_t bIsTimeWarp)
    AAF_M(GetNumberInputs, aafInt32* pNumberInputs)
    AAF_M(SetNumberInputs, aafInt32 numberInputs)
};

// Fixes the type that values of this parameter have. The type is stored by identifier, so it has
// to be one that the dictionary can look up again when the file is read.
struct IAAFParameterDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription, IAAFTypeDef* pType)
    AAF_M(GetTypeDefinition, IAAFTypeDef** ppTypeDef)
};

struct IAAFInterpolationDef : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafCharacter_constptr pName, aafCharacter_constptr pDescription)
};

// The category tells which of the interfaces below to query for. Testing it first is better than
// trying one interface after another, since it also shows renames that have to be resolved.
struct IAAFTypeDef : IUnknown {
    AAF_M(GetTypeCategory, eAAFTypeCategory_t* pTid)
};
// Sizes are in bytes and go with each call, as the same interface serves widths from one byte to
// eight. For an Int32 property, pass an aafInt32 and 4. IsSigned matters to a caller that widens
// the value: the byte 0xFF is 255 unsigned and -1 signed.
struct IAAFTypeDefInt : IUnknown {
    AAF_M(Initialize, aafUID_constref id, aafUInt8 intSize, aafBool isSigned, aafCharacter_constptr pTypeName)
    AAF_M(CreateValue, aafMemConstPtr_t pVal, aafUInt32 valSize, IAAFPropertyValue** ppPropVal)
    AAF_M(GetInteger, IAAFPropertyValue* pPropVal, aafMemPtr_t pVal, aafUInt32 valSize)
    AAF_M(SetInteger, IAAFPropertyValue* pPropVal, aafMemConstPtr_t pVal, aafUInt32 valSize)
    AAF_M(GetSize, aafUInt32* pSize)
    AAF_M(IsSigned, aafBool* pSigned)
};
struct IAAFTypeDefCharacter : IUnknown {
    AAF_M(CreateValueFromCharacter, aafCharacter character, IAAFPropertyValue** ppCharacterValue)
    AAF_M(GetCharacter, IAAFPropertyValue* pCharacterValue, aafCharacter* pCharacter)
};
// Integers pass through as aafInt64 whatever the size of the element type, so callers need not
// know the stored width. Elements are matched by name or by number, so a number without a name is
// possible in a value and GetNameFromInteger can fail for it.
struct IAAFTypeDefEnum : IUnknown {
    AAF_M(CreateValueFromName, aafCharacter_constptr name, IAAFPropertyValue** ppPropVal)
    AAF_M(GetElementType, IAAFTypeDef** ppTypeDef)
    AAF_M(CountElements, aafUInt32* pCount)
    AAF_M(GetNameFromInteger, aafInt64 value, aafCharacter* pName, aafUInt32 bufSize)
    AAF_M(GetIntegerValue, IAAFPropertyValue* pPropValue, aafInt64* pValue)
    AAF_M(SetIntegerValue, IAAFPropertyValue* pPropValue, aafInt64 value)
};
// Here an element is an identifier and not a number, so different makers can add elements without
// agreeing on numbers. A value read from a file may be an element this dictionary has no name for;
// read it with GetAUIDValue and compare identifiers.
struct IAAFTypeDefExtEnum : IUnknown {
    AAF_M(CreateValueFromName, aafCharacter_constptr name, IAAFPropertyValue** ppPropVal)
    AAF_M(CountElements, aafUInt32* pCount)
    AAF_M(GetAUIDValue, IAAFPropertyValue* pPropValue, aafUID_t* pValueOut)
    AAF_M(SetAUIDValue, IAAFPropertyValue* pPropValue, aafUID_constref valueIn)
    AAF_M(AppendElement, aafUID_constref value, aafCharacter_constptr pName)
};
// Reaches a record member by member or as one C struct. The struct form is the shorter one but
// depends on the caller's layout: the size passed has to be that of the type registered for it.
// For Rational, member 0 is the numerator and member 1 the denominator.
struct IAAFTypeDefRecord : IUnknown {
    AAF_M(GetCount, aafUInt32* pCount)
    AAF_M(GetMemberType, aafUInt32 index, IAAFTypeDef** ppTypeDef)
    AAF_M(CreateValueFromValues, IAAFPropertyValue** pMemberValues, aafUInt32 numMembers, IAAFPropertyValue** ppPropVal)
    AAF_M(CreateValueFromStruct, aafMemConstPtr_t pInitData, aafUInt32 initDataSize, IAAFPropertyValue** ppPropVal)
    AAF_M(GetValue, IAAFPropertyValue* pInPropVal, aafUInt32 index, IAAFPropertyValue** ppOutPropVal)
    AAF_M(GetStruct, IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize)
    AAF_M(SetStruct, IAAFPropertyValue* pPropVal, aafMemConstPtr_t pData, aafUInt32 dataSize)
};
// Sizes here count bytes and not characters, since the data passes as raw memory. Take the element
// count from GetCount and multiply by the size of a character when allocating for GetElements.
struct IAAFTypeDefString : IUnknown {
    AAF_M(GetType, IAAFTypeDef** ppTypeDef)
    AAF_M(GetCount, IAAFPropertyValue* pPropVal, aafUInt32* pCount)
    AAF_M(CreateValueFromCString, aafMemConstPtr_t pInitData, aafUInt32 initDataSize, IAAFPropertyValue** ppPropVal)
    AAF_M(GetElements, IAAFPropertyValue* pPropVal, aafMemPtr_t pBuffer, aafUInt32 bufferSize)
};
// GetCount takes no value because the count belongs to the type; the variable array below has to
// be asked about a particular value. Valid indices run from 0 to one less than the count.
struct IAAFTypeDefFixedArray : IUnknown {
    AAF_M(GetType, IAAFTypeDef** ppTypeDef)
    AAF_M(GetCount, aafUInt32* pCount)
    AAF_M(GetElementValue, IAAFPropertyValue* pInPropVal, aafUInt32 index, IAAFPropertyValue** ppOutPropVal)
    AAF_M(GetElements, IAAFPropertyValue* pInPropVal, IEnumAAFPropertyValues** ppEnum)
    AAF_M(GetCArray, IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize)
};
// Values are built by making an empty one and appending, so the order of the calls is the order of
// the elements. For GetCArray the buffer has to hold the count times the element size: three Int32
// elements need 12 bytes.
struct IAAFTypeDefVariableArray : IUnknown {
    AAF_M(Initialize, aafUID_constref id, IAAFTypeDef* pTypeDef, aafCharacter_constptr pTypeName)
    AAF_M(GetType, IAAFTypeDef** ppTypeDef)
    AAF_M(GetCount, IAAFPropertyValue* pPropVal, aafUInt32* pCount)
    AAF_M(AppendElement, IAAFPropertyValue* pInPropVal, IAAFPropertyValue* pMemberPropVal)
    AAF_M(CreateEmptyValue, IAAFPropertyValue** ppPropVal)
    AAF_M(GetElementValue, IAAFPropertyValue* pInPropVal, aafUInt32 index, IAAFPropertyValue** ppOutPropVal)
    AAF_M(GetElements, IAAFPropertyValue* pInPropVal, IEnumAAFPropertyValues** ppEnum)
    AAF_M(GetCArray, IAAFPropertyValue* pPropVal, aafMemPtr_t pData, aafUInt32 dataSize)
};
// Offers no access by index, as the order of a set has no meaning. Elements are reached through
// the enumerator, and code must not rely on seeing them in the order they were added.
struct IAAFTypeDefSet : IUnknown {
    AAF_M(GetElementType, IAAFTypeDef** ppTypeDef)
    AAF_M(AddElement, IAAFPropertyValue* pSetPropertyValue, IAAFPropertyValue* pElementPropertyValue)
    AAF_M(GetCount, IAAFPropertyValue* pSetPropertyValue, aafUInt32* pCount)
    AAF_M(GetElements, IAAFPropertyValue* pSetPropertyValue, IEnumAAFPropertyValues** ppEnum)
};
// One interface for strong and weak references; the category of the type tells which it is. With a
// strong one, SetObject makes the target part of the owner, so the same object must not be given
// to two owners. GetObject returns the pointer under the iid asked for.
struct IAAFTypeDefObjectRef : IUnknown {
    AAF_M(GetObjectType, IAAFClassDef** ppObjType)
    AAF_M(CreateValue, IUnknown* pObj, IAAFPropertyValue** ppPropVal)
    AAF_M(GetObject, IAAFPropertyValue* pPropVal, REFIID iid, IUnknown** ppObject)
    AAF_M(SetObject, IAAFPropertyValue* pPropVal, IUnknown* pObject)
};
// Unwraps one level. A base may itself be a rename, so repeat until the category is another one.
// The value has to be unwrapped along with the type, or the base type's interface would be given a
// value that is not its own.
struct IAAFTypeDefRename : IUnknown {
    AAF_M(GetBaseType, IAAFTypeDef** ppBaseType)
    AAF_M(GetBaseValue, IAAFPropertyValue* pInPropVal, IAAFPropertyValue** ppOutPropVal)
};
// Sizes and positions are 64-bit and a single transfer is 32-bit, so a long stream has to be read
// in a loop that ends when bytesRead is 0. Append adds at the end, while Write works at the
// current position and can overwrite data there. ReadElements is given the element type as well,
// so it can treat the bytes as values and not as a plain run.
struct IAAFTypeDefStream : IUnknown {
    AAF_M(GetSize, IAAFPropertyValue* pStreamPropertyValue, aafInt64* pSize)
    AAF_M(SetSize, IAAFPropertyValue* pStreamPropertyValue, aafInt64 newSize)
    AAF_M(GetPosition, IAAFPropertyValue* pStreamPropertyValue, aafInt64* pPosition)
    AAF_M(SetPosition, IAAFPropertyValue* pStreamPropertyValue, aafInt64 newPosition)
    AAF_M(Read, IAAFPropertyValue* pStreamPropertyValue, aafUInt32 dataSize, aafMemPtr_t pData, aafUInt32* bytesRead)
    AAF_M(Write, IAAFPropertyValue* pStreamPropertyValue, aafUInt32 dataSize, aafMemConstPtr_t pData)
    AAF_M(Append, IAAFPropertyValue* pStreamPropertyValue, aafUInt32 dataSize, aafMemConstPtr_t pData)
    AAF_M(ReadElements, IAAFPropertyValue* pStreamPropertyValue, IAAFTypeDef* pElementType, aafUInt32 dataSize, aafMemPtr_t pData, aafUInt32* bytesRead)
};

// The parts common to composition, master and source mobs. Slots can be reached by index, from 0
// to one less than the count, or by identifier through LookupSlot; references from other mobs use
// the identifier, so SetSlotID on a slot already referred to breaks those references. Likewise
// SetMobID is for a new mob, before anything refers to it. Comments are stored as tagged values,
// the category being the name.
struct IAAFMob : IUnknown {
    AAF_M(GetMobID, aafMobID_t* pMobID)
    AAF_M(SetMobID, aafMobID_constref mobID)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
    AAF_M(GetNameBufLen, aafUInt32* pBufSize)
    AAF_M(SetName, aafCharacter_constptr pName)
    AAF_M(GetModTime, aafTimeStamp_t* pLastModified)
    AAF_M(SetModTime, const aafTimeStamp_t& modTime)
    AAF_M(GetCreateTime, aafTimeStamp_t* pCreationTime)
    AAF_M(SetCreateTime, const aafTimeStamp_t& createTime)
    AAF_M(CountSlots, aafNumSlots_t* pNumSlots)
    AAF_M(GetSlotAt, aafUInt32 index, IAAFMobSlot** ppSlot)
    AAF_M(GetSlots, IEnumAAFMobSlots** ppEnum)
    AAF_M(LookupSlot, aafSlotID_t slotId, IAAFMobSlot** ppSlot)
    AAF_M(AppendSlot, IAAFMobSlot* pSlot)
    AAF_M(CountComments, aafUInt32* pNumComments)
    AAF_M(GetComments, IEnumAAFTaggedValues** ppEnum)
    AAF_M(AppendComment, aafCharacter_constptr pCategory, aafCharacter_constptr pComment)
};
// UsageCode is optional in the property table, so a mob without one is normal and a failure to
// read it should not stop the reading of the mob.
struct IAAFMob2 : IUnknown {
    AAF_M(GetUsageCode, aafUID_t* pUsageCode)
    AAF_M(SetUsageCode, aafUID_constref usageCode)
};
// Holds nothing but Initialize; name, slots and identifier belong to IAAFMob. The interfaces are
// not derived from one another, so the usual path is to create the mob under one, call Initialize,
// and query for the other.
struct IAAFMasterMob : IUnknown {
    AAF_M(Initialize)
};
struct IAAFCompositionMob : IUnknown {
    AAF_M(Initialize, aafCharacter_constptr pName)
};
// A source mob needs its essence descriptor: EssenceDescription is mandatory in the property
// table, so set it before the file is saved. The descriptor's class tells a file mob, with a
// FileDescriptor, from tape or film.
struct IAAFSourceMob : IUnknown {
    AAF_M(Initialize)
    AAF_M(GetEssenceDescriptor, IAAFEssenceDescriptor** ppEssence)
    AAF_M(SetEssenceDescriptor, IAAFEssenceDescriptor* pEssence)
};
// Follows source references from a position in one slot to a mob of the wanted kind. The offset is
// counted in edit units of the slot named here, while the answer has an edit rate of its own, so
// the two positions must not be compared without conversion.
struct IAAFSearchSource : IUnknown {
    AAF_M(SearchSource, aafSlotID_t slotID, aafPosition_t offset, aafMobKind_t mobKind, aafMediaCriteria_t* pMediaCrit, aafOperationChoice_t* pOperationChoice, IAAFFindSourceInfo** ppSourceInfo)
};
// Read the position from the source reference together with the edit rate: 50 edit units are two
// seconds at 25/1 and one second at 50/1. The length may be shorter than that of the clip the
// search began with, in which case the rest needs a further search.
struct IAAFFindSourceInfo : IUnknown {
    AAF_M(GetMob, IAAFMob** ppMob)
    AAF_M(GetSourceReference, aafSourceRef_t* pSourceRef)
    AAF_M(GetLength, aafLength_t* pLength)
    AAF_M(GetEditRate, aafRational_t* pEditRate)
};

// The data definition has a getter and no setter. The property table gives MobSlot no such
// property; it comes from the segment's component, so a slot needs its segment before it can say
// whether it holds picture or sound.
struct IAAFMobSlot : IUnknown {
    AAF_M(GetSegment, IAAFSegment** ppResult)
    AAF_M(SetSegment, IAAFSegment* pSegment)
    AAF_M(GetName, aafCharacter* pName, aafUInt32 bufSize)
    AAF_M(GetNameBufLen, aafUInt32* pBufSize)
    AAF_M(SetName, aafCharacter_constptr pName)
    AAF_M(GetPhysicalNum, aafUInt32* pResult)
    AAF_M(SetPhysicalNum, aafUInt32 value)
    AAF_M(GetDataDef, IAAFDataDef** ppResult)
    AAF_M(GetSlotID, aafSlotID_t* pResult)
    AAF_M(SetSlotID, aafSlotID_t value)
};
// EditRate and Origin are both mandatory in the property table. Positions and lengths in the
// slot's segment are counted in this edit rate, so changing the rate later changes the duration of
// everything in the slot without touching a single component.
struct IAAFTimelineMobSlot : IUnknown {
    AAF_M(Initialize)
    AAF_M(GetEditRate, aafRational_t* pEditRate)
    AAF_M(SetEditRate, const aafRational_t& editRate)
    AAF_M(GetOrigin, aafPosition_t* pOrigin)
    AAF_M(SetOrigin, aafPosition_t origin)
};
// Adds marks to the timeline slot. MarkIn and MarkOut are optional in the property table, so an
// unset mark is an ordinary case that a reader has to tell apart from a mark at 0.
struct IAAFTimelineMobSlot2 : IUnknown {
    AAF_M(GetEditRate, aafRational_t* pEditRate)
    AAF_M(GetOrigin, aafPosition_t* pOrigin)
    AAF_M(SetMarkIn, aafPosition_t value)
    AAF_M(GetMarkIn, aafPosition_t* pResult)
    AAF_M(SetMarkOut, aafPosition_t value)
    AAF_M(GetMarkOut, aafPosition_t* pResult)
};
// Its EditRate is another property than that of TimelineMobSlot, with its own identifier. Generic
// code that looks for the timeline one finds nothing in an event slot.
struct IAAFEventMobSlot : IUnknown {
    AAF_M(GetEditRate, aafRational_t* pEditRate)
    AAF_M(SetEditRate, const aafRational_t& editRate)
};

// Length is optional and the data definition mandatory in the property table. Lengths are in edit
// units of the slot that holds the component, so they carry no duration by themselves.
struct IAAFComponent : IUnknown {
    AAF_M(SetLength, aafLength_t length)
    AAF_M(GetLength, aafLength_t* pLength)
    AAF_M(SetDataDef, IAAFDataDef* pDataDef)
    AAF_M(GetDataDef, IAAFDataDef** ppDataDef)
};
// Has no methods and serves as a type: it separates what a slot or selector can hold from a
// Transition, which is a component but no segment. For the length, query for IAAFComponent.
struct IAAFSegment : IUnknown {
};
// The order of appending is the order in time. Components have the data kind of the sequence given
// at Initialize. Transitions stand in the list beside segments, so an index counts both, and code
// that lays out the timeline has to allow for their overlap.
struct IAAFSequence : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef)
    AAF_M(AppendComponent, IAAFComponent* pComponent)
    AAF_M(CountComponents, aafUInt32* pResult)
    AAF_M(GetComponentAt, aafUInt32 index, IAAFComponent** ppComponent)
    AAF_M(GetComponents, IEnumAAFComponents** ppEnum)
};
// SourceReference is abstract in the class table and is met through SourceClip. The slot is given
// by identifier, and both values have to fit together: a slot identifier means something within
// the named mob alone.
struct IAAFSourceReference : IUnknown {
    AAF_M(GetSourceID, aafMobID_t* pSourceID)
    AAF_M(SetSourceID, aafMobID_constref sourceID)
    AAF_M(GetSourceMobSlotID, aafSlotID_t* pMobSlotID)
    AAF_M(SetSourceMobSlotID, aafSlotID_t mobSlotID)
};
// Refers to material in another mob's slot. ResolveRef looks up that mob in the same file, and a
// reference to a mob that is not stored there is legitimate, so a failure has to be handled as a
// missing source and not as a damaged file.
struct IAAFSourceClip : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef, const aafLength_t& length, aafSourceRef_t sourceRef)
    AAF_M(GetSourceReference, aafSourceRef_t* pSourceRef)
    AAF_M(SetSourceReference, aafSourceRef_t sourceRef)
    AAF_M(ResolveRef, IAAFMob** ppMob)
};
struct IAAFFiller : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef, aafLength_t length)
};
// The start is a frame count and not a packed time. At 30 frames a second, 01:00:00:00 is frame
// 108000 without drop and 107892 with it, because 108 numbers are skipped in an hour. The drop
// flag therefore has to travel with the number.
struct IAAFTimecode : IUnknown {
    AAF_M(Initialize, aafLength_t length, aafTimecode_t* pTimecode)
    AAF_M(GetTimecode, aafTimecode_t* pTimecode)
    AAF_M(SetTimecode, aafTimecode_t* pTimecode)
};
// GetEdge is the virtual method. GetEdgecode is an inline call to it and takes no vtable slot, so
// the binary layout is the same for callers of either name, and an implementation overrides
// GetEdge alone.
struct IAAFEdgecode : IUnknown {
    AAF_M(Initialize, aafLength_t length, aafEdgecode_t edgecode)
    AAF_M(GetEdge, aafEdgecode_t* pEdgecode)
    // The same method under the name some callers use.
    HRESULT GetEdgecode(aafEdgecode_t* pEdgecode) { return GetEdge(pEdgecode); }
};
// Wraps one input segment and changes its frame rate. Lengths inside and outside therefore count
// different units: in the common 24 to 30 pattern, 4 film frames become 5 video frames. The
// direction says which way to convert, and the phase where in the pattern the first frame falls,
// so a cut in the middle of the pattern needs another phase.
struct IAAFPulldown : IUnknown {
    AAF_M(GetInputSegment, IAAFSegment** ppInputSegment)
    AAF_M(SetInputSegment, IAAFSegment* pInputSegment)
    AAF_M(GetPulldownKind, aafUInt32* pPulldownKind)
    AAF_M(SetPulldownKind, aafUInt32 pulldownKind)
    AAF_M(GetPulldownDirection, aafUInt32* pPulldownDirection)
    AAF_M(SetPulldownDirection, aafUInt32 pulldownDirection)
    AAF_M(GetPhaseFrame, aafPhaseFrame_t* pPhaseFrame)
    AAF_M(SetPhaseFrame, aafPhaseFrame_t phaseFrame)
};
// Holds parallel segments of which the last gives the result, while earlier ones serve scope
// references from later ones. The order of appending is therefore part of the meaning, and moving
// a segment changes what relative references point to.
struct IAAFNestedScope : IUnknown {
    AAF_M(AppendSegment, IAAFSegment* pSegment)
    AAF_M(CountSegments, aafUInt32* pResult)
    AAF_M(GetSegmentAt, aafUInt32 index, IAAFSegment** ppSegment)
    AAF_M(GetSegments, IEnumAAFSegments** ppEnum)
};
// Both numbers are relative. The scope counts outwards, 0 being the innermost, and the slot counts
// backwards from the one that holds the reference: in the fourth segment, relativeSlot 1 means the
// third. Inserting a segment between the two changes the target.
struct IAAFScopeReference : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef, aafUInt32 relativeScope, aafUInt32 relativeSlot)
    AAF_M(GetRelativeScope, aafUInt32* pnRelativeScope)
    AAF_M(GetRelativeSlot, aafUInt32* pnRelativeSlot)
};
// The selected segment is mandatory in the property table and the alternates are optional. The
// alternates do not include the selected one, so switching means moving the former selection to
// the alternates, or it is lost. The count here is signed, unlike the other counts of segments.
struct IAAFSelector : IUnknown {
    AAF_M(GetSelectedSegment, IAAFSegment** ppSelSegment)
    AAF_M(SetSelectedSegment, IAAFSegment* pSelSegment)
    AAF_M(AppendAlternateSegment, IAAFSegment* pSegment)
    AAF_M(GetNumAlternateSegments, aafInt32* pNumSegments)
    AAF_M(EnumAlternateSegments, IEnumAAFSegments** ppEnum)
};
// Offers several forms of the same material, such as different resolutions, without marking one as
// chosen as a Selector does. The reader picks one, so it should be ready to try another choice
// when the source of the first cannot be found.
struct IAAFEssenceGroup : IUnknown {
    AAF_M(AppendChoice, IAAFSegment* pChoice)
    AAF_M(CountChoices, aafUInt32* pResult)
    AAF_M(GetChoiceAt, aafUInt32 index, IAAFSegment** ppChoice)
};
// An effect with its inputs, parameters and optional rendering. LookupParameter takes the
// identifier of the parameter definition, not an index. The number of input segments is a property
// of this group and can be checked against NumberInputs of the definition. Rendering may be
// absent, so GetRender failing is an ordinary case in which the effect has to be computed from the
// inputs.
struct IAAFOperationGroup : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef, aafLength_t length, IAAFOperationDef* pOperationDef)
    AAF_M(GetOperationDefinition, IAAFOperationDef** ppOperationDef)
    AAF_M(GetRender, IAAFSourceReference** ppSourceRef)
    AAF_M(SetRender, IAAFSourceReference* pSourceRef)
    AAF_M(IsATimeWarp, aafBoolean_t* pIsTimeWarp)
    AAF_M(AddParameter, IAAFParameter* pParameter)
    AAF_M(GetParameters, IEnumAAFParameters** ppEnum)
    AAF_M(CountParameters, aafUInt32* pNumParameters)
    AAF_M(LookupParameter, aafUID_constref argID, IAAFParameter** ppParameter)
    AAF_M(AppendInputSegment, IAAFSegment* pSegment)
    AAF_M(CountSourceSegments, aafUInt32* pNumSources)
    AAF_M(GetInputSegmentAt, aafUInt32 index, IAAFSegment** ppInputSegment)
};
// Overlaps the segments before and after it, so its length is subtracted and not added: segments
// of 100 and 100 with a transition of 20 between them last 180. Both neighbours must be at least
// as long as the transition. The cut point is counted from its start and says where to cut if the
// effect cannot be shown.
struct IAAFTransition : IUnknown {
    AAF_M(Initialize, IAAFDataDef* pDataDef, aafLength_t length, aafPosition_t cutPoint, IAAFOperationGroup* pOperationGroup)
    AAF_M(GetCutPoint, aafPosition_t* pCutPoint)
    AAF_M(GetOperationGroup, IAAFOperationGroup** ppOperationGroup)
};

// Common to constant and varying values. Query for IAAFConstantValue or IAAFVaryingValue to learn
// which one it is before reading a value; the type from the definition says how to read the bytes
// in both cases.
struct IAAFParameter : IUnknown {
    AAF_M(GetParameterDefinition, IAAFParameterDef** ppParameterDef)
    AAF_M(GetTypeDefinition, IAAFTypeDef** ppTypeDef)
};
// The size has to match the type of the parameter definition, as the bytes are passed without a
// type of their own. Ask GetValueBufLen before GetValue, since parameters may be strings or
// records of varying length.
struct IAAFConstantValue : IUnknown {
    AAF_M(Initialize, IAAFParameterDef* pParameterDef, aafUInt32 valueSize, aafDataBuffer_t pValue)
    AAF_M(GetValue, aafUInt32 valueSize, aafDataBuffer_t pValue, aafUInt32* bytesRead)
    AAF_M(GetValueBufLen, aafUInt32* pLen)
};
// A value that changes over the length of the operation group, given by control points and a rule
// for the times between them. The points form a vector, so add them in order of time; an
// interpolating reader looks for the two neighbours of a time and relies on that order.
struct IAAFVaryingValue : IUnknown {
    AAF_M(Initialize, IAAFParameterDef* pParameterDef, IAAFInterpolationDef* pInterpolation)
    AAF_M(AddControlPoint, IAAFControlPoint* pControlPoint)
    AAF_M(GetControlPoints, IEnumAAFControlPoints** ppEnum)
    AAF_M(CountControlPoints, aafUInt32* pResult)
    AAF_M(GetControlPointAt, aafUInt32 index, IAAFControlPoint** ppControlPoint)
    AAF_M(GetInterpolationDefinition, IAAFInterpolationDef** ppInterpolation)
};
// Time is a fraction of the operation group's length and not an edit unit: 1/2 is the middle,
// which is frame 50 of a group of 100. The points thus stay in place when the group is trimmed.
// The varying value passed to Initialize supplies the type of the bytes, but adding the point to
// it is the separate step AddControlPoint.
struct IAAFControlPoint : IUnknown {
    AAF_M(Initialize, IAAFVaryingValue* pVaryingValue, const aafRational_t& time, aafUInt32 valueSize, aafDataBuffer_t pValue)
    AAF_M(GetTime, aafRational_t* pTime)
    AAF_M(GetValueBufLen, aafUInt32* pLen)
    AAF_M(GetValue, aafUInt32 valueSize, aafDataBuffer_t pValue, aafUInt32* bytesRead)
};

// Locators are hints to where the essence may be found, kept in order, so a reader tries them one
// after another. Removing one moves those behind it down by an index; when removing several, go
// from the last to the first.
struct IAAFEssenceDescriptor : IUnknown {
    AAF_M(CountLocators, aafUInt32* pResult)
    AAF_M(AppendLocator, IAAFLocator* pLocator)
    AAF_M(GetLocatorAt, aafUInt32 index, IAAFLocator** ppLocator)
    AAF_M(RemoveLocatorAt, aafUInt32 index)
    AAF_M(GetLocators, IEnumAAFLocators** ppEnum)
};
// Length counts samples of the sample rate, so 250 at 25/1 are ten seconds. Both are mandatory in
// the property table, while the container format is optional. It is passed as a definition object,
// to be looked up in the dictionary by one of the kAAFContainerDef identifiers.
struct IAAFFileDescriptor : IUnknown {
    AAF_M(SetLength, aafLength_t length)
    AAF_M(GetLength, aafLength_t* pLength)
    AAF_M(SetSampleRate, const aafRational_t& rate)
    AAF_M(GetSampleRate, aafRational_t* pRate)
    AAF_M(SetContainerFormat, IAAFContainerDef* pFormat)
    AAF_M(GetContainerFormat, IAAFContainerDef** ppFormat)
};
// Heights come before widths in the view methods, so a 1920 by 1080 picture is SetStoredView(1080,
// 1920); both are plain integers and a swap compiles. The stored view is mandatory and the sampled
// and display views optional. The line map is passed with its element count, which
// GetVideoLineMapSize gives. CodingEquations and FieldDominance have no accessor here and go
// through IAAFObject.
struct IAAFDigitalImageDescriptor : IUnknown {
    AAF_M(SetCompression, aafUID_constref compression)
    AAF_M(GetCompression, aafUID_t* pCompression)
    AAF_M(SetStoredView, aafUInt32 storedHeight, aafUInt32 storedWidth)
    AAF_M(GetStoredView, aafUInt32* pStoredHeight, aafUInt32* pStoredWidth)
    AAF_M(SetSampledView, aafUInt32 sampledHeight, aafUInt32 sampledWidth, aafInt32 sampledXOffset, aafInt32 sampledYOffset)
    AAF_M(GetSampledView, aafUInt32* pSampledHeight, aafUInt32* pSampledWidth, aafInt32* pSampledXOffset, aafInt32* pSampledYOffset)
    AAF_M(SetDisplayView, aafUInt32 displayHeight, aafUInt32 displayWidth, aafInt32 displayXOffset, aafInt32 displayYOffset)
    AAF_M(GetDisplayView, aafUInt32* pDisplayHeight, aafUInt32* pDisplayWidth, aafInt32* pDisplayXOffset, aafInt32* pDisplayYOffset)
    AAF_M(SetFrameLayout, aafFrameLayout_t frameLayout)
    AAF_M(GetFrameLayout, aafFrameLayout_t* pFrameLayout)
    AAF_M(SetVideoLineMap, aafUInt32 numberElements, aafInt32* pVideoLineMap)
    AAF_M(GetVideoLineMap, aafUInt32 numberElements, aafInt32* pVideoLineMap)
    AAF_M(GetVideoLineMapSize, aafUInt32* pNumberElements)
    AAF_M(SetImageAspectRatio, aafRational_t imageAspectRatio)
    AAF_M(GetImageAspectRatio, aafRational_t* pImageAspectRatio)
    AAF_M(SetAlphaTransparency, aafAlphaTransparency_t alphaTransparency)
    AAF_M(GetAlphaTransparency, aafAlphaTransparency_t* pAlphaTransparency)
    AAF_M(SetGamma, aafUID_t gamma)
    AAF_M(GetGamma, aafUID_t* pGamma)
    AAF_M(SetImageAlignmentFactor, aafUInt32 imageAlignmentFactor)
    AAF_M(GetImageAlignmentFactor, aafUInt32* pImageAlignmentFactor)
};
// Describes component video. Subsampling is given as divisors: 4:2:2 has 2 horizontally and 1
// vertically, 4:2:0 has 2 and 2. The reference levels depend on the component width: 16 and 235
// with a range of 225 fit 8 bits, and 64, 940 and 897 fit 10. Changing the width alone leaves them
// wrong. The vertical divisor and the levels are optional in the property table.
struct IAAFCDCIDescriptor : IUnknown {
    AAF_M(Initialize)
    AAF_M(SetComponentWidth, aafInt32 componentWidth)
    AAF_M(GetComponentWidth, aafInt32* pComponentWidth)
    AAF_M(SetHorizontalSubsampling, aafUInt32 horizontalSubsampling)
    AAF_M(GetHorizontalSubsampling, aafUInt32* pHorizontalSubsampling)
    AAF_M(SetVerticalSubsampling, aafUInt32 verticalSubsampling)
    AAF_M(GetVerticalSubsampling, aafUInt32* pVerticalSubsampling)
    AAF_M(SetColorSiting, aafColorSiting_t colorSiting)
    AAF_M(GetColorSiting, aafColorSiting_t* pColorSiting)
    AAF_M(SetBlackReferenceLevel, aafUInt32 blackReferenceLevel)
    AAF_M(GetBlackReferenceLevel, aafUInt32* pBlackReferenceLevel)
    AAF_M(SetWhiteReferenceLevel, aafUInt32 whiteReferenceLevel)
    AAF_M(GetWhiteReferenceLevel, aafUInt32* pWhiteReferenceLevel)
    AAF_M(SetColorRange, aafUInt32 colorRange)
    AAF_M(GetColorRange, aafUInt32* pColorRange)
    AAF_M(SetPaddingBits, aafInt16 paddingBits)
    AAF_M(GetPaddingBits, aafInt16* pPaddingBits)
};
struct IAAFRGBADescriptor : IUnknown {
};
// The layout is an array of components in the order they lie in a pixel, so the order of the
// elements tells RGBA from BGRA. Ask for the count first and pass the same number with the buffer.
struct IAAFRGBADescriptor2 : IUnknown {
    AAF_M(SetPixelLayout, aafUInt32 numberElements, aafRGBAComponent_t* pPixelLayoutArray)
    AAF_M(CountPixelLayoutElements, aafUInt32* pResult)
    AAF_M(GetPixelLayout, aafUInt32 numberElements, aafRGBAComponent_t* pPixelLayoutArray)
    AAF_M(SetScanningDirection, aafScanningDirection_t scanningDirection)
    AAF_M(GetScanningDirection, aafScanningDirection_t* pScanningDirection)
};
// The audio sampling rate is a property apart from the sample rate of IAAFFileDescriptor. The
// latter sets the unit of the descriptor's length and may be a frame rate, so the duration has to
// be computed from it and not from the audio rate.
struct IAAFSoundDescriptor : IUnknown {
    AAF_M(SetCompression, aafUID_constref compression)
    AAF_M(GetCompression, aafUID_t* pCompression)
    AAF_M(SetChannelCount, aafUInt32 channelCount)
    AAF_M(GetChannelCount, aafUInt32* pChannelCount)
    AAF_M(SetAudioSamplingRate, aafRational_t rate)
    AAF_M(GetAudioSamplingRate, aafRational_t* pRate)
    AAF_M(SetIsLocked, aafBoolean_t locked)
    AAF_M(IsLocked, aafBoolean_t* pLocked)
    AAF_M(SetElectroSpatialFormulation, aafElectroSpatialFormulation_t formulation)
    AAF_M(GetElectroSpatialFormulation, aafElectroSpatialFormulation_t* pFormulation)
    AAF_M(SetAudioRefLevel, aafInt8 level)
    AAF_M(GetAudioRefLevel, aafInt8* pLevel)
    AAF_M(SetDialNorm, aafInt8 dialNorm)
    AAF_M(GetDialNorm, aafInt8* pDialNorm)
    AAF_M(SetQuantizationBits, aafUInt32 bitsCount)
    AAF_M(GetQuantizationBits, aafUInt32* pBitsCount)
};
// Block align and average rate follow from the sound descriptor and have to be kept consistent
// with it: two channels of 24 bits give 6 bytes a block and, at 48000 blocks a second, 288000
// bytes a second. The peak envelope properties are optional, so ask whether they are present
// before reading them. The envelope data has a position of its own, separate from any essence
// stream.
struct IAAFPCMDescriptor : IUnknown {
    AAF_M(Initialize)
    AAF_M(SetBlockAlign, aafUInt16 blockAlign)
    AAF_M(GetBlockAlign, aafUInt16* pBlockAlign)
    AAF_M(SetSequenceOffset, aafUInt8 offset)
    AAF_M(GetSequenceOffset, aafUInt8* pOffset)
    AAF_M(SetAverageBPS, aafUInt32 bps)
    AAF_M(GetAverageBPS, aafUInt32* pBps)
    AAF_M(AreAllPeakEnvelopePropertiesPresent, aafBoolean_t* pArePresent)
    AAF_M(SetPeakEnvelopeVersion, aafUInt32 version)
    AAF_M(GetPeakEnvelopeVersion, aafUInt32* pVersion)
    AAF_M(SetPeakEnvelopeFormat, aafUInt32 format)
    AAF_M(GetPeakEnvelopeFormat, aafUInt32* pFormat)
    AAF_M(SetPointsPerPeakValue, aafUInt32 pointCount)
    AAF_M(GetPointsPerPeakValue, aafUInt32* pPointCount)
    AAF_M(SetPeakEnvelopeBlockSize, aafUInt32 blockSize)
    AAF_M(GetPeakEnvelopeBlockSize, aafUInt32* pBlockSize)
    AAF_M(SetPeakChannels, aafUInt32 channelCount)
    AAF_M(GetPeakChannels, aafUInt32* pChannelCount)
    AAF_M(SetPeakFrames, aafUInt32 frameCount)
    AAF_M(GetPeakFrames, aafUInt32* pFrameCount)
    AAF_M(SetPeakOfPeaksPosition, aafPosition_t position)
    AAF_M(GetPeakOfPeaksPosition, aafPosition_t* pPosition)
    AAF_M(SetPeakEnvelopeTimestamp, const aafTimeStamp_t& timeStamp)
    AAF_M(GetPeakEnvelopeTimestamp, aafTimeStamp_t* pTimeStamp)
    AAF_M(SetPeakEnvelopeDataPosition, aafPosition_t position)
    AAF_M(GetPeakEnvelopeDataPosition, aafPosition_t* pPosition)
    AAF_M(GetPeakEnvelopeDataSize, aafLength_t* pSize)
    AAF_M(WritePeakEnvelopeData, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesWritten)
    AAF_M(ReadPeakEnvelopeData, aafUInt32 bytes, aafDataBuffer_t buffer, aafUInt32* bytesRead)
};
// The summary is the header part of a WAVE file kept as bytes, from which format and channel data
// have to be parsed. It is mandatory in the property table. Ask for its size before fetching it;
// the size is given before the buffer in both directions.
struct IAAFWAVEDescriptor : IUnknown {
    AAF_M(Initialize)
    AAF_M(GetSummary, aafUInt32 size, aafDataValue_t pSummary)
    AAF_M(GetSummaryBufferSize, aafUInt32* pSize)
    AAF_M(SetSummary, aafUInt32 size, aafDataValue_t pSummary)
};
// Same shape as the WAVE interface, but its Summary is another property with its own identifier,
// and AIFC headers store numbers in big-endian order, so one parser cannot serve both.
struct IAAFAIFCDescriptor : IUnknown {
    AAF_M(Initialize)
    AAF_M(GetSummary, aafUInt32 size, aafDataValue_t pSummary)
    AAF_M(GetSummaryBufferSize, aafUInt32* pSize)
    AAF_M(SetSummary, aafUInt32 size, aafDataValue_t pSummary)
};
// Has no methods; a successful query for it tells that a source mob stands for a tape. The same
// holds for the film and import descriptors below.
struct IAAFTapeDescriptor : IUnknown {
};
struct IAAFFilmDescriptor : IUnknown {
};
struct IAAFImportDescriptor : IUnknown {
};
// The path methods for locators in general. For a NetworkLocator the string is stored as
// URLString, so a path given here is expected in the form of a URL and a plain file name needs
// converting first.
struct IAAFLocator : IUnknown {
    AAF_M(SetPath, aafCharacter_constptr pPath)
    AAF_M(GetPathBufLen, aafUInt32* pBufSize)
    AAF_M(GetPath, aafCharacter* pPath, aafUInt32 bufSize)
};
// Query for IAAFLocator to set the path after Initialize; URLString is mandatory in the property
// table, so a locator without a path is incomplete.
struct IAAFNetworkLocator : IUnknown {
    AAF_M(Initialize)
};

// Enumerators: NextOne ends with 0x80120111; Reset starts again from the first.
#define AAF_ENUM_INTERFACE(name, item)                                              \
    struct name : IUnknown {                                                        \
        AAF_M(NextOne, item** ppItem)                                               \
        AAF_M(Next, aafUInt32 count, item** ppItems, aafUInt32* pFetched)          \
        AAF_M(Skip, aafUInt32 count)                                                \
        AAF_M(Reset)                                                                \
        AAF_M(Clone, name** ppEnum)                                                 \
    };
// The macro holds its own closing semicolon, so these lines have none. End a loop on the value
// NextOne gives at the end and treat other failures as errors. Next may deliver fewer items than
// asked for, with the number in pFetched, and each item handed out is a reference to release.
// Clone gives an enumerator that moves on independently of the first.
AAF_ENUM_INTERFACE(IEnumAAFMobs, IAAFMob)
AAF_ENUM_INTERFACE(IEnumAAFMobSlots, IAAFMobSlot)
AAF_ENUM_INTERFACE(IEnumAAFSegments, IAAFSegment)
AAF_ENUM_INTERFACE(IEnumAAFComponents, IAAFComponent)
AAF_ENUM_INTERFACE(IEnumAAFParameters, IAAFParameter)
AAF_ENUM_INTERFACE(IEnumAAFControlPoints, IAAFControlPoint)
AAF_ENUM_INTERFACE(IEnumAAFLocators, IAAFLocator)
AAF_ENUM_INTERFACE(IEnumAAFProperties, IAAFProperty)
AAF_ENUM_INTERFACE(IEnumAAFPropertyValues, IAAFPropertyValue)
AAF_ENUM_INTERFACE(IEnumAAFTaggedValues, IAAFTaggedValue)
AAF_ENUM_INTERFACE(IEnumAAFEssenceData, IAAFEssenceData)
#undef AAF_ENUM_INTERFACE
#undef AAF_M
