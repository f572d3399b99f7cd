/*
 * Drives one progress bar of the host framework through static state shared by the process. Init
 * obtains and adds the bar, SetCaptionAndRange starts a new stage, the increment advances it and
 * Term removes it. The held interface pointer doubles as the in-use mark: without it, the calls
 * other than Init do nothing.
 */
#include <nornik/progress_bar_helper.h>

#include <tamsk/shell_functions.h>

#include <corbel/app_shell.h>

#include <corbel/running_mode.h>

IKqProgressBar* CQBProgressBarHelper::m_spProgressBar = nullptr;
DWORD CQBProgressBarHelper::m_dwProgressBarID = 0;
int CQBProgressBarHelper::m_nCurrentPos = 0;
int CQBProgressBarHelper::m_nMaxValue = 0;

namespace {

// The flags the host's bar is added with.
constexpr DWORD kBarFlags = 3;

} // namespace

HRESULT CQBProgressBarHelper::Init(const wchar_t* caption, int range)
{
    // S_FALSE means that this caller did not get the bar; calling Term anyway would remove the one
    // somebody else started.
    if (m_spProgressBar || KQIsAppRunningWithoutUI())
        return S_FALSE;
    IKqFramework* framework = GetFrameWorkInterface();
    if (!framework)
        return E_FAIL;
    IKqProgressBar* bar = nullptr;
    HRESULT hr = framework->QueryInterface(IID_IKqProgressBar, reinterpret_cast<void**>(&bar));
    // The bar has a reference of its own, held until Term.
    framework->Release();
    if (FAILED(hr) || !bar)
        return FAILED(hr) ? hr : E_FAIL;
    // The bar stays held after a failure below; Term removes it.
    m_spProgressBar = bar;
    hr = m_spProgressBar->AddBar(caption, kBarFlags, &m_dwProgressBarID);
    if (FAILED(hr))
        return hr;
    hr = m_spProgressBar->SetBarRange(m_dwProgressBarID, 0, range);
    if (FAILED(hr))
        return hr;
    m_nMaxValue = range + 1;
    return hr;
}

HRESULT CQBProgressBarHelper::SetCaptionAndRange(const wchar_t* caption, int range)
{
    if (!m_spProgressBar)
        return S_FALSE;
    HRESULT hr = S_OK;
    // A range of zero or less keeps the current range and position, so the caption can change
    // alone.
    if (range > 0) {
        m_nMaxValue = range + 1;
        m_nCurrentPos = 0;
        hr = m_spProgressBar->SetBarRange(m_dwProgressBarID, 0, range);
        if (FAILED(hr))
            return hr;
    }
    hr = m_spProgressBar->SetBarPos(m_dwProgressBarID, m_nCurrentPos, 0);
    if (FAILED(hr) || !caption)
        return hr;
    return m_spProgressBar->SetBarCaption(m_dwProgressBarID, caption);
}

void CQBProgressBarHelper::operator++(int)
{
    if (!m_spProgressBar)
        return;
    ++m_nCurrentPos;
    m_spProgressBar->SetBarPos(m_dwProgressBarID, m_nCurrentPos, 0);
}

HRESULT CQBProgressBarHelper::Term()
{
    if (!m_spProgressBar)
        return S_FALSE;
    const HRESULT hr = m_spProgressBar->RemoveBar(m_dwProgressBarID);
    // The state is cleared even when RemoveBar fails, so that Init can start again.
    m_spProgressBar->Release();
    m_spProgressBar = nullptr;
    m_nCurrentPos = 0;
    m_nMaxValue = 0;
    m_dwProgressBarID = 0;
    return hr;
}
