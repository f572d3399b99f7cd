/*
 * Forwards control and status calls to a lower HAL capture input, and brings such an input and an
 * output to a wanted storage format. The wrapper object holds one reference on its input from
 * constructor to destructor, and its calls answer E_UNEXPECTED when it was built with null. The
 * format function works apart from that object, on raw pointers that may each be null. It handles
 * the input before the output and returns at the first failed format or connector call, so the
 * output is then left as it was.
 */
#include "player/capture_input.h"

#include "graph_ctrl.h"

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

// Both results are zeroed before the input is checked. If Op15 fails, Op16 is not called and the
// signal stays 0.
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

namespace {

// Whether a resource whose format read answered `read` with `current` needs the format.
bool NeedsFormat(HRESULT read, const tagKQHwVideoStorageFormat& current, const tagKQHwVideoStorageFormat& format,
                 BOOL force)
{
    // The failed read is tested before the comparisons because `current` then holds nothing to
    // rely on. With a good read and equal formats, a vcid of 1 against 2 still asks for a new
    // format.
    return force || FAILED(read) || CFENNIXGraphCtrl::IsFormatDifferent(current.format, format.format) ||
           current.vcid != format.vcid;
}

} // namespace

HRESULT ApplyCaptureFormatToLowerHal(IKQLHwVideoIn* input, IKQLHwVideoOut* output,
                                     const LowerCaptureSettings& settings, const tagKQHwVideoStorageFormat& format,
                                     BOOL force, LONG* captureValue)
{
    if (captureValue)
        *captureValue = 0;
    if (input) {
        tagKQHwVideoStorageFormat current{};
        current.dwSize = sizeof current;
        // Read before the scale is set, so `current` cannot show a format lost through Op21; the
        // test on `scaled` covers that case.
        const HRESULT read = input->GetFormat(&current);
        // An input that takes the scale without S_FALSE has dropped its format with it.
        const HRESULT scaled = input->Op21(settings.captureScale);
        // S_OK from Op21 sets the format even when the one read matched; S_FALSE or a failure
        // leaves the choice to NeedsFormat.
        if (NeedsFormat(read, current, format, force) || (SUCCEEDED(scaled) && scaled != S_FALSE)) {
            const HRESULT hr = input->SetFormat(&format);
            if (FAILED(hr))
                return hr;
        }
        if (settings.settingsFlagged) {
            const HRESULT hr = input->SelectConnector(&settings.settings);
            if (FAILED(hr))
                return hr;
        }
    }
    if (output) {
        tagKQHwVideoStorageFormat current{};
        current.dwSize = sizeof current;
        const HRESULT read = output->GetFormat(&current);
        // No scale is set on the output, so the comparison or `force` decides alone.
        if (NeedsFormat(read, current, format, force)) {
            const HRESULT hr = output->SetFormat(&format);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

} // namespace fennix
