// The scripting languages of the machine: the installed script engines (the
// classes of the script-parsing category that can be created and parse), their
// names and the file extensions the file associations give them, found once
// per process; and the engine that handles a script file's extension.
#pragma once

#include <corbel/param_def.h>
#include <platform/com.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

class CKQScriptingLangInfo {
public:
    // The engines by class identifier; the map owns its languages.
    class ScriptingLangMap : public std::map<GUID, std::unique_ptr<CKQScriptingLangInfo>, CKQCompareGUID> {
    public:
        virtual ~ScriptingLangMap() = default;
    };

    CKQScriptingLangInfo() = default;
    CKQScriptingLangInfo(const CKQScriptingLangInfo&) = delete;
    CKQScriptingLangInfo& operator=(const CKQScriptingLangInfo&) = delete;
    virtual ~CKQScriptingLangInfo() = default;

    // Null until a name is set.
    const wchar_t* GetName() const { return m_hasName ? m_name.c_str() : nullptr; }
    // A null name keeps the old one.
    HRESULT SetName(const wchar_t* name);
    // Lower case, with their dots, in the order added.
    std::vector<std::wstring>& GetFileExtVector() { return m_extensions; }
    // Appends the extension as given; null adds nothing.
    HRESULT SetFileExt(const wchar_t* ext);

    // Fills the map and the extension lists: S_FALSE when already filled. A
    // failed fill is tried again by the next call.
    static HRESULT InitCache();

    static ScriptingLangMap s_mapScriptingLangInfo;

private:
    static HRESULT InitFileExt();

    static bool s_enginesCached;
    static bool s_extensionsCached;

    std::wstring m_name;
    bool m_hasName = false;
    std::vector<std::wstring> m_extensions;
};

// The engine for an extension given with its dot, in any case: S_OK and its
// class; S_FALSE and the null identifier when no engine claims it; E_POINTER
// for null arguments; the failure of filling the cache.
HRESULT KQGetScriptingLanguageFromExtension(const wchar_t* extension, GUID* language);
