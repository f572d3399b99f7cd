// What an undo event keeps of the temporary values its objects held when the
// change was applied: one mark per object, and the event's registration with
// the temporary-value manager, which ends the values when the transport
// changes state. Once they have ended, undo and redo leave the marked objects
// alone.
#pragma once

#include <corbel/undo.h>

#include <vector>

namespace dovrik {

// `Owner` counts the references (AddRef, Release) and is told when the values
// end (TemporaryValuesEnded, given whether every object was marked).
template <class Owner> class CTemporaryMarks final : public IKQTemporaryValue {
public:
    explicit CTemporaryMarks(Owner* owner) : m_owner(owner) {}
    CTemporaryMarks(const CTemporaryMarks&) = delete;
    CTemporaryMarks& operator=(const CTemporaryMarks&) = delete;
    ~CTemporaryMarks()
    {
        if (!m_marks.empty() && !m_ended)
            Unregister();
    }

    // Marks object i of `count`; the first mark registers the event.
    void Mark(std::size_t i, std::size_t count)
    {
        if (m_marks.empty()) {
            m_marks.assign(count, 0);
            platform::ComPtr<IKQTemporaryValueManager> manager;
            if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())))
                manager->RegisterTemporaryValue(this);
        }
        m_marks[i] = 1;
    }
    // Whether undo and redo leave object i alone.
    bool Skipped(std::size_t i) const { return m_ended && !m_marks.empty() && m_marks[i]; }

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IKQTemporaryValue)
            return E_NOINTERFACE;
        *ppv = static_cast<IKQTemporaryValue*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP SetTempValue(double, double, double, IUnknown*) override { return E_NOTIMPL; }
    // The values have ended: the event unregisters and, when every object
    // held one, has nothing left to undo.
    STDMETHODIMP RemoveTempValue(IUnknown*) override
    {
        Unregister();
        m_ended = true;
        bool all = true;
        for (BYTE mark : m_marks)
            all = all && mark;
        m_owner->TemporaryValuesEnded(all && !m_marks.empty());
        return S_OK;
    }
    STDMETHODIMP HasTempValue(BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP Eval(double, int, double*) override { return E_NOTIMPL; }
    STDMETHODIMP CommitTempValue() override { return E_NOTIMPL; }

private:
    void Unregister()
    {
        platform::ComPtr<IKQTemporaryValueManager> manager;
        if (SUCCEEDED(KQGetTemporaryValueManager(manager.put_void())))
            manager->UnregisterTemporaryValue(this);
    }

    Owner* m_owner;
    std::vector<BYTE> m_marks; // made on the first mark
    bool m_ended = false;
};

// Whether a source an object answers holds a temporary value now.
inline bool HoldsTemporaryValue(IKQTemporaryValue* source)
{
    BOOL has = FALSE;
    return source && SUCCEEDED(source->HasTempValue(&has)) && has;
}

} // namespace dovrik
