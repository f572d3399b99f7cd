// The look manager (see corbel/look_manager.h).
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/generic_objects.h>
#include <corbel/look_manager.h>

#include <functional>
#include <string>
#include <vector>

namespace dovrik {

// The value of `key` in `section` of an INI file (names compared without
// regard to case), or empty when the file, section or key is missing.
std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key);

class CKQLookMgr : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQLookMgr() : m_xLook(this), m_xGeneric(this) {}
    STDMETHODIMP_(ULONG) Release() override;

private:
    template <class I, const IID& kIid> using CFace = COwnedFace<CKQLookMgr, I, kIid>;
    class XLook final : public CFace<IKQLookMgr, IID_IKQLookMgr> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP GetThemeName(unsigned index, wchar_t* name, unsigned size) override;
        STDMETHODIMP GetDefaultTheme(wchar_t* name, unsigned size) override;
        STDMETHODIMP GetCurrentTheme(wchar_t* name, unsigned size) override;
        STDMETHODIMP SetCurrentTheme(const wchar_t* name) override;
        STDMETHODIMP GetThemeBitmap(const wchar_t* kind, const wchar_t* name, HBITMAP* bitmap) override;
        STDMETHODIMP GetThemeString(const wchar_t* kind, const wchar_t* section, const wchar_t* key, wchar_t* text,
                                    unsigned size) override;
        STDMETHODIMP GetThemeInt(const wchar_t* kind, const wchar_t* section, const wchar_t* key, long* value) override;
        STDMETHODIMP GetThemeColor(const wchar_t* kind, const wchar_t* section, const wchar_t* key,
                                   COLORREF* colour) override;
    };
    class XGeneric final : public CFace<IKQGeneric, IID_IKQGeneric> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Init() override;
        STDMETHODIMP Term() override;
    };
    friend class XLook;
    friend class XGeneric;

    // Looks in the theme folder, then along its base chain; `found` says
    // whether a theme folder holds what is looked for.
    HRESULT Lookup(const std::wstring& folder, const std::function<bool(const std::wstring&)>& found);

    XLook m_xLook;
    XGeneric m_xGeneric;
    std::wstring m_themesRoot;
    std::wstring m_currentFolder;
    std::wstring m_defaultTheme = L"Raz";
    std::vector<std::wstring> m_themeNames;
    std::vector<std::wstring> m_visited;
};

} // namespace dovrik
