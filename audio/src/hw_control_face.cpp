// The audio control as other modules reach it through IKQHwAudioControl: the
// driver's records, the hardware mode, the input, the sample rate and the
// protocols, each answered by the control itself.
#include "hw_control.h"

#include "channel_format.h"
#include "protocol_list.h"

namespace sonvar {

// The face is a member of the control and not an object of its own, so interface queries go to the
// control, and a caller can get from here to the control's other interfaces.
STDMETHODIMP CHwAudioControlFace::QueryInterface(REFIID riid, void** out)
{
    return m_control.QueryInterface(riid, out);
}

// There is no count here: a reference taken on the face keeps the whole control alive.
STDMETHODIMP_(ULONG) CHwAudioControlFace::AddRef()
{
    return m_control.AddRef();
}

// The last release can destroy the control and this face with it, so nothing here may touch a
// member after the call returns.
STDMETHODIMP_(ULONG) CHwAudioControlFace::Release()
{
    return m_control.Release();
}

STDMETHODIMP CHwAudioControlFace::GetHwInfo(tagKQHwAudioInfo* info)
{
    if (!info)
        return E_POINTER;
    *info = m_control.DriverInfo();
    // Set after the copy, because assigning the whole record would overwrite a category written
    // earlier.
    info->category = KQ_AUDIO_HAL_CATEGORY;
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::SetMode(int mode)
{
    return m_control.SetHardwareMode(mode);
}

STDMETHODIMP CHwAudioControlFace::GetMode(int* mode)
{
    if (!mode)
        return E_POINTER;
    *mode = m_control.HardwareMode();
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::SetInputFormat(BOOL enable, const void* format)
{
    // The interface passes the format untyped; the cast checks nothing, so callers must pass a
    // tagAudioChannelFormat.
    return m_control.SetInputFormat(enable, static_cast<const tagAudioChannelFormat*>(format));
}

STDMETHODIMP CHwAudioControlFace::GetInputFormat(BOOL* on, void* format)
{
    return m_control.GetInputFormat(on, static_cast<tagAudioChannelFormat*>(format));
}

STDMETHODIMP CHwAudioControlFace::SetInputConfigSink(DWORD key, IUnknown* sink)
{
    return m_control.SetInputConfigSink(key, sink);
}

STDMETHODIMP CHwAudioControlFace::GetHwFormat(tagKQHwAudioFormat* format)
{
    // The record is returned by value, so the caller gets a snapshot that later driver changes
    // don't update.
    if (!format)
        return E_POINTER;
    *format = m_control.DriverFormat();
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::SetSampleRate(DWORD rate)
{
    m_control.SetProjectSampleRate(rate);
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::GetSampleRate(DWORD* rate)
{
    if (!rate)
        return E_POINTER;
    *rate = m_control.SampleRate();
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::IsProtocolAvailable(int kind, int index)
{
    // "Not available" comes back as S_FALSE, which SUCCEEDED accepts; callers must compare with
    // S_OK.
    return m_control.IsProtocolAvailable(kind, index);
}

STDMETHODIMP CHwAudioControlFace::SetProtocol(int kind, int index)
{
    return m_control.SelectProtocol(kind, index);
}

STDMETHODIMP CHwAudioControlFace::GetProtocol(int* kind, int* index)
{
    // Either pointer may be null, but not both.
    if (!kind && !index)
        return E_POINTER;
    // Locals take both halves, so the control is always handed two valid pointers. With the pair
    // (3, 2) and a null index, the caller receives 3 and the 2 is dropped.
    int currentKind = 0, currentIndex = 0;
    m_control.CurrentProtocol(&currentKind, &currentIndex);
    if (kind)
        *kind = currentKind;
    if (index)
        *index = currentIndex;
    return S_OK;
}

STDMETHODIMP CHwAudioControlFace::GetInputLevels(DWORD first, DWORD count, float* levels)
{
    return m_control.GetInputLevels(first, count, levels);
}

STDMETHODIMP CHwAudioControlFace::GetInputGains(DWORD first, DWORD count, float* gains)
{
    return m_control.GetInputGains(first, count, gains);
}

STDMETHODIMP CHwAudioControlFace::SetInputGain(DWORD key, DWORD channel, float gain)
{
    return m_control.SetInputGain(key, channel, gain);
}

STDMETHODIMP CHwAudioControlFace::EnumAudioProtocols(IQBHwEnumAudioProtocols** out)
{
    // The namespace qualifier is needed: the bare name would find this method first, and it would
    // call itself without end.
    return sonvar::EnumAudioProtocols(out);
}

STDMETHODIMP CHwAudioControlFace::SuspendFileAccess(BOOL suspend)
{
    // Calls must be paired: after two with TRUE, one with FALSE still leaves the files closed.
    return m_control.SuspendFileAccess(suspend);
}

} // namespace sonvar
