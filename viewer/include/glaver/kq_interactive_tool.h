// The interactive tool base that edits an operator's properties: on top of
// the viewer tool's routing and links it checks the event records' sizes,
// listens to the operator's properties, and writes values either directly
// or, in automatic key mode, as keys of the property's animation curve.
#pragma once

#include <glaver/interactive_tool.h>

#include <corbel/command_maps.h>
#include <corbel/property_container.h>

struct IKQSyncHelper;
struct IKQPropertiesUndo;
struct IKQAnimationUndo;

// What a tool's time link calls when the operator's time moves (seconds).
struct IKQTimeNotifySink : IUnknown {
    STDMETHOD(OnTimeChange)(double time) PURE;

protected:
    ~IKQTimeNotifySink() = default;
};

class CKQInteractiveTool : public CVWInteractiveTool,
                           public IKQPropertyNotifySink,
                           public IKQTimeNotifySink,
                           public CKQBaseCmdMapClient2 {
public:
    // The time link and the two undo recorders are made here; a class that
    // cannot be made leaves its member empty.
    CKQInteractiveTool();

    STDMETHODIMP QueryInterface(REFIID riid, void** out) override;
    STDMETHODIMP_(ULONG) AddRef() override { return CVWInteractiveTool::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return CVWInteractiveTool::Release(); }

    // The tool's commands: a derived tool gives its own table (ended by a row
    // without handler) and builds its collection in its constructor.
    static const KQCMDENTRY2 m_CmdEntries[];
    const KQCMDENTRY2* GetCmdEntries() override { return m_CmdEntries; }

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
    // IKQTimeNotifySink: the operator's time moved.
    STDMETHODIMP OnTimeChange(double time) override;

    // A time of -1 is the current time. Numbers are keyed on the property's
    // curve in automatic key mode; other values are always set directly.
    virtual HRESULT SetAnimatedProperty(REFGUID id, const VARIANT* value, const KQPARAMS* params, double time,
                                        BOOL undoable);
    virtual HRESULT GetAnimatedProperty(REFGUID id, VARIANT* value, const KQPARAMS* params, double time);
    virtual double ConvertToLocalTime(double time);
    // The user's "Set Automatic Key Mode".
    virtual bool IsAutoKey() const;
    double GetTickCount() const { return m_time; }

    // The objects made at construction, for a host (or a test) that supplies
    // its own: the tool takes a reference on each and lets the old one go.
    void UseTimeLink(IKQSyncHelper* link);
    void UseUndo(IKQPropertiesUndo* properties, IKQAnimationUndo* animation);

protected:
    void OnFinalRelease() override;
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
    IKQSyncHelper* m_timeLink = nullptr;
    IKQPropertiesUndo* m_propertyUndo = nullptr;
    IKQAnimationUndo* m_animationUndo = nullptr;
    double m_time = 0.0;
};
