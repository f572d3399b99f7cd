// A table inspector that only describes qualities, as the quality caches ask it.
#pragma once

#include <vusk/client_table.h>

#include <tovaline_testing/com_doubles.h>

#include <functional>

namespace vusk_test {

// Stands in for the table inspector in tests: quality queries go to a function the test supplies,
// and the listener and lookup calls answer E_NOTIMPL. Interface queries are refused, so a test
// hands over the object itself.
class InspectorDouble final : public tovaline_test::OwnedDouble<IVUSKTableInspector> {
public:
    using Describe = std::function<HRESULT(const GUID& qid, tagVUSKQualityDescriptor* quality)>;
    explicit InspectorDouble(Describe describe) : m_describe(std::move(describe)) {}
    STDMETHODIMP QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP AddChannelListener(tagVUSKChannel*, long, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveChannelListener(tagVUSKChannel*, LPWSTR, IVUSKChannelListener*) override { return E_NOTIMPL; }
    STDMETHODIMP Lookup(tagVUSKChannel*, tagVUSKLookupCriteria*, tagVUSKLookupResult*) override { return E_NOTIMPL; }
    STDMETHODIMP GetQualityDescriptor(KQMediaType, GUID* qid, tagVUSKQualityDescriptor* quality) override
    {
        // The media type is dropped. The id must not be null, and an empty function would throw
        // std::bad_function_call here.
        return m_describe(*qid, quality);
    }

private:
    Describe m_describe;
};

} // namespace vusk_test
