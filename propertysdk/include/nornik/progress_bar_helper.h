// Drives one progress bar of the host with a caption, a range and a
// position, for plug-ins that hold no interface of the host. The state is
// the process's: every helper object drives the same single bar, from the
// thread that owns the host's user interface.
#pragma once

#include <tamsk/framework.h>

class CQBProgressBarHelper {
public:
    CQBProgressBarHelper() = default;
    virtual ~CQBProgressBarHelper() = default;
    CQBProgressBarHelper(const CQBProgressBarHelper&) = delete;
    CQBProgressBarHelper& operator=(const CQBProgressBarHelper&) = delete;

    // S_FALSE (nothing changed) while a bar is held or without a user
    // interface; E_FAIL without the host's framework; else the bar's answers.
    virtual HRESULT Init(const wchar_t* caption, int range);
    // S_FALSE without a bar. A range above 0 restarts the position at 0.
    virtual HRESULT SetCaptionAndRange(const wchar_t* caption, int range);
    // S_FALSE without a bar; else the bar's RemoveBar, after which nothing is held.
    virtual HRESULT Term();
    // One step further (not limited by the range); nothing without a bar.
    void operator++(int);

    // What the helpers share, for callers that show it.
    static bool HasBar() { return m_spProgressBar != nullptr; }
    static int CurrentPos() { return m_nCurrentPos; }
    static int MaxValue() { return m_nMaxValue; }

private:
    static IKqProgressBar* m_spProgressBar;
    static DWORD m_dwProgressBarID;
    static int m_nCurrentPos;
    static int m_nMaxValue;
};
