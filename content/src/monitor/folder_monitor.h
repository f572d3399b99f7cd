// The folder monitor's COM face: chooses the monitor kind from where the
// path lies, owns it, and passes each of its reports through the filter list
// to every listener.
#pragma once

#include "monitor/monitor_base.h"
#include "owned_face.h"

#include <corbel/com_object.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace dovrik {

class CKQFolderMonitor : public CKQCOMObject {
    KQ_DECLARE_INTERFACE_MAP()

public:
    CKQFolderMonitor();
    ~CKQFolderMonitor() override;
    CKQFolderMonitor(const CKQFolderMonitor&) = delete;
    CKQFolderMonitor& operator=(const CKQFolderMonitor&) = delete;

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }
    void OnFinalRelease() override;

    // The object behind an interface this class handed out.
    static CKQFolderMonitor* FromInterface(IKQFolderMonitor* face);
    // Runs `whileLost` while the local kind's events are being lost, then
    // hands it an overflow; false for other kinds or a monitor not running.
    bool SimulateOverflow(void (*whileLost)(void*), void* context);

private:
    template <class Interface, const IID& kIid> using CFace = COwnedFace<CKQFolderMonitor, Interface, kIid>;

    class XListener final : public CFace<IKQFolderListener, IID_IKQFolderListener> {
    public:
        using COwnedFace::COwnedFace;
        STDMETHODIMP OnFileAdded(BSTR path) override;
        STDMETHODIMP OnFileRemoved(BSTR path) override;
        STDMETHODIMP OnFileChanged(BSTR path) override;
        STDMETHODIMP OnFileRenamed(BSTR oldPath, BSTR newPath) override;
        STDMETHODIMP OnError(BSTR root, BOOL fatal, HRESULT result, BSTR place) override;
    };
    class XMonitor final : public CFace<IKQFolderMonitor, IID_IKQFolderMonitor> {
    public:
        using COwnedFace::COwnedFace;
        CKQFolderMonitor* Owner() const { return m_owner; }
        STDMETHODIMP Open(BSTR path, LONG subtree, LONG flags) override;
        STDMETHODIMP Close() override;
        STDMETHODIMP Start() override;
        STDMETHODIMP Stop() override;
        STDMETHODIMP AddFilter(BSTR spec) override;
        STDMETHODIMP RemoveFilter(BSTR spec) override;
        STDMETHODIMP Advise(IKQFolderListener* listener) override;
        STDMETHODIMP Unadvise(IKQFolderListener* listener) override;
        STDMETHODIMP GetPath(BSTR* path) override;
        STDMETHODIMP GetStatus() override;
        STDMETHODIMP EnableScanning(LONG enable) override;
    };
    friend class XListener;
    friend class XMonitor;

    HRESULT Open(const wchar_t* path, LONG subtree, LONG flags);
    HRESULT Close();
    // Passes a report to every listener; `filtered` reports only when a path passes.
    template <class Call> HRESULT Deliver(const wchar_t* path, const wchar_t* otherPath, Call call);
    bool PassesFilter(const wchar_t* path);
    // The stored filter pattern equal to `spec` without regard to case.
    std::vector<std::wstring>::iterator FindFilterLocked(const std::wstring& spec);
    // True inside a report of this object on the calling thread.
    bool InReport() const;

    BOOL m_moduleLocked;
    std::atomic<bool> m_open{false};
    std::mutex m_lock; // the listener and filter lists
    std::vector<IKQFolderListener*> m_listeners;
    std::vector<std::wstring> m_filters;
    // Open, Close, Start and Stop one at a time; never taken within a report.
    std::recursive_mutex m_operationLock;
    // The monitor pointer, for the calls a report may make; held only briefly.
    std::mutex m_monitorLock;
    std::unique_ptr<CKQMonitorBase> m_monitor;

public:
    XListener m_xListener;
    XMonitor m_xMonitor;
};

} // namespace dovrik
