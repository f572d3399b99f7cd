// The interactive tool base that edits an operator's properties: on top of
// the viewer tool's routing and links it checks the event records' sizes,
// listens to the operator's properties, and writes values either directly
// or, in automatic key mode, as keys of the property's animation curve.
#pragma once

#include <glaver/interactive_tool.h>

#include <corbel/property_container.h>

class CKQInteractiveTool : public CVWInteractiveTool, public IKQPropertyNotifySink {
public:
    CKQInteractiveTool() = default;

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CVWInteractiveTool::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CVWInteractiveTool::Release(); }

    // Event records shorter than their kind's size are refused.
    STDMETHODIMP PenEvent(tagVWPENEVENT* event) override;
    STDMETHODIMP KeyEvent(tagVWKEYEVENT* event) override;
    STDMETHODIMP CursorEvent(tagVWCURSOREVENT* event) override;
    STDMETHODIMP DropEvent(tagVWDROPEVENT* event) override;

    // IKQPropertyNotifySink: the operator's properties.
    STDMETHODIMP BeginChanges(REFGUID id, IUnknown* source) override { return OnBeginChanges(id, source); }
    STDMETHODIMP PropertyChanged(REFGUID id, const KQVARIANT* value, IUnknown* source, const KQPARAMS* params,
                                 WORD classification) override
    {
        return OnPropertyChanged(id, value, source, params, classification);
    }
    STDMETHODIMP PropertyAdded(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP PropertyRemoved(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) override
    {
        return E_NOTIMPL;
    }
    STDMETHODIMP EndChanges(REFGUID id, IUnknown* source) override { return OnEndChanges(id, source); }
    // The operator's time moved.
    HRESULT OnTimeChange(double time);

    // A time of -1 is the current time. Numbers are keyed on the property's
    // curve in automatic key mode; other values are always set directly.
    virtual HRESULT SetAnimatedProperty(REFGUID id, const VARIANT* value, const KQPARAMS* params, double time,
                                        BOOL undoable);
    virtual HRESULT GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time);
    virtual double ConvertToLocalTime(double time);
    // The user's "Set Automatic Key Mode".
    virtual bool IsAutoKey() const;
    double GetTickCount() const { return m_time; }

protected:
    virtual HRESULT OnBeginChanges(REFGUID, IUnknown*) { return S_OK; }
    virtual HRESULT OnPropertyChanged(REFGUID, const KQVARIANT*, IUnknown*, const KQPARAMS*, WORD) { return S_OK; }
    virtual HRESULT OnEndChanges(REFGUID, IUnknown*) { return S_OK; }
    virtual HRESULT OnOnTimeChange(double) { return S_OK; }
    HRESULT OnLinkToOperator(IUnknown* oper) override;
    HRESULT OnUnlinkFromOperator() override;
    HRESULT InvalidateLayer(ULONG flags, const void* area) { return OnInvalidateLayer(flags, area); }
    HRESULT UpdateLayer() { return OnUpdateLayer(); }

private:
    IKQProperties* m_properties = nullptr;
    IKQAnimation* m_animation = nullptr;
    double m_time = 0.0;
};
