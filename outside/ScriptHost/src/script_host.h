// The script host on Qt's JavaScript engine, and the dispatch object that
// serves a loaded script's global functions.
#pragma once

#include <scripthost/script_host.h>

#include <platform/simple_object.h>
#include <platform/typeinfo.h>

#include <QJSEngine>
#include <QJSValue>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace scripthost {

// Counts the module's live objects and factory locks.
std::atomic<LONG>& ModuleLock();

// The parameter names of a function from its source text: the names between
// the first parenthesis and its match (or before "=>"), without rest dots
// and default values.
std::vector<std::wstring> ParameterNamesFromSource(const std::wstring& source);

class CScriptHost final : public platform::SimpleObject<IKQScriptHost, IID_IKQScriptHost> {
public:
    CScriptHost();
    CScriptHost(const CScriptHost&) = delete;
    CScriptHost& operator=(const CScriptHost&) = delete;

    STDMETHODIMP SelectEngine(REFCLSID engine) override;
    STDMETHODIMP AddNamedItem(const wchar_t* name, IUnknown* item) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP GetScriptDispatch(const wchar_t* item, IDispatch** dispatch) override;
    STDMETHODIMP LoadScriptFile(const wchar_t* path, DWORD flags) override;
    STDMETHODIMP LoadScriptText(const wchar_t* text, DWORD flags) override;
    STDMETHODIMP Run() override;
    STDMETHODIMP Stop() override;
    STDMETHODIMP SetScriptFile(const wchar_t* path) override;
    STDMETHODIMP PrepareForCall() override;

    // What the dispatch object serves: functions by 1-based member identifier.
    const std::vector<platform::TypeFunctionDescription>& Functions() const { return m_described; }
    HRESULT Call(DISPID member, DISPPARAMS* params, VARIANT* result, EXCEPINFO* exception, UINT* argError);

private:
    ~CScriptHost() override;
    HRESULT Load(const QString& program);
    // Fills the exception record (or the thread's error information) from the engine's pending error.
    void TakeError(const QJSValue& thrown, EXCEPINFO* exception);

    // The application object the engine needs, while the engine lives.
    std::shared_ptr<void> m_application;
    std::unique_ptr<QJSEngine> m_engine;
    bool m_selected = false;
    bool m_loaded = false;
    std::wstring m_file;
    std::vector<QJSValue> m_functions;
    std::vector<platform::TypeFunctionDescription> m_described;
};

} // namespace scripthost
