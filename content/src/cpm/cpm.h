// The current-properties manager: the process-wide store of named settings,
// with defaults from the registered user preferences, a change notification
// per real change and a chunked stream of its persistable values.
#pragma once

#include "cpm/property_table.h"

#include <corbel/cpm.h>
#include <corbel/generic_objects.h>
#include <dovrik/notifier.h>
#include <platform/registry.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

class KQStreamHelper;

namespace dovrik {

class CPM final : public IKqCurrentProperties, public IPersistStream, public IKQGeneric {
public:
    CPM();
    virtual ~CPM();
    CPM(const CPM&) = delete;
    CPM& operator=(const CPM&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP SetValue(const wchar_t* name, const VARIANT* value) override;
    STDMETHODIMP GetAmbientValue(const wchar_t* name, VARIANT* value) override;
    STDMETHODIMP EnumPropertyNames(IKqEnumPropertyNames** out) override;
    STDMETHODIMP QueryProperty(const wchar_t* name) override;
    STDMETHODIMP SetRuntimeValue(const wchar_t* name, const VARIANT* value) override;

    STDMETHODIMP GetClassID(CLSID* classId) override;
    STDMETHODIMP IsDirty() override;
    STDMETHODIMP Load(IStream* stream) override;
    STDMETHODIMP Save(IStream* stream, BOOL clearDirty) override;
    STDMETHODIMP GetSizeMax(ULARGE_INTEGER* size) override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    // For the name enumerator: the name at a walk position, advancing it.
    bool NextName(std::size_t& chain, std::size_t& index, std::wstring& name);

    // One change to announce: kind 1 a removal (no value), 2 a new value.
    struct CInternalNotification {
        CInternalNotification(int k, std::wstring n) : kind(k), name(std::move(n)) { VariantInit(&value); }
        ~CInternalNotification() { VariantClear(&value); }
        CInternalNotification(CInternalNotification&& other) noexcept
            : kind(other.kind), name(std::move(other.name)), value(other.value)
        {
            VariantInit(&other.value);
        }
        CInternalNotification(const CInternalNotification&) = delete;
        CInternalNotification& operator=(const CInternalNotification&) = delete;
        CInternalNotification& operator=(CInternalNotification&&) = delete;

        int kind;
        std::wstring name;
        VARIANT value;
    };
    struct CNotificationList {
        std::vector<CInternalNotification> items;
        IKQNotifier* target = nullptr; // referenced while the list lives
        ~CNotificationList()
        {
            if (target)
                target->Release();
        }
    };

private:
    HRESULT SetValueInternal(const wchar_t* name, const VARIANT* value, bool persistable, CNotificationList& list);
    HRESULT Set(const wchar_t* name, const VARIANT* value, bool persistable);
    static void Send(CNotificationList& list);
    void LoadRegisteredDefaults();
    void LoadDefault(HKEY parent, const wchar_t* name);
    HRESULT WriteValueChunk(KQStreamHelper& helper, bool objects);

    BOOL m_moduleLocked;
    CPropertyTable m_table;
    std::recursive_mutex m_lock;
    IKQNotifier* m_notifier = nullptr;
    std::atomic<LONG> m_refs{1};
};

} // namespace dovrik
