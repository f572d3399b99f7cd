#pragma once

// The nine class extensions of the plug-in server.

#include "extension.h"

namespace zrkaaf {

class CAAFZRKContainer final : public CAAFZRKExtension<IAAFZRKContainer> {
public:
    explicit CAAFZRKContainer(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize() override;
};

class CAAFZRKXGProjectInfo final : public CAAFZRKExtension<IAAFZRKXGProjectInfo> {
public:
    explicit CAAFZRKXGProjectInfo(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize() override;
    STDMETHODIMP SetVideoFormat(aafUInt32* pValue) override;
    STDMETHODIMP GetVideoFormat(aafUInt32* pValue) override;
    STDMETHODIMP SetSourceFormat(aafUInt32* pValue) override;
    STDMETHODIMP GetSourceFormat(aafUInt32* pValue) override;
    STDMETHODIMP SetFilmType(aafUInt32* pValue) override;
    STDMETHODIMP GetFilmType(aafUInt32* pValue) override;
    STDMETHODIMP SetIsFilmEditing(aafBoolean_t* pValue) override;
    STDMETHODIMP GetIsFilmEditing(aafBoolean_t* pValue) override;
    STDMETHODIMP SetIsMatchbackEditing(aafBoolean_t* pValue) override;
    STDMETHODIMP GetIsMatchbackEditing(aafBoolean_t* pValue) override;
};

class CAAFZRKXGBinColumn final : public CAAFZRKExtension<IAAFZRKXGBinColumn> {
public:
    explicit CAAFZRKXGBinColumn(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize(aafCharacter_constptr pName, aafUInt32 type, aafUInt32 format,
                            aafBoolean_t isHidden) override;
    STDMETHODIMP SetColumnName(aafCharacter_constptr pName) override;
    STDMETHODIMP GetColumnNameBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetColumnName(aafCharacter* pName, aafUInt32 bufSize) override;
    STDMETHODIMP SetType(aafUInt32* pValue) override;
    STDMETHODIMP GetType(aafUInt32* pValue) override;
    STDMETHODIMP SetFormat(aafUInt32* pValue) override;
    STDMETHODIMP GetFormat(aafUInt32* pValue) override;
    STDMETHODIMP SetIsHidden(aafBoolean_t* pValue) override;
    STDMETHODIMP GetIsHidden(aafBoolean_t* pValue) override;
    STDMETHODIMP CountBinColumns(aafUInt32* pCount) override;
    STDMETHODIMP AppendBinColumn(IUnknown* pElement) override;
    STDMETHODIMP GetBinColumnAt(aafUInt32 index, IAAFZRKXGBinColumn** ppColumn) override;
};

class CAAFZRKXGSortColumn final : public CAAFZRKExtension<IAAFZRKXGSortColumn> {
public:
    explicit CAAFZRKXGSortColumn(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize(aafCharacter_constptr pSortKey, aafUInt32 direction) override;
    STDMETHODIMP SetSortKey(aafCharacter_constptr pSortKey) override;
    STDMETHODIMP GetSortKeyBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetSortKey(aafCharacter* pSortKey, aafUInt32 bufSize) override;
    STDMETHODIMP SetSortDirection(aafUInt32* pValue) override;
    STDMETHODIMP GetSortDirection(aafUInt32* pValue) override;
    STDMETHODIMP CountSortColumns(aafUInt32* pCount) override;
    STDMETHODIMP AppendSortColumn(IUnknown* pElement) override;
    STDMETHODIMP GetSortColumnAt(aafUInt32 index, IAAFZRKXGSortColumn** ppColumn) override;
};

class CAAFZRKXGSiftCriteria final : public CAAFZRKExtension<IAAFZRKXGSiftCriteria> {
public:
    explicit CAAFZRKXGSiftCriteria(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize(aafCharacter_constptr pSiftString, aafCharacter_constptr pSiftColumn,
                            aafUInt32 method) override;
    STDMETHODIMP SetSiftString(aafCharacter_constptr pText) override;
    STDMETHODIMP GetSiftStringBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetSiftString(aafCharacter* pText, aafUInt32 bufSize) override;
    STDMETHODIMP SetSiftColumn(aafCharacter_constptr pText) override;
    STDMETHODIMP GetSiftColumnBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetSiftColumn(aafCharacter* pText, aafUInt32 bufSize) override;
    STDMETHODIMP SetSiftMethod(aafUInt32* pValue) override;
    STDMETHODIMP GetSiftMethod(aafUInt32* pValue) override;
    STDMETHODIMP CountSiftCriteria(aafUInt32* pCount) override;
    STDMETHODIMP AppendSiftCriteria(IUnknown* pElement) override;
    STDMETHODIMP GetSiftCriteriaAt(aafUInt32 index, IAAFZRKXGSiftCriteria** ppCriteria) override;
};

class CAAFZRKXGBinInfo final : public CAAFZRKExtension<IAAFZRKXGBinInfo> {
public:
    explicit CAAFZRKXGBinInfo(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize(aafCharacter_constptr pBinName) override;
    STDMETHODIMP SetBinName(aafCharacter_constptr pBinName) override;
    STDMETHODIMP GetBinNameBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetBinName(aafCharacter* pBinName, aafUInt32 bufSize) override;
    STDMETHODIMP SetDisplayMask(aafUInt32* pValue) override;
    STDMETHODIMP GetDisplayMask(aafUInt32* pValue) override;
    STDMETHODIMP SetDisplayMode(aafUInt32* pValue) override;
    STDMETHODIMP GetDisplayMode(aafUInt32* pValue) override;
    STDMETHODIMP SetIsSifted(aafBoolean_t* pValue) override;
    STDMETHODIMP GetIsSifted(aafBoolean_t* pValue) override;
    STDMETHODIMP SetFontName(aafCharacter_constptr pFontName) override;
    STDMETHODIMP GetFontNameBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetFontName(aafCharacter* pFontName, aafUInt32 bufSize) override;
    STDMETHODIMP SetFontSize(aafUInt32* pValue) override;
    STDMETHODIMP GetFontSize(aafUInt32* pValue) override;
    STDMETHODIMP SetImageScale(aafUInt32* pValue) override;
    STDMETHODIMP GetImageScale(aafUInt32* pValue) override;
    STDMETHODIMP SetBackColor(aafUInt32* pValue) override;
    STDMETHODIMP GetBackColor(aafUInt32* pValue) override;
    STDMETHODIMP SetForeColor(aafUInt32* pValue) override;
    STDMETHODIMP GetForeColor(aafUInt32* pValue) override;
    STDMETHODIMP SetImageQLscale(aafUInt32* pValue) override;
    STDMETHODIMP GetImageQLscale(aafUInt32* pValue) override;
    STDMETHODIMP SetIsIconic(aafBoolean_t* pValue) override;
    STDMETHODIMP GetIsIconic(aafBoolean_t* pValue) override;
    STDMETHODIMP AppendBinColumn(IUnknown* pElement) override;
    STDMETHODIMP CountBinColumns(aafUInt32* pCount) override;
    STDMETHODIMP GetBinColumnAt(aafUInt32 index, IAAFZRKXGBinColumn** ppColumn) override;
    STDMETHODIMP AppendSiftCriteria(IUnknown* pElement) override;
    STDMETHODIMP CountSiftCriteria(aafUInt32* pCount) override;
    STDMETHODIMP GetSiftCriteriaAt(aafUInt32 index, IAAFZRKXGSiftCriteria** ppCriteria) override;
    STDMETHODIMP AppendSortColumn(IUnknown* pElement) override;
    STDMETHODIMP CountSortColumns(aafUInt32* pCount) override;
    STDMETHODIMP GetSortColumnAt(aafUInt32 index, IAAFZRKXGSortColumn** ppColumn) override;
};

class CAAFZRKBinElement final : public CAAFZRKExtension<IAAFZRKBinElement> {
public:
    explicit CAAFZRKBinElement(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP SetMob(IAAFDictionary* pDictionary, IAAFMob* pMob) override;
};

class CAAFZRKBin final : public CAAFZRKExtension<IAAFZRKBin> {
public:
    explicit CAAFZRKBin(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize() override;
    STDMETHODIMP SetXGBinInfo(IUnknown* pBinInfo) override;
    STDMETHODIMP GetXGBinInfo(IAAFZRKXGBinInfo** ppBinInfo) override;
    STDMETHODIMP CountBinElements(aafUInt32* pCount) override;
    STDMETHODIMP AppendBinElement(IUnknown* pElement) override;
    STDMETHODIMP GetBinElementAt(aafUInt32 index, IAAFZRKBinElement** ppElement) override;
};

class CAAFZRKProject final : public CAAFZRKExtension<IAAFZRKProject> {
public:
    explicit CAAFZRKProject(IUnknown* outer);
    static HRESULT Create(IUnknown* outer, void** out);
    STDMETHODIMP Initialize() override;
    STDMETHODIMP SetXGProjectInfo(IUnknown* pProjectInfo) override;
    STDMETHODIMP GetXGProjectInfo(IAAFZRKXGProjectInfo** ppProjectInfo) override;
    STDMETHODIMP CountBins(aafUInt32* pCount) override;
    STDMETHODIMP AppendBin(IUnknown* pBin) override;
    STDMETHODIMP GetBins(IEnumAAFPropertyValues** ppEnum) override;
    STDMETHODIMP GetBinAt(aafUInt32 index, IAAFZRKBin** ppBin) override;
};

} // namespace zrkaaf
