// What every audio HAL driver that is also its own output node shares: one
// reference count and one QueryInterface over the driver and output faces,
// and the driver's info record under its name. Settings is the node-settings
// base the driver's output keeps (CSonvarHwNodeSettings or one derived from it).
#pragma once

#include <sonvar/hw_driver.h>
#include <sonvar/hw_node_settings.h>

#include <algorithm>
#include <atomic>
#include <string_view>
#include <utility>

template <class Settings> class CSonvarHwOutputDriver : public ISonvarHwDriver, public Settings {
public:
    CSonvarHwOutputDriver(const CSonvarHwOutputDriver&) = delete;
    CSonvarHwOutputDriver& operator=(const CSonvarHwOutputDriver&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (riid == IID_IUnknown || riid == IID_ISonvarHwDriver)
            *out = static_cast<ISonvarHwDriver*>(this);
        else if (riid == IID_ISonvarHwOutput)
            *out = static_cast<ISonvarHwOutput*>(this);
        else
            return QueryOtherFace(riid, out);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override
    {
        const LONG left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    STDMETHODIMP GetDriverInfo(tagSonvarHwDriverInfo* info) override
    {
        if (!info)
            return E_POINTER;
        *info = {};
        info->size = sizeof(tagSonvarHwDriverInfo);
        info->category = KQ_AUDIO_HAL_CATEGORY;
        info->value3 = 1;
        std::copy(m_name.begin(), m_name.end(), info->name);
        return S_OK;
    }

protected:
    // `name` is the driver's name as its info record gives it (it fits the record's field).
    template <class... SettingsArgs>
    explicit CSonvarHwOutputDriver(std::u16string_view name, SettingsArgs&&... settings)
        : Settings(std::forward<SettingsArgs>(settings)...), m_name(name)
    {
    }
    virtual ~CSonvarHwOutputDriver() = default;

    // A face beyond the driver and its output; `*out` is null on entry.
    virtual HRESULT QueryOtherFace(REFIID, void**) { return E_NOINTERFACE; }

private:
    std::atomic<LONG> m_refs{1};
    std::u16string_view m_name;
};
