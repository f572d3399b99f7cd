/*
 * Declares the identifiers, failure codes and abstract COM interfaces for a tree of project data.
 * A project holds one project-info object and a list of bins; a bin holds one bin-info object and
 * a list of elements; the bin info holds the lists of columns, sift criteria and sort columns.
 * Children go in as plain IUnknown pointers and come back through typed interfaces, usually by
 * counting and then asking for an index. Identifiers and method order are a binary contract, so
 * changing either breaks clients that were built against the old header.
 */
#pragma once

// The private interfaces through which a client reaches the editing system's
// project, bin and bin-view objects inside an AAF file. The AAF library
// aggregates the matching extension under every object of an extended class,
// so a client asks the AAF object itself for these interfaces.

#include <aafsdk/aaf_plugin.h>

// Interface identifiers, which a client passes to QueryInterface. They are distinct from the class
// identifiers below, though several pairs differ in a single digit: the project's interface begins
// 7AFD6B0B and its class 7AFD6B0E.
AAF_IID(IAAFZRKContainer, 0x7AFD6B0C, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKProject, 0x7AFD6B0B, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKXGProjectInfo, 0x7AFD6B3A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKBin, 0x7AFD6B0A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKXGBinInfo, 0x7AFD6B2A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKBinElement, 0x7AFD6B1A, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
AAF_IID(IAAFZRKXGBinColumn, 0x0E9991C7, 0x8D20, 0x4BF5, 0x89, 0x87, 0xD8, 0x74, 0xA6, 0x90, 0x46, 0x71);
AAF_IID(IAAFZRKXGSortColumn, 0x0B4291B2, 0x99BC, 0x41A0, 0x8C, 0xC5, 0xC0, 0xED, 0x1D, 0xFE, 0xA7, 0xE0);
AAF_IID(IAAFZRKXGSiftCriteria, 0x09AEF2BD, 0x5B72, 0x47BF, 0xAF, 0x61, 0xD2, 0x74, 0xB9, 0x12, 0x2A, 0xCB);

// Class identifiers of the nine extension classes, in the order of the class table.
DEFINE_GUID(CLSID_AAFZRKContainer, 0x7AFD6B0F, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
// By the usual COM convention DEFINE_GUID only declares the constant unless INITGUID is defined
// first, so one source file of a program has to supply the definitions.
DEFINE_GUID(CLSID_AAFZRKProject, 0x7AFD6B0E, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
DEFINE_GUID(CLSID_AAFZRKXGProjectInfo, 0x7AFD6B3D, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
DEFINE_GUID(CLSID_AAFZRKBin, 0x7AFD6B0D, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
DEFINE_GUID(CLSID_AAFZRKXGBinInfo, 0x7AFD6B2D, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
DEFINE_GUID(CLSID_AAFZRKBinElement, 0x7AFD6B1D, 0x9ED7, 0x11D3, 0xBF, 0xF9, 0x00, 0x10, 0x4B, 0xC9, 0x15, 0x6D);
DEFINE_GUID(CLSID_AAFZRKXGBinColumn, 0x46131214, 0x6E5F, 0x4874, 0x81, 0x22, 0x19, 0xBC, 0x28, 0xC0, 0x25, 0xC2);
// Sift criteria come before sort columns here, the reverse of the interface list above, so a
// position in one list must not be used in the other.
DEFINE_GUID(CLSID_AAFZRKXGSiftCriteria, 0x8D30BD85, 0x8577, 0x4301, 0x93, 0x18, 0x7B, 0xAA, 0xA7, 0x97, 0x27, 0x8D);
DEFINE_GUID(CLSID_AAFZRKXGSortColumn, 0x212470E4, 0x28A1, 0x41CD, 0xB4, 0xC1, 0x06, 0x78, 0x35, 0xC2, 0xCB, 0x5C);

// Result codes of the extensions.
inline constexpr HRESULT kZRKNullParam = static_cast<HRESULT>(0x80120164);
// Like the other codes here it has the top bit set, so FAILED() is true for it. The cast is needed
// because the literal is too large for a signed 32-bit HRESULT.
inline constexpr HRESULT kZRKBadDefinitionIndex = static_cast<HRESULT>(0x801200C9);
inline constexpr HRESULT kZRKPropertyNotPresent = static_cast<HRESULT>(0x801200CF);
inline constexpr HRESULT kZRKUnexpectedException = static_cast<HRESULT>(0x801201D1);

// Declares one pure virtual method returning HRESULT: ZRK_M(GetType, aafUInt32* pValue) becomes
// GetType(aafUInt32* pValue) = 0. The semicolon is part of the macro, so the rows carry none, and
// a name alone gives an empty parameter list. It is undefined at the end of the header to keep the
// short name from leaking into clients.
#define ZRK_M(name, ...) STDMETHOD(name)(__VA_ARGS__) PURE;

// Its one method comes after the three inherited from IUnknown in the method table, as the first
// method of each interface here does.
struct IAAFZRKContainer : IUnknown {
    ZRK_M(Initialize)
};

// Each setting is a Set and Get pair. The setters take a pointer just as the getters do, so a
// client needs a variable even to store a constant.
struct IAAFZRKXGProjectInfo : IUnknown {
    ZRK_M(Initialize)
    ZRK_M(SetVideoFormat, aafUInt32* pValue)
    ZRK_M(GetVideoFormat, aafUInt32* pValue)
    ZRK_M(SetSourceFormat, aafUInt32* pValue)
    ZRK_M(GetSourceFormat, aafUInt32* pValue)
    ZRK_M(SetFilmType, aafUInt32* pValue)
    ZRK_M(GetFilmType, aafUInt32* pValue)
    ZRK_M(SetIsFilmEditing, aafBoolean_t* pValue)
    ZRK_M(GetIsFilmEditing, aafBoolean_t* pValue)
    ZRK_M(SetIsMatchbackEditing, aafBoolean_t* pValue)
    ZRK_M(GetIsMatchbackEditing, aafBoolean_t* pValue)
};

// Initialize takes its numbers by value while the later setters take them by pointer. The name is
// read in two steps: ask for the buffer length, allocate, then pass the buffer with its size. The
// last three methods give a column a list of columns of its own, separate from the list in the bin
// info.
struct IAAFZRKXGBinColumn : IUnknown {
    ZRK_M(Initialize, aafCharacter_constptr pName, aafUInt32 type, aafUInt32 format, aafBoolean_t isHidden)
    ZRK_M(SetColumnName, aafCharacter_constptr pName)
    ZRK_M(GetColumnNameBufLen, aafUInt32* pBufSize)
    ZRK_M(GetColumnName, aafCharacter* pName, aafUInt32 bufSize)
    ZRK_M(SetType, aafUInt32* pValue)
    ZRK_M(GetType, aafUInt32* pValue)
    ZRK_M(SetFormat, aafUInt32* pValue)
    ZRK_M(GetFormat, aafUInt32* pValue)
    ZRK_M(SetIsHidden, aafBoolean_t* pValue)
    ZRK_M(GetIsHidden, aafBoolean_t* pValue)
    ZRK_M(CountBinColumns, aafUInt32* pCount)
    ZRK_M(AppendBinColumn, IUnknown* pElement)
    ZRK_M(GetBinColumnAt, aafUInt32 index, IAAFZRKXGBinColumn** ppColumn)
};

// Pairs a text key with a numeric direction and, like a column, can hold a list of its own kind.
// An interface returned by index follows the COM rule for output pointers: the caller releases it.
struct IAAFZRKXGSortColumn : IUnknown {
    ZRK_M(Initialize, aafCharacter_constptr pSortKey, aafUInt32 direction)
    ZRK_M(SetSortKey, aafCharacter_constptr pSortKey)
    ZRK_M(GetSortKeyBufLen, aafUInt32* pBufSize)
    ZRK_M(GetSortKey, aafCharacter* pSortKey, aafUInt32 bufSize)
    ZRK_M(SetSortDirection, aafUInt32* pValue)
    ZRK_M(GetSortDirection, aafUInt32* pValue)
    ZRK_M(CountSortColumns, aafUInt32* pCount)
    ZRK_M(AppendSortColumn, IUnknown* pElement)
    ZRK_M(GetSortColumnAt, aafUInt32 index, IAAFZRKXGSortColumn** ppColumn)
};

// The text and the column are both plain strings, so swapping them in Initialize compiles without
// a warning. Each has its own length call, and a buffer sized for one must not be assumed to fit
// the other.
struct IAAFZRKXGSiftCriteria : IUnknown {
    ZRK_M(Initialize, aafCharacter_constptr pSiftString, aafCharacter_constptr pSiftColumn, aafUInt32 method)
    ZRK_M(SetSiftString, aafCharacter_constptr pText)
    ZRK_M(GetSiftStringBufLen, aafUInt32* pBufSize)
    ZRK_M(GetSiftString, aafCharacter* pText, aafUInt32 bufSize)
    ZRK_M(SetSiftColumn, aafCharacter_constptr pText)
    ZRK_M(GetSiftColumnBufLen, aafUInt32* pBufSize)
    ZRK_M(GetSiftColumn, aafCharacter* pText, aafUInt32 bufSize)
    ZRK_M(SetSiftMethod, aafUInt32* pValue)
    ZRK_M(GetSiftMethod, aafUInt32* pValue)
    ZRK_M(CountSiftCriteria, aafUInt32* pCount)
    ZRK_M(AppendSiftCriteria, IUnknown* pElement)
    ZRK_M(GetSiftCriteriaAt, aafUInt32 index, IAAFZRKXGSiftCriteria** ppCriteria)
};

// Initialize takes only the bin's name; the remaining settings and the three lists are filled by
// separate calls. The lists are declared append first and then count, whereas the column, sort and
// sift interfaces count first. That order fixes the method table, so it must not be evened out.
struct IAAFZRKXGBinInfo : IUnknown {
    ZRK_M(Initialize, aafCharacter_constptr pBinName)
    ZRK_M(SetBinName, aafCharacter_constptr pBinName)
    ZRK_M(GetBinNameBufLen, aafUInt32* pBufSize)
    ZRK_M(GetBinName, aafCharacter* pBinName, aafUInt32 bufSize)
    ZRK_M(SetDisplayMask, aafUInt32* pValue)
    ZRK_M(GetDisplayMask, aafUInt32* pValue)
    ZRK_M(SetDisplayMode, aafUInt32* pValue)
    ZRK_M(GetDisplayMode, aafUInt32* pValue)
    ZRK_M(SetIsSifted, aafBoolean_t* pValue)
    ZRK_M(GetIsSifted, aafBoolean_t* pValue)
    ZRK_M(SetFontName, aafCharacter_constptr pFontName)
    ZRK_M(GetFontNameBufLen, aafUInt32* pBufSize)
    ZRK_M(GetFontName, aafCharacter* pFontName, aafUInt32 bufSize)
    ZRK_M(SetFontSize, aafUInt32* pValue)
    ZRK_M(GetFontSize, aafUInt32* pValue)
    ZRK_M(SetImageScale, aafUInt32* pValue)
    ZRK_M(GetImageScale, aafUInt32* pValue)
    ZRK_M(SetBackColor, aafUInt32* pValue)
    ZRK_M(GetBackColor, aafUInt32* pValue)
    ZRK_M(SetForeColor, aafUInt32* pValue)
    ZRK_M(GetForeColor, aafUInt32* pValue)
    ZRK_M(SetImageQLscale, aafUInt32* pValue)
    ZRK_M(GetImageQLscale, aafUInt32* pValue)
    ZRK_M(SetIsIconic, aafBoolean_t* pValue)
    ZRK_M(GetIsIconic, aafBoolean_t* pValue)
    ZRK_M(AppendBinColumn, IUnknown* pElement)
    ZRK_M(CountBinColumns, aafUInt32* pCount)
    ZRK_M(GetBinColumnAt, aafUInt32 index, IAAFZRKXGBinColumn** ppColumn)
    ZRK_M(AppendSiftCriteria, IUnknown* pElement)
    ZRK_M(CountSiftCriteria, aafUInt32* pCount)
    ZRK_M(GetSiftCriteriaAt, aafUInt32 index, IAAFZRKXGSiftCriteria** ppCriteria)
    ZRK_M(AppendSortColumn, IUnknown* pElement)
    ZRK_M(CountSortColumns, aafUInt32* pCount)
    ZRK_M(GetSortColumnAt, aafUInt32 index, IAAFZRKXGSortColumn** ppColumn)
};

// Ties an element to a mob. The dictionary is passed along with the mob, and the interface offers
// no call to read the mob back.
struct IAAFZRKBinElement : IUnknown {
    ZRK_M(SetMob, IAAFDictionary* pDictionary, IAAFMob* pMob)
};

// The bin info is a single object with a Set and Get pair, while elements form a list. Since both
// go in as IUnknown, the compiler cannot tell a wrong kind of object from a right one.
struct IAAFZRKBin : IUnknown {
    ZRK_M(Initialize)
    ZRK_M(SetXGBinInfo, IUnknown* pBinInfo)
    ZRK_M(GetXGBinInfo, IAAFZRKXGBinInfo** ppBinInfo)
    ZRK_M(CountBinElements, aafUInt32* pCount)
    ZRK_M(AppendBinElement, IUnknown* pElement)
    ZRK_M(GetBinElementAt, aafUInt32 index, IAAFZRKBinElement** ppElement)
};

// Bins can be reached by index or through GetBins, whose enumerator yields property values rather
// than bin interfaces. It comes last because the interfaces it names have to be declared before
// it.
struct IAAFZRKProject : IUnknown {
    ZRK_M(Initialize)
    ZRK_M(SetXGProjectInfo, IUnknown* pProjectInfo)
    ZRK_M(GetXGProjectInfo, IAAFZRKXGProjectInfo** ppProjectInfo)
    ZRK_M(CountBins, aafUInt32* pCount)
    ZRK_M(AppendBin, IUnknown* pBin)
    ZRK_M(GetBins, IEnumAAFPropertyValues** ppEnum)
    ZRK_M(GetBinAt, aafUInt32 index, IAAFZRKBin** ppBin)
};

#undef ZRK_M
