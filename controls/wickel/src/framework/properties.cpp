// Property maps and window-text options of the control base.
#include "wickel/control_base.h"

#include <QWidget>

#include <cfenv>
#include <cwctype>
#include <vector>

namespace {

// Property values convert as US English text (a decimal point).
constexpr LCID kPropertyLocale = 1033;

HRESULT ConvertProperty(VARIANT* dst, const VARIANT* src, VARTYPE vt)
{
    std::feclearexcept(FE_ALL_EXCEPT);
    return VariantChangeTypeEx(dst, src, kPropertyLocale, 0, vt);
}

CString Upper(const CString& text)
{
    CString upper = text;
    for (auto& c : upper)
        c = static_cast<wchar_t>(std::towupper(c));
    return upper;
}

template <class T> T* Member(CKqBase* instance, const KQCTLPROPENTRY& entry)
{
    return reinterpret_cast<T*>(reinterpret_cast<char*>(instance) + entry.offset);
}

// Stores a converted scalar; TRUE when the member changed.
template <class T> BOOL StoreScalar(T& member, T value)
{
    if (member == value)
        return FALSE;
    member = value;
    return TRUE;
}

template <class T> BOOL StoreElement(std::vector<T>& array, int index, T value)
{
    if (index == 0)
        array.clear();
    if (array.size() <= static_cast<std::size_t>(index))
        array.resize(static_cast<std::size_t>(index) + 1);
    array[static_cast<std::size_t>(index)] = value;
    return TRUE;
}

template <class T> BOOL Store(CKqBase* instance, const KQCTLPROPENTRY& entry, int index, T value)
{
    if (entry.vt & VT_ARRAY)
        return StoreElement(*Member<std::vector<T>>(instance, entry), index, value);
    return StoreScalar(*Member<T>(instance, entry), value);
}

} // namespace

const KQCTLPROPMAP* CKqBase::GetPropertyMap() const
{
    return &s_propMap;
}

void CKqBase::BindPropertyMap()
{
    s_propMap.instance = this;
}

const KQCTLPROPENTRY* CKqBase::FindEntry(const GUID* id, const KQCTLPROPMAP** level)
{
    if (!id)
        return nullptr;
    BindPropertyMap();
    for (const KQCTLPROPMAP* map = GetPropertyMap();; map = map->base) {
        for (const KQCTLPROPENTRY* entry = map->entries; entry->vt; ++entry) {
            if (*entry->id == *id) {
                if (level)
                    *level = map;
                return entry;
            }
        }
        if (map->base == map)
            return nullptr;
    }
}

const KQCTLPROPENTRY* CKqBase::FindEntry(LPCWSTR name, const KQCTLPROPMAP** level)
{
    if (!name)
        return nullptr;
    const CString wanted = Upper(name);
    BindPropertyMap();
    for (const KQCTLPROPMAP* map = GetPropertyMap();; map = map->base) {
        for (const KQCTLPROPENTRY* entry = map->entries; entry->vt; ++entry) {
            if (Upper(entry->name) == wanted) {
                if (level)
                    *level = map;
                return entry;
            }
        }
        if (map->base == map)
            return nullptr;
    }
}

BOOL CKqBase::StoreMember(const KQCTLPROPENTRY& entry, int index, VARIANT& value)
{
    const VARTYPE vt = entry.vt & ~VT_ARRAY;
    if (index < 0 && (entry.vt & VT_ARRAY))
        return FALSE;
    if (index >= 0 && !(entry.vt & VT_ARRAY))
        return FALSE;
    if (value.vt != vt && FAILED(ConvertProperty(&value, &value, vt)))
        return FALSE; // a text that does not convert leaves the member as it is
    BOOL changed = FALSE;
    switch (vt) {
    case VT_I2: changed = Store<SHORT>(this, entry, index, value.iVal); break;
    case VT_I4:
    case VT_INT: changed = Store<LONG>(this, entry, index, value.lVal); break;
    case VT_R4: changed = Store<float>(this, entry, index, value.fltVal); break;
    case VT_R8: changed = Store<double>(this, entry, index, value.dblVal); break;
    case VT_BSTR: changed = Store<CString>(this, entry, index, CString(value.bstrVal)); break;
    case VT_BOOL: changed = Store<BOOL>(this, entry, index, static_cast<BOOL>(value.boolVal)); break;
    case VT_UI1: changed = Store<BYTE>(this, entry, index, value.bVal); break;
    default: return FALSE;
    }
    if (changed)
        OnCtlPropertyChanged(entry.name, entry.id, index);
    return changed;
}

