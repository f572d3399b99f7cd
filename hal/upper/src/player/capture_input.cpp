#include "player/capture_input.h"

namespace fennix {

CFENNIXCaptureInput::CFENNIXCaptureInput(IKQLHwVideoIn* input) : m_input(input)
{
    if (m_input)
        m_input->AddRef();
}

CFENNIXCaptureInput::~CFENNIXCaptureInput()
{
    if (m_input)
        m_input->Release();
}

HRESULT CFENNIXCaptureInput::GetStatus(DWORD* status, DWORD* signal)
{
    if (!status || !signal)
        return E_POINTER;
    *status = 0;
    *signal = 0;
    if (!m_input)
        return E_UNEXPECTED;
    HRESULT hr = m_input->Op15(0, status);
    if (SUCCEEDED(hr))
        hr = m_input->Op16(0, signal);
    return hr;
}

HRESULT CFENNIXCaptureInput::GetPreExecuteCount(ULONG* frames)
{
    if (!frames)
        return E_POINTER;
    *frames = 0;
    if (!m_input)
        return E_UNEXPECTED;
    DWORD count = 0;
    const HRESULT hr = m_input->Op20(0, &count);
    *frames = count;
    return hr;
}

HRESULT CFENNIXCaptureInput::Start()
{
    return m_input ? m_input->Op3() : E_UNEXPECTED;
}

HRESULT CFENNIXCaptureInput::Stop()
{
    return m_input ? m_input->Op6() : E_UNEXPECTED;
}

HRESULT CFENNIXCaptureInput::Finish()
{
    if (!m_input)
        return E_UNEXPECTED;
    DWORD ignored = 0;
    return m_input->Op7(0, &ignored);
}

} // namespace fennix
