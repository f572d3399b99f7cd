#include <tamsk/scripting.h>

#include "scripting_filter.h"

#include <tamsk/modal_browsers.h>

#include <corbel/cpm.h>
#include <corbel/scripting_languages.h>

#include <platform/error_info.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>

#include <cstring>
#include <cwchar>
#include <new>
#include <vector>

namespace {

using LangMap = CKQScriptingLangInfo::ScriptingLangMap;

HRESULT Cache(const LangMap*& languages)
{
    const HRESULT hr = CKQScriptingLangInfo::InitCache();
    languages = &CKQScriptingLangInfo::s_mapScriptingLangInfo;
    return FAILED(hr) ? hr : S_OK;
}

CKQScriptingLangInfo* Find(const LangMap& languages, REFGUID language)
{
    const auto it = languages.find(language);
    return it == languages.end() ? nullptr : it->second.get();
}

wchar_t* CopyText(const wchar_t* text)
{
    const std::size_t length = std::wcslen(text) + 1;
    auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc(length * sizeof(wchar_t)));
    if (copy)
        std::wmemcpy(copy, text, length);
    return copy;
}

// The keys that ask for a running script to stop, as this application last saw them.
class AbortKeys final : public QObject {
public:
    // The watcher of the running application (made with it, gone with it); null without one.
    static AbortKeys* Watch()
    {
        static QPointer<AbortKeys> keys;
        if (!keys && qApp) {
            keys = new AbortKeys;
            keys->moveToThread(qApp->thread());
            keys->setParent(qApp);
            qApp->installEventFilter(keys);
        }
        return keys;
    }
    bool f5 = false;
    Qt::KeyboardModifiers modifiers;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F5 && !key->isAutoRepeat())
                f5 = event->type() == QEvent::KeyPress;
            modifiers = key->modifiers();
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

namespace tamsk_detail {

HRESULT ScriptingFilter(REFGUID language, std::wstring& filter)
{
    const LangMap* languages = nullptr;
    const HRESULT hr = Cache(languages);
    if (FAILED(hr))
        return hr;
    CKQScriptingLangInfo* requested = Find(*languages, language);
    if (!requested)
        return E_INVALIDARG;
    auto entry = [](CKQScriptingLangInfo& info) {
        const std::vector<std::wstring>& extensions = info.GetFileExtVector();
        if (extensions.empty())
            return std::wstring();
        std::wstring patterns;
        for (const std::wstring& ext : extensions)
            patterns += (patterns.empty() ? L"*" : L";*") + ext;
        return std::wstring(info.GetName() ? info.GetName() : L"") + L" (" + patterns + L")|" + patterns + L"|";
    };
    filter = entry(*requested);
    for (const auto& [id, info] : *languages) {
        if (info.get() != requested)
            filter += entry(*info);
    }
    filter += L"All Files (*.*)|*.*||";
    return S_OK;
}

} // namespace tamsk_detail

HRESULT KQInitScriptingEngine()
{
    AbortKeys::Watch();
    return CKQScriptingLangInfo::InitCache();
}

HRESULT KQScriptingGetLanguages(ULONG* count, GUID** languages)
{
    if (!count || !languages)
        return E_POINTER;
    *count = 0;
    *languages = nullptr;
    const LangMap* cache = nullptr;
    HRESULT hr = Cache(cache);
    if (FAILED(hr))
        return hr;
    if (cache->empty())
        return S_OK;
    auto* out = static_cast<GUID*>(CoTaskMemAlloc(cache->size() * sizeof(GUID)));
    if (!out)
        return E_OUTOFMEMORY;
    ULONG n = 0;
    for (const auto& [id, info] : *cache)
        out[n++] = id;
    *count = n;
    *languages = out;
    return S_OK;
}

HRESULT KQScriptingLanguageIsInstalled(REFGUID language)
{
    const LangMap* cache = nullptr;
    const HRESULT hr = Cache(cache);
    if (FAILED(hr))
        return hr;
    return Find(*cache, language) ? S_OK : S_FALSE;
}

