// The script command object (see corbel/script_command.h): it carries only
// the command's GUID; the command-map server keeps the command, its name and
// its parameters.
#pragma once

#include "owned_face.h"

#include <corbel/com_object.h>
#include <corbel/script_command.h>

#include <string>

namespace dovrik {

class CKQScriptCommand : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQScriptCommand() : m_xScriptCommand(this) {}

    HRESULT Create(const wchar_t* path, const wchar_t* text);
    HRESULT Execute();
    HRESULT GetName(BSTR* name);
    HRESULT GetScriptPath(BSTR* path);

private:
    class XScriptCommand final : public COwnedFace<CKQScriptCommand, IKQScriptCommand, IID_IKQScriptCommand> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP Create(const wchar_t* path, const wchar_t* text) override { return m_owner->Create(path, text); }
        STDMETHODIMP SetCommandId(const GUID* id) override;
        STDMETHODIMP GetCommandId(GUID* id) override;
        STDMETHODIMP Execute() override { return m_owner->Execute(); }
        STDMETHODIMP GetName(BSTR* name) override { return m_owner->GetName(name); }
        STDMETHODIMP GetScriptPath(BSTR* path) override { return m_owner->GetScriptPath(path); }
    };
    friend class XScriptCommand;

    XScriptCommand m_xScriptCommand;
    GUID m_command{};
};

// The name a new script file takes in `folder`: `candidate` itself when it is
// given and free, else the first free "<folder>/<base><n><extension>" from
// n = 1. A name longer than 260 characters ends the search and is returned.
std::wstring UniqueScriptFileName(const std::wstring& folder, const std::wstring& base, const std::wstring& extension,
                                  bool tryPlainName);

} // namespace dovrik
