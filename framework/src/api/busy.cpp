// The process-wide busy state and the cross-thread sink that announces it.
#include <pendra/busy.h>

#include <corbel/anim_editor.h>
#include <corbel/generic_objects.h>
#include <corbel/notifier.h>
#include <platform/sync.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace {

constexpr int kKinds = 5;

// `lock` guards the counts and the notifier pointer. A bit of `mask` is set exactly while its
// count is above zero; the mask is written under the lock but is atomic, so it can be read without
// it.
struct BusyState {
    std::mutex lock;
    LONG counts[kKinds] = {};
    std::atomic<ULONG> mask{0};
    IKQNotifier* notifier = nullptr; // one reference, kept until terminate
};

BusyState& State()
{
    static BusyState state;
    return state;
}

// The count index of a kind: its trailing zero bits, 5 (no count) for 0 or above.
int IndexOf(ULONG kind)
{
    // Kind 4 gives index 2; 32 would give 5, which callers must treat as having no count.
    return kind == 0 ? kKinds : std::min(std::countr_zero(kind), kKinds);
}

bool IsKind(ULONG kind)
{
    return kind == 1 || kind == 2 || kind == 4 || kind == 8 || kind == 16;
}

// The cached notifier with one more reference; queried on first need. Called under the lock.
IKQNotifier* TakeNotifier(BusyState& state)
{
    // A failed query leaves the pointer null, so the next change tries again.
    if (!state.notifier)
        KQQueryGenericObject(CLSID_KqNotifier, IID_IKQNotifier, reinterpret_cast<void**>(&state.notifier));
    // The extra reference keeps the notifier alive after the lock is released; Announce gives it
    // back.
    if (state.notifier)
        state.notifier->AddRef();
    return state.notifier;
}

// Sends the new mask through the notifier when the cross-thread notifier delivers it.
class CBusyStateXTSink final : public CXTSinkWrapperImplementation {
public:
    CBusyStateXTSink(IKQNotifier* notifier, ULONG mask, const wchar_t* label) : m_notifier(notifier), m_label(label)
    {
        VariantInit(&m_mask);
        m_mask.vt = VT_I4;
        m_mask.lVal = static_cast<LONG>(mask);
    }
    ~CBusyStateXTSink() override { VariantClear(&m_mask); }
    long Notify(unsigned long, void*) override
    {
        // Delivers the mask captured when the change was made, not the one current at delivery.
        m_notifier->Notify(L"Busy State Change", 1, &m_mask, nullptr);
        return 0;
    }

private:
    IKQNotifier* m_notifier; // kept alive by the cached reference
    VARIANT m_mask;
    std::wstring m_label;
};

void Announce(IKQNotifier* notifier, ULONG mask, const wchar_t* label)
{
    // If allocation fails, the announcement is dropped, but the reference is still released below.
    auto* implementation = new (std::nothrow) CBusyStateXTSink(notifier, mask, label);
    if (implementation) {
        CXTSinkPost post(implementation);
        post.Post(0, nullptr, KQ_XTHREAD_POST_QUEUED);
    }
    notifier->Release();
}

} // namespace

void KQBusyInitialize()
{
}

// Clears all activity without announcing it; a KQBusyEnd arriving afterwards finds a count of zero
// and changes nothing.
void KQBusyTerminate()
{
    BusyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    std::memset(state.counts, 0, sizeof state.counts);
    state.mask.exchange(0);
    if (state.notifier)
        state.notifier->Release();
    state.notifier = nullptr;
}

ULONG KQBusyWith()
{
    return State().mask.load();
}

ULONG KQBusyWith(ULONG kind)
{
    BusyState& state = State();
    // A combination answers for its lowest bit only: 6 gives the count of kind 2.
    const int index = IndexOf(kind);
    std::lock_guard<std::mutex> guard(state.lock);
    return index < kKinds ? static_cast<ULONG>(state.counts[index]) : 0;
}

// Counts nested starts: two of kind 1 and one of kind 4 give 3.
ULONG KQBusyNum()
{
    BusyState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    ULONG sum = 0;
    for (LONG count : state.counts)
        sum += static_cast<ULONG>(count);
    return sum;
}

// S_OK means started and must be paired with one KQBusyEnd; S_FALSE means refused and must not be.
// With kind 4 active, a start that names 4 in blockingKinds is refused.
HRESULT KQBusyStartOnCondIfNotStarted(ULONG kind, ULONG blockingKinds, LONG maximumCount)
{
    if (!IsKind(kind))
        return E_FAIL;
    BusyState& state = State();
    IKQNotifier* notifier = nullptr;
    HRESULT hr = S_FALSE;
    ULONG mask = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        LONG& count = state.counts[IndexOf(kind)];
        if (!(state.mask.load() & blockingKinds) && count < maximumCount) {
            hr = S_OK;
            // Only the step from 0 to 1 changes the mask, so nested starts are not announced.
            if (count++ == 0) {
                state.mask.exchange(state.mask.load() | kind);
                notifier = TakeNotifier(state);
            }
        }
        // Read under the lock so the announced mask belongs to this change. Announcing waits until
        // the lock is released, because the mutex is not recursive.
        mask = state.mask.load();
    }
    if (notifier)
        Announce(notifier, mask, L"Busy State Started");
    return hr;
}

HRESULT KQBusyEnd(ULONG kind)
{
    if (!IsKind(kind))
        return E_FAIL;
    BusyState& state = State();
    IKQNotifier* notifier = nullptr;
    ULONG mask = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        LONG& count = state.counts[IndexOf(kind)];
        // An unmatched end is ignored and still answers S_OK. From 2 the count merely drops to 1;
        // from 1 it reaches 0 and the bit is cleared.
        if (count >= 1 && count-- == 1) {
            state.mask.exchange(state.mask.load() & ~kind);
            notifier = TakeNotifier(state);
        }
        mask = state.mask.load();
    }
    if (notifier)
        Announce(notifier, mask, L"Busy State Ended");
    return S_OK;
}
