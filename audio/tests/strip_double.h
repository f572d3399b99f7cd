// A control-surface strip double: each call it gets, as slot, caller and
// value; it counts its references and ends with the last one.
#pragma once

#include <sonvar/audio_track.h>

#include <tovaline_testing/com_doubles.h>

#include <string>
#include <vector>

namespace sonvar_test {

// The recording setters go through Log, which appends one Call to calls, so a test can read both
// what arrived and in which order. The slot is the method's position in the interface, with
// IUnknown's three methods counted first: GetMute is 3, SetMute 10, EnablePan 21. A method moved
// or added in the interface shifts these numbers. The getters give fixed answers and leave no
// entry, so a value set here cannot be read back through the interface.
class StripDouble final : public tovaline_test::OwnedDouble<IKQHwStripControl> {
public:
    struct Call {
        int slot;
        LONG caller;
        float value;
    };
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQHwStripControl)
            return E_NOINTERFACE;
        *out = static_cast<IKQHwStripControl*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetMute(LONG) override { return 0; }
    STDMETHODIMP GetRecordArm(LONG) override { return 0; }
    STDMETHODIMP GetSolo(LONG) override { return 0; }
    STDMETHODIMP GetName(int, wchar_t*, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetSourceChannelCount(LONG) override { return 0; }
    STDMETHODIMP_(float) GetGain(LONG) override { return 0; }
    STDMETHODIMP GetSurroundPan(LONG, float*, float*, float*, float*) override { return E_NOTIMPL; }
    STDMETHODIMP SetMute(BOOL mute, LONG caller) override { return Log(10, caller, static_cast<float>(mute)); }
    STDMETHODIMP SetRecordArm(BOOL arm, LONG caller) override { return Log(11, caller, static_cast<float>(arm)); }
    STDMETHODIMP SetSolo(BOOL solo, LONG caller) override { return Log(12, caller, static_cast<float>(solo)); }
    // The text has no place in a Call, so it is kept in name, where the next call overwrites it. A
    // null pointer is stored as "(null)", which keeps it apart from an empty text and avoids
    // building a string from null.
    STDMETHODIMP SetName(const wchar_t* text, LONG caller) override
    {
        name = text ? text : L"(null)";
        return Log(13, caller, 0);
    }
    STDMETHODIMP SetSourceChannelCount(ULONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP SetGain(float db, LONG caller) override { return Log(15, caller, db); }
    // The x position stands for the whole call; the other pan values are dropped.
    STDMETHODIMP SetSurroundPan(float x, float, float, float, LONG caller) override { return Log(16, caller, x); }
    // Logs the first level without looking at the count, so the caller must pass at least one
    // value.
    STDMETHODIMP SetLevels(const float* levels, ULONG, LONG caller) override { return Log(17, caller, levels[0]); }
    STDMETHODIMP SetUserData(LONG, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP GetUserData(LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTouched(BOOL, LONG) override { return E_NOTIMPL; }
    STDMETHODIMP EnablePan(BOOL enable, LONG caller) override { return Log(21, caller, static_cast<float>(enable)); }
    STDMETHODIMP IsPanEnabled(LONG) override { return 0; }
    STDMETHODIMP RegisterStrip(IUnknown*, LONG*) override { return E_NOTIMPL; }
    STDMETHODIMP UnregisterStrip(LONG) override { return E_NOTIMPL; }

    // Gives the slots in order of arrival, repeats included: SetMute, SetGain, SetMute comes out
    // as 10, 15, 10.
    std::vector<int> Slots() const
    {
        std::vector<int> slots;
        for (const Call& call : calls)
            slots.push_back(call.slot);
        return slots;
    }
    std::vector<Call> calls;
    std::wstring name;

private:
    HRESULT Log(int slot, LONG caller, float value)
    {
        calls.push_back({slot, caller, value});
        return S_OK;
    }
};

} // namespace sonvar_test
