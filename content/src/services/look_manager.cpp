// The look manager: theme folders, their Theme.ini files and bitmaps, and the
// fallback along each theme's base chain to the default theme.
#include "services/look_manager.h"

#include "class_table.h"
#include "path_checks.h"

#include <corbel/cpm.h>
#include <corbel/os_access_helper.h>

#include <platform/file.h>
#include <platform/text.h>
#include <platform/variant.h>

#include <QImage>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <filesystem>
#include <fstream>

namespace dovrik {

namespace {

constexpr const wchar_t* kCurrentTheme = L"LookManagerCurrentTheme";
constexpr const wchar_t* kIni = L"Theme.ini";
// Counts the terminator: a value of this kind has at most 259 characters.
constexpr unsigned kIniValueSize = 260;

std::wstring Join(const std::wstring& folder, const std::wstring& name)
{
    return platform::JoinPath(folder, name);
}

bool IsLookFolder(const std::wstring& path)
{
    std::error_code ec;
    const auto native = NativePath(path);
    // The error_code overload answers false for a path that is missing or cannot be read, where
    // the other one could throw.
    return !native.empty() && std::filesystem::is_directory(native, ec);
}

std::wstring LastPathComponent(const std::wstring& folder)
{
    const auto slash = folder.find_last_of(platform::kPathSeparator);
    return slash == std::wstring::npos ? folder : folder.substr(slash + 1);
}

bool SameIgnoringCase(const std::wstring& a, const std::wstring& b)
{
    // The sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

std::wstring Trimmed(const std::wstring& text)
{
    const auto first = text.find_first_not_of(L" \t");
    if (first == std::wstring::npos)
        return {};
    // Last minus first plus one is the length: for " ab " that is 2 - 1 + 1 = 2. The return above
    // ensures that both searches succeed here.
    return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

HRESULT CopyOut(const std::wstring& text, wchar_t* buffer, unsigned size)
{
    // A text that does not fit fails and leaves the buffer untouched: a size of 5 takes at most
    // four characters, and 0 takes none.
    if (text.size() >= size)
        return E_FAIL;
    text.copy(buffer, text.size());
    // wstring::copy writes no terminator.
    buffer[text.size()] = 0;
    return S_OK;
}

platform::ComPtr<IKqCurrentProperties> Ambient()
{
    platform::ComPtr<IKqCurrentProperties> cpm;
    KQQueryGenericObject(CLSID_KQCurrentProperties, IID_IKqCurrentProperties, cpm.put_void());
    return cpm;
}

std::wstring AmbientTheme()
{
    auto cpm = Ambient();
    if (!cpm)
        return {};
    VARIANT value;
    VariantInit(&value);
    std::wstring name;
    // The type is tested before bstrVal is read, since the VARIANT's members share storage. A
    // missing manager, a missing value and a value of another type all end as an empty name.
    if (cpm->GetAmbientValue(kCurrentTheme, &value) == S_OK && value.vt == VT_BSTR && value.bstrVal)
        name = value.bstrVal;
    // Frees the string, so it has to come after the copy into name.
    VariantClear(&value);
    return name;
}

HBITMAP LoadBitmapFile(const std::wstring& path)
{
    const auto native = NativePath(path);
    if (native.empty())
        return nullptr;
    QImage image(QString::fromStdString(native.string()));
    if (image.isNull())
        return nullptr;
    // The file may use another depth, while the call below promises 32 bits per pixel.
    image = image.convertToFormat(QImage::Format_ARGB32);
    // 32-bit rows are whole words: the image's rows are the bitmap's.
    return CreateBitmap(image.width(), image.height(), 1, 32, image.constBits());
}

} // namespace

// Returns the first match. A missing file, a missing key and an empty value all give an empty
// string, which callers treat as "not set".
std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key)
{
    std::ifstream in(NativePath(file));
    if (!in)
        return {};
    std::string line;
    bool inSection = false;
    while (std::getline(in, line)) {
        // getline removes only the LF, so a file with CR LF line ends leaves a CR here.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::wstring text = Trimmed(platform::FromUtf8(line));
        if (text.empty() || text[0] == L';')
            continue;
        if (text.front() == L'[') {
            const auto close = text.find(L']');
            // For "[General]" the bracket is at 8 and the name is the 7 characters from 1. A
            // header without its closing bracket matches nothing, and its keys are skipped.
            inSection = close != std::wstring::npos && SameIgnoringCase(text.substr(1, close - 1), section);
            continue;
        }
        const auto equals = text.find(L'=');
        // The first equals sign divides the line, so "a = b=c" gives "b=c". A semicolon after the
        // value is part of it.
        if (inSection && equals != std::wstring::npos && SameIgnoringCase(Trimmed(text.substr(0, equals)), key))
            return Trimmed(text.substr(equals + 1));
    }
    return {};
}

KQ_BEGIN_INTERFACE_MAP(CKQLookMgr, CKQCOMObject)
KQ_INTERFACE_PART(CKQLookMgr, IID_IKQLookMgr, m_xLook)
KQ_INTERFACE_PART(CKQLookMgr, IID_IKQGeneric, m_xGeneric)
KQ_END_INTERFACE_MAP()

STDMETHODIMP_(ULONG) CKQLookMgr::Release()
{
    return LookMgrFactory::ReleaseSingle(this, m_lRefCount);
}

// Offers a folder to the callback and, if it declines, goes on to the base theme. S_OK means found
// in the given folder, S_FALSE in one further along the chain, and E_FAIL that even the default
// theme lacks it.
HRESULT CKQLookMgr::Lookup(const std::wstring& folder, const std::function<bool(const std::wstring&)>& found)
{
    if (found(folder))
        return S_OK;
    const std::wstring name = LastPathComponent(folder);
    // The default theme ends every chain; a BaseTheme entry of its own is never read.
    if (SameIgnoringCase(name, m_defaultTheme))
        return E_FAIL;
    std::wstring base;
    // m_visited holds the themes on the current chain. If A is based on B and B on A, the second
    // arrival at A finds its name here and goes to the default theme instead of recursing for
    // ever.
    if (std::find(m_visited.begin(), m_visited.end(), name) == m_visited.end()) {
        base = ReadIniString(Join(folder, kIni), L"General", L"BaseTheme").substr(0, kIniValueSize - 1);
        if (base.empty())
            base = m_defaultTheme;
    } else {
        base = m_defaultTheme; // a cycle ends at the default theme
    }
    m_visited.push_back(name);
    const HRESULT hr = Lookup(Join(m_themesRoot, base), found);
    // Undoes the push above, so that the list is empty again for the next lookup.
    m_visited.pop_back();
    return FAILED(hr) ? hr : S_FALSE;
}

STDMETHODIMP CKQLookMgr::XLook::GetThemeName(unsigned index, wchar_t* name, unsigned size)
{
    if (!name)
        return E_POINTER;
    if (index >= m_owner->m_themeNames.size())
        return E_INVALIDARG;
    return CopyOut(m_owner->m_themeNames[index], name, size);
}

STDMETHODIMP CKQLookMgr::XLook::GetDefaultTheme(wchar_t* name, unsigned size)
{
    if (!name)
        return E_POINTER;
    return CopyOut(m_owner->m_defaultTheme, name, size);
}

STDMETHODIMP CKQLookMgr::XLook::GetCurrentTheme(wchar_t* name, unsigned size)
{
    if (!name)
        return E_POINTER;
    // Asks the ambient value, not m_currentFolder; with no such value, the default theme is
    // reported.
    const std::wstring current = AmbientTheme();
    return current.empty() ? GetDefaultTheme(name, size) : CopyOut(current, name, size);
}

STDMETHODIMP CKQLookMgr::XLook::SetCurrentTheme(const wchar_t* name)
{
    if (!name || !*name)
        return E_INVALIDARG;
    // A theme is a folder directly below the themes root, never a path.
    const std::wstring theme(name);
    if (theme.find_first_of(L"\\/") != std::wstring::npos || theme == L"." || theme == L"..")
        return E_INVALIDARG;
    CKQLookMgr* self = m_owner;
    const std::wstring folder = Join(self->m_themesRoot, theme);
    // The root is empty before Init and after Term, so no theme can be chosen then.
    if (self->m_themesRoot.empty() || !IsLookFolder(folder))
        return E_INVALIDARG;
    // Returns before the ambient value is written again.
    if (folder == self->m_currentFolder)
        return S_FALSE;
    self->m_currentFolder = folder;
    if (auto cpm = Ambient()) {
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        // The variant owns this string, and VariantClear below frees it.
        value.bstrVal = SysAllocString(name);
        cpm->SetValue(kCurrentTheme, &value);
        VariantClear(&value);
    }
    return S_OK;
}

STDMETHODIMP CKQLookMgr::XLook::GetThemeBitmap(const wchar_t* kind, const wchar_t* name, HBITMAP* bitmap)
{
    if (!kind || !name || !bitmap)
        return E_POINTER;
    *bitmap = nullptr;
    CKQLookMgr* self = m_owner;
    return self->Lookup(self->m_currentFolder, [&](const std::wstring& folder) {
        *bitmap = LoadBitmapFile(Join(Join(folder, kind), std::wstring(name) + L".bmp"));
        // A null handle tells Lookup to try the next theme, so one missing or unreadable file
        // falls back to the base theme's bitmap.
        return *bitmap != nullptr;
    });
}

STDMETHODIMP CKQLookMgr::XLook::GetThemeString(const wchar_t* kind, const wchar_t* section, const wchar_t* key,
                                               wchar_t* text, unsigned size)
{
    if (!kind || !section || !key || !text)
        return E_POINTER;
    // Needed before anything is written: a size of 0 has no room for the terminator, and size - 1
    // below would wrap round.
    if (size == 0)
        return E_INVALIDARG;
    *text = 0;
    CKQLookMgr* self = m_owner;
    return self->Lookup(self->m_currentFolder, [&](const std::wstring& folder) {
        // This is the Theme.ini in the kind's subfolder, not the one in the theme folder that
        // names the base theme.
        std::wstring value = ReadIniString(Join(Join(folder, kind), kIni), section, key);
        // Cut to fit, unlike the theme names, which fail: with a size of 4, "abcdef" becomes
        // "abc".
        if (value.size() >= size)
            value.resize(size - 1);
        value.copy(text, value.size());
        text[value.size()] = 0;
        // An empty value counts as missing, so a theme cannot blank out a string that its base
        // theme sets.
        return !value.empty();
    });
}

STDMETHODIMP CKQLookMgr::XLook::GetThemeInt(const wchar_t* kind, const wchar_t* section, const wchar_t* key,
                                            long* value)
{
    if (!kind || !section || !key || !value)
        return E_POINTER;
    wchar_t text[kIniValueSize];
    const HRESULT hr = GetThemeString(kind, section, key, text, kIniValueSize);
    if (FAILED(hr))
        return hr;
    // Takes the leading number, so "12px" gives 12. Text with no number fails here, without a look
    // at the base theme.
    if (std::swscanf(text, L"%ld", value) != 1) {
        *value = 0;
        return E_FAIL;
    }
    return hr;
}

STDMETHODIMP CKQLookMgr::XLook::GetThemeColor(const wchar_t* kind, const wchar_t* section, const wchar_t* key,
                                              COLORREF* colour)
{
    if (!kind || !section || !key || !colour)
        return E_POINTER;
    wchar_t text[kIniValueSize];
    const HRESULT hr = GetThemeString(kind, section, key, text, kIniValueSize);
    if (FAILED(hr))
        return hr;
    int red = -1;
    int green = -1;
    int blue = -1;
    // All three parts must be present and between 0 and 255. "255 128 0" then gives 0x0080FF, with
    // red in the low byte.
    if (std::swscanf(text, L"%d %d %d", &red, &green, &blue) != 3 || red < 0 || red > 255 || green < 0 || green > 255 ||
        blue < 0 || blue > 255) {
        *colour = 0;
        return E_FAIL;
    }
    *colour = static_cast<COLORREF>(red | (green << 8) | (blue << 16));
    return hr;
}

STDMETHODIMP CKQLookMgr::XGeneric::Init()
{
    CKQLookMgr* self = m_owner;
    COSAccessHelper* helper = nullptr;
    HRESULT hr = KQGetOSAccessHelper(&helper);
    if (FAILED(hr))
        return hr;
    if (!helper)
        return E_UNEXPECTED;
    std::wstring shared;
    if (FAILED(hr = helper->GetCommonDataPath(shared)))
        return hr;
    self->m_themesRoot = Join(shared, L"Themes");
    if (!IsLookFolder(self->m_themesRoot))
        return E_UNEXPECTED;
    std::wstring fallback = ReadIniString(Join(self->m_themesRoot, kIni), L"General", L"DefaultTheme");
    self->m_defaultTheme = fallback.empty() ? L"Raz" : fallback.substr(0, kIniValueSize - 1);

    std::wstring current = AmbientTheme();
    if (current.empty())
        current = self->m_defaultTheme;
    // The ambient theme may name a folder that is gone, hence the second try with the default.
    // That result needs no check, because the folder is tested next.
    if (FAILED(self->m_xLook.SetCurrentTheme(current.c_str())))
        self->m_xLook.SetCurrentTheme(self->m_defaultTheme.c_str());
    if (self->m_currentFolder.empty() || !IsLookFolder(self->m_currentFolder))
        return E_UNEXPECTED;

    self->m_themeNames.clear();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(self->m_themesRoot), ec)) {
        const std::wstring name = platform::FromUtf8(entry.path().filename().string());
        if (name.empty() || name[0] == L'.' || !entry.is_directory(ec))
            continue;
        // Directory entries come in no particular order. Inserting at the upper bound keeps the
        // list sorted, so an index into it follows the names; capitals sort before small letters.
        self->m_themeNames.insert(std::upper_bound(self->m_themeNames.begin(), self->m_themeNames.end(), name), name);
    }
    return S_OK;
}

STDMETHODIMP CKQLookMgr::XGeneric::Term()
{
    CKQLookMgr* self = m_owner;
    // The default theme's name is kept, so GetDefaultTheme still answers after Term. The empty
    // root makes SetCurrentTheme refuse until the next Init.
    self->m_themesRoot.clear();
    self->m_currentFolder.clear();
    self->m_themeNames.clear();
    return S_OK;
}

} // namespace dovrik
