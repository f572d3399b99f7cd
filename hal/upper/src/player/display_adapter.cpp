/*
 * Forwards the player's display calls to the display node, converting positions and results where
 * the two differ. It keeps two flags of its own: whether output was started through it, and
 * whether the lower output was last enabled. Starting sets the sample clock first, so that output
 * begins from the right sample.
 */
#include "player/display_adapter.h"

namespace fennix {

HRESULT CFENNIXPlayerDisplay::SetPlayState(LONG state)
{
    return m_display->SetPlayState(state);
}

HRESULT CFENNIXPlayerDisplay::GetDisplayPosition(DWORD* dropped, DWORD* displayed, DWORD* queued, int64_t* current)
{
    return m_display->GetDisplayPosition(dropped, displayed, queued, current);
}

HRESULT CFENNIXPlayerDisplay::SetUpdateMode(BOOL flag)
{
    return m_display->SetUpdateMode(flag);
}

HRESULT CFENNIXPlayerDisplay::SetFormats(const tagKQHwVideoFormat& video, const tagKQHwVideoStorageFormat& storage)
{
    return m_display->PrepareForPlayback(video.dwWidth, video.dwHeight, storage);
}

HRESULT CFENNIXPlayerDisplay::StartOutput(int64_t position, BOOL)
{
    // The sample clock counts samples; the player's positions count two fields to a sample.
    const LONG units = 2;
    m_display->Sync().SetStartSample(position / units);
    const HRESULT hr = m_display->StartExternalOutput(0, 0);
    m_started = SUCCEEDED(hr);
    return hr;
}

HRESULT CFENNIXPlayerDisplay::StopOutput(BOOL first, BOOL second)
{
    m_started = false;
    const HRESULT hr = m_display->StopExternalOutput(first, second);
    // Other success codes become S_OK, so callers may compare with it directly.
    return FAILED(hr) ? hr : S_OK;
}

BOOL CFENNIXPlayerDisplay::IsRunning()
{
    // Output switched on at the display itself also counts, even if StartOutput was not used.
    return m_started || m_display->IsExternalOutputOn() ? TRUE : FALSE;
}

void CFENNIXPlayerDisplay::EnableLowerOutput(BOOL enable)
{
    m_lowerEnabled = enable != FALSE;
    if (m_lowerEnabled)
        m_display->EnableExternalOutput();
    else
        m_display->DisableExternalOutput();
}

HRESULT CFENNIXPlayerDisplay::SetSpeed(double speed, int64_t origin)
{
    return m_display->SetSpeed(speed, origin);
}

HRESULT CFENNIXPlayerDisplay::WaitShown()
{
    m_display->WaitUntilDrained();
    return S_OK;
}

} // namespace fennix
