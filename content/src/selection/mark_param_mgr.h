// The process-wide list of marked parameters: component name paths inside
// the selected objects' component hierarchies, kept as a multi-string (texts
// each ended by a null character, the whole ended by one more). The list is
// kept to what the selection still holds and every new list or attribute
// word is broadcast.
#pragma once

#include <corbel/desktop_accessors.h>
#include <corbel/selection_consumer.h>
#include <corbel/selection_helpers.h>

#include <corbel/generic_objects.h>
#include <corbel/mark_params.h>
#include <corbel/notifier.h>

#include <atomic>
#include <string>
#include <vector>

namespace dovrik {

class CKQMarkParamMgr final : public IKQGeneric, public IKQMarkParamMgr, public IKQSelectionConsumer {
public:
    // The attribute bit that freezes the list.
    static constexpr ULONG kFrozen = 0x1;

    CKQMarkParamMgr();
    virtual ~CKQMarkParamMgr();
    CKQMarkParamMgr(const CKQMarkParamMgr&) = delete;
    CKQMarkParamMgr& operator=(const CKQMarkParamMgr&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    STDMETHODIMP GetMarkedParameters(wchar_t** list) override;
    STDMETHODIMP SetMarkedParameters(const wchar_t* list) override;
    STDMETHODIMP AddMarkedParameters(const wchar_t* list) override;
    STDMETHODIMP RemoveMarkedParameters(const wchar_t* list) override;
    STDMETHODIMP ClearMarkedParameters() override;
    STDMETHODIMP SetMarkedParameterAttributes(ULONG bits, BOOL set) override;
    STDMETHODIMP GetMarkedParameterAttributes(ULONG* bits) override;

    STDMETHODIMP OnSelectionChanged(::IKQSelectionProvider* provider, ULONG count,
                                    IKQSelectionIdentifier** ids) override;
    STDMETHODIMP OnAddedToSelection(::IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override;
    STDMETHODIMP OnRemovedFromSelection(::IKQSelectionProvider*, ULONG, IKQSelectionIdentifier**) override;
    STDMETHODIMP OnCurrentProviderChanged(::IKQSelectionProvider* oldProvider,
                                          ::IKQSelectionProvider* newProvider) override;
    STDMETHODIMP OnProviderDetached(::IKQSelectionProvider*) override;

    HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

    using Texts = std::vector<std::wstring>;
    static Texts Split(const wchar_t* list);
    // A CoTaskMem multi-string, or null for no texts.
    static wchar_t* Join(const Texts& texts);
    // Drops every text that extends another by "." and more.
    static Texts Prune(const Texts& texts);

private:
    bool Frozen() const { return (m_attributes & kFrozen) != 0; }
    HRESULT Store(const Texts& texts);

    BOOL m_moduleLocked;
    std::atomic<LONG> m_refs{1};
    wchar_t* m_list = nullptr;
    IKQNotifier* m_notifier = nullptr;
    ULONG m_attributes = 0;
};

} // namespace dovrik
