// Storage for the span of graph objects that have a place in time, with the
// interface rules around it: the derived class supplies the reference count.
// Nothing here validates, notifies or locks.
#pragma once

#include <corbel/critical_section.h>
#include <corbel/time_window.h>

class CKQCOMObject;

// IKQTimeSpan alone; a derived class may store or compute the values itself
// through the four hooks.
class CKQTimeSpanInterface : public IKQTimeSpan {
public:
    // IKQTimeSpan only (not IUnknown).
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;

private:
    STDMETHODIMP GetStart(double* start) override;
    STDMETHODIMP SetStart(double start) override;
    STDMETHODIMP GetDuration(double* duration) override;
    STDMETHODIMP SetDuration(double duration) override;

protected:
    virtual ~CKQTimeSpanInterface() = default;
    virtual double OnGetStart() const { return m_dStart; }
    virtual void OnSetStart(double start) { m_dStart = start; }
    virtual double OnGetDuration() const { return m_dDuration; }
    virtual void OnSetDuration(double duration) { m_dDuration = duration; }

    CKQTimeSpanInterface() = default;
    CKQTimeSpanInterface(const CKQTimeSpanInterface& other) : m_dStart(other.m_dStart), m_dDuration(other.m_dDuration)
    {
    }

private:
    CKQTimeSpanInterface& operator=(const CKQTimeSpanInterface&) = delete;

    double m_dStart = 0.0;
    double m_dDuration = 0.0;
};

// Start, duration and trim mode with the span and window faces and a lock
// face that locks nothing until a derived class overrides it.
class CKQBaseTimeBasedObject : public IKQTimeSpan, public IKQTimeWindow, public IKQCriticalSection {
public:
    // IKQTimeSpan, IKQTimeWindow, IKQCriticalSection; exactly E_NOINTERFACE
    // for anything else, IUnknown included.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override = 0;
    STDMETHODIMP_(ULONG) Release() override = 0;

    STDMETHODIMP GetStart(double* start) override;
    STDMETHODIMP SetStart(double start) override;
    STDMETHODIMP GetDuration(double* duration) override;
    STDMETHODIMP SetDuration(double duration) override;

    // The start moves by delta, never past the end, which stays put.
    STDMETHODIMP TrimStart(double delta) override;
    // The end moves by delta, never before the start.
    STDMETHODIMP TrimEnd(double delta) override;
    STDMETHODIMP GetTrimMode(tagKQTRIMMODE* mode) override;
    // Stored as given.
    STDMETHODIMP SetTrimMode(tagKQTRIMMODE mode) override;
    STDMETHODIMP Roll(double delta) override;
    STDMETHODIMP CutAtTime(double time, BOOL flag) override;

    STDMETHODIMP LockSection() override;
    STDMETHODIMP UnlockSection() override;

protected:
    CKQBaseTimeBasedObject() = default;
    CKQBaseTimeBasedObject(const CKQBaseTimeBasedObject& other) = default;
    CKQBaseTimeBasedObject& operator=(const CKQBaseTimeBasedObject&) = delete;
    virtual ~CKQBaseTimeBasedObject() = default;

    double m_dStart = 0.0;
    double m_dDuration = 0.0;
    tagKQTRIMMODE m_eTrimMode = KQTRIMMODE_TRIM;
};

// A time-based object living inside a COM object (usually as a member): it
// lends the outer object its faces and forwards identity and counting to it.
// It is only ever built with its own outer object.
class CKQNestedTimeBasedObject : public CKQBaseTimeBasedObject {
public:
    CKQNestedTimeBasedObject(const CKQNestedTimeBasedObject&) = delete;
    CKQNestedTimeBasedObject& operator=(const CKQNestedTimeBasedObject&) = delete;
    ~CKQNestedTimeBasedObject() override = default;

    // Its own faces first, then the outer object's answer.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

protected:
    explicit CKQNestedTimeBasedObject(CKQCOMObject& outer) : m_pOuter(&outer) {}
    // The time values of `other`, under `outer`.
    CKQNestedTimeBasedObject(CKQCOMObject& outer, const CKQNestedTimeBasedObject& other)
        : CKQBaseTimeBasedObject(other), m_pOuter(&outer)
    {
    }

private:
    CKQCOMObject* m_pOuter; // not counted: the outer object owns this one
};
