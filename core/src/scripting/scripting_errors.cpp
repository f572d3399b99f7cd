#include "corbel/scripting_errors.h"

#include <platform/error_info.h>

HRESULT KQScriptingErrInfoSetFromExcepInfo(const EXCEPINFO* exception)
{
    if (!exception)
        return E_POINTER;
    ICreateErrorInfo* create = nullptr;
    HRESULT hr = CreateErrorInfo(&create);
    if (FAILED(hr))
        return hr;
    hr = create->SetDescription(exception->bstrDescription);
    if (SUCCEEDED(hr))
        hr = create->SetHelpContext(exception->dwHelpContext);
    if (SUCCEEDED(hr))
        hr = create->SetHelpFile(exception->bstrHelpFile);
    if (SUCCEEDED(hr))
        hr = create->SetSource(exception->bstrSource);
    IErrorInfo* info = nullptr;
    if (SUCCEEDED(hr))
        hr = create->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&info));
    create->Release();
    if (FAILED(hr))
        return hr;
    hr = SetErrorInfo(0, info);
    info->Release();
    return hr;
}
