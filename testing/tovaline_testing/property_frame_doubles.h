// Doubles the property-frame tests of several modules share: a hosted child
// frame that records what its frame passes on, a families manager over a
// list of classes and families, a cross-thread notifier that delivers only
// when the test pumps it, and an animation over a list of key times.
#pragma once

#include <corbel/anim_object.h>
#include <corbel/object_identity.h>
#include <corbel/property_frame.h>
#include <corbel/xthread_notifier.h>

#include <tovaline_testing/com_doubles.h>
#include <tovaline_testing/families_double.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

namespace tovaline_test {

// The hosted child frame's face `Face` (the property frame or one that
// extends it): it records what the frame passes on. References are counted
// but never free it; a test owns it. A double adds the faces and pages of
// its own by overriding QueryInterface.
template <class Face> class ChildFrameDouble : public Face {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IPropertyFrame && iid != IID_IKqPropertyFrame && iid != FaceIid())
            return E_NOINTERFACE;
        *out = static_cast<Face*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs; }
    STDMETHODIMP_(ULONG) Release() override { return --refs; }
    STDMETHODIMP Activate(HWND parent, UINT x, UINT y, ULONG, BOOL modal) override
    {
        ++activations;
        activatedIn = parent;
        at = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
        activatedModal = modal;
        return activateResult;
    }
    STDMETHODIMP Deactivate() override { return ++deactivations, S_OK; }
    STDMETHODIMP Show(UINT command) override { return shown.push_back(command), S_OK; }
    STDMETHODIMP Move(UINT, UINT) override { return S_OK; }
    STDMETHODIMP IsDirty() override { return S_FALSE; }
    STDMETHODIMP Apply() override { return ++applies, S_OK; }
    STDMETHODIMP SetCaption(const wchar_t*) override { return S_OK; }
    STDMETHODIMP SetObjects(ULONG count, IUnknown** given, ULONG, const GUID*, IKQPropPageNode** roots) override
    {
        ++setObjectsCalls;
        objects.assign(given, given + count);
        hadRoots = roots != nullptr;
        firstRoot = roots ? roots[0] : nullptr;
        return setObjectsResult;
    }
    STDMETHODIMP GetTabSelectionPath(wchar_t*, UINT) override { return S_FALSE; }
    STDMETHODIMP SetApplyButton(HWND) override { return S_OK; }
    STDMETHODIMP SetRevertButton(HWND) override { return S_OK; }
    STDMETHODIMP Revert() override { return ++reverts, S_OK; }
    STDMETHODIMP SetPageMode(KQPROPERTYPAGEMODE) override { return S_OK; }
    STDMETHODIMP GetHWnd(HWND* window) override { return *window = nullptr, S_FALSE; }
    STDMETHODIMP GetSize(SIZE* size) override { return *size = preferred, S_OK; }
    STDMETHODIMP SetSize(SIZE* size) override
    {
        lastSize = *size;
        sizes.push_back(*size);
        return S_OK;
    }
    STDMETHODIMP GetTabCtrlStyle(ULONG*) override { return E_NOTIMPL; }
    STDMETHODIMP SetTabCtrlStyle(ULONG) override { return S_OK; }
    STDMETHODIMP Help() override { return ++helps, helpResult; }

    std::atomic<ULONG> refs{0};
    int activations = 0;
    int deactivations = 0;
    int applies = 0;
    int reverts = 0;
    int helps = 0;
    int setObjectsCalls = 0;
    HWND activatedIn = nullptr;
    POINT at{0, 0};
    BOOL activatedModal = TRUE;
    HRESULT activateResult = S_OK;
    HRESULT setObjectsResult = S_OK;
    HRESULT helpResult = S_OK;
    bool hadRoots = false;
    IKQPropPageNode* firstRoot = nullptr; // borrowed, for comparison only
    SIZE preferred{100, 80};
    SIZE lastSize{0, 0};
    std::vector<UINT> shown;
    std::vector<SIZE> sizes;
    std::vector<IUnknown*> objects; // borrowed

private:
    // The identifier of `Face` itself, answered besides the property frame's.
    static const IID& FaceIid()
    {
        if constexpr (std::is_same_v<Face, IKqFilterPropertyFrame>)
            return IID_IKqFilterPropertyFrame;
        else
            return IID_IKqPropertyFrame;
    }
};