HRESULT KQScriptingLanguageGetName(REFGUID language, wchar_t** name)
{
    if (!name)
        return E_POINTER;
    *name = nullptr;
    const LangMap* cache = nullptr;
    const HRESULT hr = Cache(cache);
    if (FAILED(hr))
        return hr;
    const CKQScriptingLangInfo* info = Find(*cache, language);
    if (!info)
        return E_INVALIDARG;
    if (!info->GetName())
        return S_OK;
    *name = CopyText(info->GetName());
    return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT KQScriptingLanguageNameGetLanguage(const wchar_t* name, GUID* language)
{
    if (!name || !language)
        return E_POINTER;
    *language = GUID_NULL;
    const LangMap* cache = nullptr;
    const HRESULT hr = Cache(cache);
    if (FAILED(hr))
        return hr;
    for (const auto& [id, info] : *cache) {
        if (info->GetName() && std::wcscmp(info->GetName(), name) == 0) {
            *language = id;
            break;
        }
    }
    return S_OK;
}

HRESULT KQScriptingLanguageGetFileExtensions(REFGUID language, ULONG* count, wchar_t*** extensions)
{
    if (!count || !extensions)
        return E_POINTER;
    *count = 0;
    *extensions = nullptr;
    const LangMap* cache = nullptr;
    const HRESULT hr = Cache(cache);
    if (FAILED(hr))
        return hr;
    CKQScriptingLangInfo* info = Find(*cache, language);
    if (!info)
        return E_INVALIDARG;
    const std::vector<std::wstring>& list = info->GetFileExtVector();
    if (list.empty())
        return S_FALSE;
    auto** out = static_cast<wchar_t**>(CoTaskMemAlloc(list.size() * sizeof(wchar_t*)));
    if (!out)
        return E_OUTOFMEMORY;
    for (std::size_t i = 0; i < list.size(); ++i) {
        out[i] = CopyText(list[i].c_str());
        if (!out[i]) {
            // Nothing partial is handed out.
            for (std::size_t j = 0; j < i; ++j)
                CoTaskMemFree(out[j]);
            CoTaskMemFree(out);
            return E_OUTOFMEMORY;
        }
    }
    *count = static_cast<ULONG>(list.size());
    *extensions = out;
    return S_OK;
}

HRESULT KQScriptingFileExtensionGetLanguage(const wchar_t* extension, GUID* language)
{
    return KQGetScriptingLanguageFromExtension(extension, language);
}

HRESULT KQScriptingErrInfoSetFromExcepInfo(const EXCEPINFO* exception)
{
    if (!exception)
        return E_POINTER;
    platform::ComPtr<ICreateErrorInfo> create;
    HRESULT hr = CreateErrorInfo(create.put());
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = create->SetDescription(exception->bstrDescription)) ||
        FAILED(hr = create->SetHelpContext(exception->dwHelpContext)) ||
        FAILED(hr = create->SetHelpFile(exception->bstrHelpFile)) ||
        FAILED(hr = create->SetSource(exception->bstrSource)))
        return hr;
    platform::ComPtr<IErrorInfo> info;
    hr = create->QueryInterface(IID_IErrorInfo, info.put_void());
    if (FAILED(hr))
        return hr;
    return SetErrorInfo(0, info.get());
}

HRESULT KQScriptingIsScriptAborted()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return S_FALSE;
    const AbortKeys* keys = AbortKeys::Watch();
    // Keys held while another application is in front are not meant for us.
    if (!keys || !QApplication::activeWindow())
        return S_FALSE;
    const bool held = keys->f5 && (keys->modifiers & Qt::ControlModifier) && (keys->modifiers & Qt::AltModifier);
    return held ? S_OK : S_FALSE;
}

HRESULT KQScriptingFileBrowse(REFGUID language, BOOL open, ULONG, const wchar_t* startFile, wchar_t** path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    std::wstring filter;
    HRESULT hr = tamsk_detail::ScriptingFilter(language, filter);
    if (FAILED(hr))
        return hr;

    constexpr ULONG kLength = 260;
    wchar_t folder[kLength] = {};
    wchar_t file[kLength] = {};
    std::wstring start;
    if (startFile && *startFile) {
        const std::wstring given = startFile;
        const std::size_t slash = given.find_last_of(L'/');
        start = slash == std::wstring::npos ? std::wstring() : given.substr(0, slash == 0 ? 1 : slash);
        const std::wstring name = slash == std::wstring::npos ? given : given.substr(slash + 1);
        if (start.size() >= kLength || name.size() >= kLength)
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
        std::wmemcpy(file, name.c_str(), name.size() + 1);
    } else {
        IKQProjectManager* manager = nullptr;
        hr = KQGetIKQProjectManager(&manager);
        if (FAILED(hr))
            return hr;
        if (!manager)
            return E_FAIL;
        BSTR local = nullptr;
        hr = manager->GetProjectFolder(nullptr, &local);
        manager->Release();
        if (SUCCEEDED(hr))
            start = std::wstring(local ? local : L"") + L"/Scripts";
        SysFreeString(local);
        if (FAILED(hr))
            return hr;
        if (start.size() >= kLength)
            return HRESULT_FROM_WIN32(ERROR_MORE_DATA);
    }
    std::wmemcpy(folder, start.c_str(), start.size() + 1);

    hr = KQDoModalFileOpenSaveBrowser(!open, open ? L"Open Script File" : L"Save Script File", filter.c_str(), file,
                                      folder, kLength, kLength, 1);
    if (hr != S_OK)
        return S_FALSE;
    std::wstring chosen = folder;
    if (chosen.empty() || chosen.back() != L'/')
        chosen += L'/';
    chosen += file;
    *path = CopyText(chosen.c_str());
    return *path ? S_OK : E_OUTOFMEMORY;
}