HRESULT CKqBase::SetCtlProperty(const GUID* id, int index, const VARIANT* value)
{
    const KQCTLPROPMAP* level = nullptr;
    const KQCTLPROPENTRY* entry = FindEntry(id, &level);
    return SetEntry(entry, level, index, value);
}

HRESULT CKqBase::SetCtlProperty(LPCWSTR name, int index, const VARIANT* value)
{
    const KQCTLPROPMAP* level = nullptr;
    const KQCTLPROPENTRY* entry = FindEntry(name, &level);
    return SetEntry(entry, level, index, value);
}

HRESULT CKqBase::GetCtlProperty(const GUID* id, int, VARIANT* value)
{
    const KQCTLPROPMAP* level = nullptr;
    const KQCTLPROPENTRY* entry = FindEntry(id, &level);
    return GetEntry(entry, level, value);
}

HRESULT CKqBase::GetCtlProperty(LPCWSTR name, int, VARIANT* value)
{
    const KQCTLPROPMAP* level = nullptr;
    const KQCTLPROPENTRY* entry = FindEntry(name, &level);
    return GetEntry(entry, level, value);
}

HRESULT CKqBase::SetEntry(const KQCTLPROPENTRY* entry, const KQCTLPROPMAP* level, int index, const VARIANT* value)
{
    if (!entry || !value)
        return E_FAIL;
    VARIANT copy;
    VariantInit(&copy);
    HRESULT hr = ConvertProperty(&copy, value, entry->vt & ~VT_ARRAY);
    if (FAILED(hr))
        return hr;
    if ((entry->vt & VT_ARRAY) ? index < 0 : index >= 0) {
        VariantClear(&copy);
        return E_INVALIDARG;
    }
    level->instance->StoreMember(*entry, index, copy);
    VariantClear(&copy);
    return S_FALSE;
}

HRESULT CKqBase::GetEntry(const KQCTLPROPENTRY* entry, const KQCTLPROPMAP* level, VARIANT* value)
{
    if (!entry)
        return S_FALSE;
    if (!value)
        return E_POINTER;
    // An array has no scalar view.
    if (entry->vt & VT_ARRAY)
        return DISP_E_TYPEMISMATCH;
    CKqBase* instance = level->instance;
    VARIANT source;
    VariantInit(&source);
    source.vt = entry->vt;
    switch (entry->vt) {
    case VT_I2: source.iVal = *Member<SHORT>(instance, *entry); break;
    case VT_I4:
    case VT_INT: source.lVal = *Member<LONG>(instance, *entry); break;
    case VT_R4: source.fltVal = *Member<float>(instance, *entry); break;
    case VT_R8: source.dblVal = *Member<double>(instance, *entry); break;
    case VT_BSTR: source.bstrVal = SysAllocString(Member<CString>(instance, *entry)->c_str()); break;
    case VT_BOOL: source.boolVal = *Member<BOOL>(instance, *entry) ? VARIANT_TRUE : VARIANT_FALSE; break;
    case VT_UI1: source.bVal = *Member<BYTE>(instance, *entry); break;
    default: return DISP_E_BADVARTYPE;
    }
    const VARTYPE wanted = value->vt == VT_EMPTY ? entry->vt : value->vt;
    VARIANT result;
    VariantInit(&result);
    const HRESULT hr = ConvertProperty(&result, &source, wanted);
    VariantClear(&source);
    if (SUCCEEDED(hr)) {
        VariantClear(value);
        *value = result;
    }
    return hr;
}