// Which classes belong to which family (each class's first listed family is
// its preferred one), which are presetable, and the host class of a family.
class FrameFamiliesDouble final
    : public GenericObjectDouble<corbel_test::FamiliesManagerNotImpl, IID_IKQFamiliesManager> {
public:
    STDMETHODIMP IsObjectInFamily(REFCLSID object, REFGUID family) override;
    STDMETHODIMP GetPreferredFamily(REFCLSID object, GUID* family) override;
    STDMETHODIMP GetObjectFamilies(REFCLSID object, GUID* families, DWORD* count) override;
    // Registered classes are presetable when listed; others are unknown.
    STDMETHODIMP IsPresetable(REFCLSID object) override;
    STDMETHODIMP GetHostCLSID(REFGUID family, CLSID* host) override;
    // Class and family.
    std::vector<std::pair<GUID, GUID>> members;
    std::vector<GUID> presetable;
    // Family and the class of its hosts.
    std::vector<std::pair<GUID, GUID>> hosts;
};

// Delivers posts only when pumped; a post for a sink and code still waiting
// replaces it. Replaced and cancelled data go back to their sink.
class PumpedNotifier final : public GenericObjectDouble<IKQXThreadNotifier, IID_IKQXThreadNotifier> {
public:
    STDMETHODIMP Init() override { return S_OK; }
    STDMETHODIMP Term() override { return S_OK; }
    STDMETHODIMP PostNotification(IKQXThreadNotifySink* sink, ULONG code, void* data, ULONG flags) override;
    STDMETHODIMP CancelNotification(IKQXThreadNotifySink* sink, ULONG code) override;
    STDMETHODIMP CancelSinkNotifications(IKQXThreadNotifySink* sink) override;
    STDMETHODIMP FlushNotifications() override { return S_OK; }
    // Delivers what waits, in order, on the calling thread; the number delivered.
    int Pump();
    size_t Waiting();
    std::atomic<int> posts{0};
    std::atomic<ULONG> lastFlags{0};
    std::atomic<bool> failPosts{false};

private:
    struct Item {
        IKQXThreadNotifySink* sink;
        ULONG code;
        void* data;
    };
    template <class Match> HRESULT Drop(Match match)
    {
        std::vector<Item> dropped;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            for (auto it = m_queue.begin(); it != m_queue.end();)
                if (match(*it)) {
                    dropped.push_back(*it);
                    it = m_queue.erase(it);
                } else {
                    ++it;
                }
        }
        for (const Item& item : dropped)
            item.sink->ReleaseUserData(item.data);
        return S_OK;
    }
    std::mutex m_mutex;
    std::vector<Item> m_queue;
};

// An animation over a list of key times: the key searches and what it is
// told to set. The identity, the state and the effect class are the
// double's own.
class AnimKeysDouble : public IKQAnimObject {
public:
    bool KeyAt(double t) const;
    STDMETHODIMP GetLastKey(double* t) override;
    STDMETHODIMP GetFirstKey(double* t) override;
    STDMETHODIMP GetPrevKey(double t, double* previous) override;
    STDMETHODIMP GetNextKey(double t, double* next) override;
    STDMETHODIMP RemoveAnimation(double) override { return keys.clear(), S_OK; }
    STDMETHODIMP RemoveKey(double t) override;
    STDMETHODIMP SetCurveType(unsigned type) override { return curves.push_back(type), S_OK; }
    STDMETHODIMP SetKeyEx(double t, tagKQAnim_SetKeyType type) override;
    STDMETHODIMP ReplaceAnimation(double, IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP CopyKeyToClipDataObject(double, CWriteMultiCurveClipData*) override { return E_NOTIMPL; }
    STDMETHODIMP PasteKeyFromClipDataObject(double, CReadMultiCurveClipData*, int) override { return E_NOTIMPL; }
    STDMETHODIMP GetStringIdentifier(wchar_t*, unsigned long) override { return E_NOTIMPL; }
    STDMETHODIMP IsCutCopyEnabled(double, int* enabled) override { return *enabled = 1, S_OK; }

    std::vector<double> keys;
    std::vector<double> searches;
    std::vector<int> setKeys;
    std::vector<unsigned> curves;

protected:
    ~AnimKeysDouble() = default;
};

} // namespace tovaline_test
