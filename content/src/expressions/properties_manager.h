// The properties manager: stable identifiers for the properties that take
// part in expressions, the map from identifiers to live properties, and the
// reconnection of expression inputs after project and preset loads.
#pragma once

#include <corbel/expression_links.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <platform/sync.h>

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace dovrik {

class CKQPropertiesManager final : public IKQPropertiesManager, public IKQGeneric, public IKqNotifySink {
public:
    CKQPropertiesManager();
    ~CKQPropertiesManager();
    CKQPropertiesManager(const CKQPropertiesManager&) = delete;
    CKQPropertiesManager& operator=(const CKQPropertiesManager&) = delete;

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Init() override;
    STDMETHODIMP Term() override;

    STDMETHODIMP RegisterProperty(IUnknown* object) override;
    STDMETHODIMP UnregisterProperty(IUnknown* object) override;
    STDMETHODIMP AddPendingConnection(IUnknown* node, ULONG inputIndex, REFGUID source) override;

    STDMETHODIMP Notify(const wchar_t* name, ULONG count, const VARIANT* values) override;

    // The report of the last load that lost connections (empty when none).
    std::wstring LastConflictReport() const;

private:
    struct GuidLess {
        bool operator()(const GUID& a, const GUID& b) const;
    };
    struct Pending {
        IKQMediaPort* port; // referenced
        GUID source;
    };
    struct Conflict {
        std::vector<std::wstring> sources;
        std::vector<std::wstring> expressions;
    };
    struct LoadContext {
        std::map<IUnknown*, USHORT> roots;
        USHORT counter = 0;
        std::map<GUID, GUID, GuidLess> remap;
        std::map<GUID, Conflict, GuidLess> conflicts;
    };

    bool LoadInProgress() const { return m_projectState != 0 || m_presetState != 0; }
    GUID Assign(IUnknown* object);
    HRESULT Remove(IUnknown* object);
    bool IsExcluded(IUnknown* object);
    // The identity remembered for a face, or the face itself; no call into it.
    IUnknown* KnownKey(IUnknown* object) const;
    HRESULT RegisterDeferred(IUnknown* object, bool import);
    HRESULT Reconnect(const Pending& pending, bool import);
    // Writes the root's number into a local identifier.
    HRESULT Localise(IUnknown* object, GUID& id, bool create);
    void DropPending();
    // Runs the end of a load; the report is built here and shown by the caller.
    std::wstring EndOfLoad(bool import);

    std::atomic<LONG> m_refs{1};
    mutable CRITICAL_SECTION m_cs;
    std::map<GUID, IUnknown*, GuidLess> m_byId;
    std::map<IUnknown*, GUID> m_byObject;
    // Each face an object was registered through -> its identity.
    std::map<IUnknown*, IUnknown*> m_aliases;
    std::deque<Pending> m_pending;
    std::deque<IUnknown*> m_deferred;
    LONG m_projectState = 0;
    LONG m_presetState = 0;
    std::unique_ptr<LoadContext> m_load;
    std::wstring m_lastReport;
    bool m_registered = false;
};

// Whether the identifier is local: its first 32 bits set, the rest zero.
bool KQIsLocalPropertyID(const GUID& id);

} // namespace dovrik