void CKqBase::OnCtlPropertyChanged(LPCWSTR, const GUID* id, int)
{
    if (!id)
        return;
    if (*id == KQCTLPROP_States) {
        DropOwnedSkin();
        static const LPCWSTR suffixes[] = {L"U", L"D", L"HU", L"HD", L"XU", L"XD", nullptr};
        if (!m_strStates.IsEmpty())
            LoadSkinImageList(m_strStates, suffixes, nullptr, nullptr);
    } else if (*id == KQCTLPROP_TextColor || *id == KQCTLPROP_DisabledTextColor) {
        if (QWidget* widget = GetWidget())
            widget->update();
    }
}

// Window-text options -------------------------------------------------------

void KQCtlSplitWindowText(LPCWSTR text, CString& display, CString& options)
{
    const CString whole = text ? text : L"";
    const int semicolon = whole.Find(L';');
    if (semicolon < 0) {
        display = whole;
        options.Empty();
        return;
    }
    display = whole.Left(semicolon);
    options = whole.Mid(semicolon);
}

std::map<CString, CString> KQCtlParseOptions(LPCWSTR text)
{
    std::map<CString, CString> options;
    if (!text)
        return options;
    const CString whole = text;
    std::size_t pos = 0;
    // The first token is display text unless the text starts with a blank or ';'.
    if (!whole.empty() && whole[0] != L' ' && whole[0] != L';') {
        pos = whole.find(L';');
        if (pos == CString::npos)
            return options;
    }
    while (pos != CString::npos && pos <= whole.size()) {
        std::size_t end = whole.find(L';', pos);
        CString token = whole.substr(pos, end == CString::npos ? CString::npos : end - pos);
        pos = end == CString::npos ? CString::npos : end + 1;
        if (token.IsEmpty() || token == L";")
            continue;
        if (token[0] == L';')
            token.erase(0, 1);
        CString key;
        CString value;
        const int equals = token.Find(L'=');
        if (equals < 0) {
            key = token;
        } else {
            key = token.Left(equals);
            value = token.Mid(equals + 1);
        }
        key.Trim();
        value.Trim();
        options[Upper(key)] = value;
    }
    return options;
}

BOOL CKqBase::ApplyOptions(LPCWSTR text)
{
    const auto options = KQCtlParseOptions(text);
    if (options.empty())
        return FALSE;
    BindPropertyMap();
    BOOL applied = FALSE;
    for (const KQCTLPROPMAP* map = GetPropertyMap();; map = map->base) {
        for (const KQCTLPROPENTRY* entry = map->entries; entry->vt; ++entry) {
            auto it = options.find(Upper(entry->name));
            if (it == options.end() || it->second.IsEmpty())
                continue;
            const CString& value = it->second;
            CKqBase* instance = map->instance;
            if (entry->vt & VT_ARRAY) {
                // A list longer than the option buffer is refused whole.
                if (value.GetLength() > KQCTL_MAXLISTOPTION)
                    continue;
                int index = 0;
                std::size_t start = 0;
                while (start <= value.size()) {
                    const std::size_t comma = value.find(L',', start);
                    CString piece = value.substr(start, comma == CString::npos ? CString::npos : comma - start);
                    start = comma == CString::npos ? value.size() + 1 : comma + 1;
                    if (piece.IsEmpty())
                        continue;
                    if ((entry->vt & ~VT_ARRAY) == VT_BSTR) {
                        auto& array = *Member<std::vector<CString>>(instance, *entry);
                        if (array.size() <= static_cast<std::size_t>(index))
                            array.resize(static_cast<std::size_t>(index) + 1);
                        array[static_cast<std::size_t>(index)] = piece;
                    } else {
                        VARIANT v;
                        VariantInit(&v);
                        v.vt = VT_BSTR;
                        v.bstrVal = SysAllocString(piece.c_str());
                        instance->StoreMember(*entry, index, v);
                        VariantClear(&v);
                    }
                    ++index;
                }
                applied = TRUE;
            } else {
                VARIANT v;
                VariantInit(&v);
                v.vt = VT_BSTR;
                v.bstrVal = SysAllocString(value.c_str());
                instance->StoreMember(*entry, -1, v);
                VariantClear(&v);
                applied = TRUE;
            }
        }
        if (map->base == map)
            break;
    }
    return applied;
}
