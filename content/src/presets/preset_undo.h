// The undo client of loading a preset into objects: the event keeps the
// objects of both sides and the states they had, saved as temporary preset
// files that live as long as the last event (or copy) that refers to them.
#pragma once

#include "undo/base_undo.h"

#include <corbel/base_child.h>
#include <corbel/presets.h>
#include <pendra/image_oper.h>

#include <platform/com.h>
#include <platform/file.h>
#include <platform/persist_stream.h>

#include <memory>
#include <string>
#include <vector>

// The parent face, by the operation that exchanges one child for another.
inline constexpr const GUID& IID_IKQChildExchange = IID_IKQParent;
// Told before a state holder's state is exchanged: the holder's tool manager,
// whose third operation (dropping its tools) is all the exchange calls.
inline constexpr const GUID& IID_IKQStateExchangeSink = IID_IKQManageInteractiveTool;

struct IKQChildExchange : IUnknown {
    STDMETHOD(ReplaceChild)(IUnknown* current, IUnknown* replacement) PURE;

protected:
    ~IKQChildExchange() = default;
};

struct IKQStateExchangeSink : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(StateExchanging)() PURE;

protected:
    ~IKQStateExchangeSink() = default;
};

namespace dovrik {

// A preset file name reserved in the process's private folder; the file and
// its reservation are deleted with the last holder.
class TemporaryPresetFile {
public:
    // A new name, reserved exclusively; the failure when none can be made.
    static HRESULT Reserve(std::shared_ptr<TemporaryPresetFile>& out);
    ~TemporaryPresetFile();
    TemporaryPresetFile(const TemporaryPresetFile&) = delete;
    TemporaryPresetFile& operator=(const TemporaryPresetFile&) = delete;

    // In the system's path form: the folder and the file name without ".Preset".
    const std::wstring& Folder() const { return m_folder; }
    const std::wstring& File() const { return m_file; }
    std::wstring PresetPath() const { return platform::JoinPath(m_folder, m_file + L".Preset"); }

private:
    TemporaryPresetFile() = default;

    std::wstring m_folder;
    std::wstring m_file;
    std::string m_nativeReservation;
};

class CKQPresetUndo final : public CKQBaseUndo, public IKQPresetUndo {
public:
    class CPresetUndoEvent;

    CKQPresetUndo();
    ~CKQPresetUndo() override;

    DOVRIK_UNDO_CLIENT_UNKNOWN()

    STDMETHODIMP OpenComplexEvent() override { return CKQBaseUndo::OpenComplexEvent(); }
    STDMETHODIMP CloseComplexEvent() override { return CKQBaseUndo::CloseComplexEvent(); }
    STDMETHODIMP BeginLoad(IUnknown** objects, const wchar_t* name, ULONG count, GUID family,
                           tagKqUndoEvent** event) override;
    STDMETHODIMP SetEventAltName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventAltName(event, name);
    }
    STDMETHODIMP SetEventName(tagKqUndoEvent* event, const wchar_t* name) override
    {
        return CKQBaseUndo::SetEventName(event, name);
    }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, ULONG flags) override
    {
        return CKQBaseUndo::SetEventFlags(event, flags);
    }
    STDMETHODIMP EndLoad(tagKqUndoEvent* event, IUnknown** objects, const wchar_t* presetName, GUID family,
                         ULONG count) override;
    STDMETHODIMP CancelEvent(tagKqUndoEvent* event) override { return CKQBaseUndo::CancelEvent(event); }
    STDMETHODIMP FlushEvents() override { return CKQBaseUndo::FlushEvents(); }

    virtual HRESULT SetOuterUnknown(IUnknown*) { return CLASS_E_NOAGGREGATION; }

private:
    BOOL m_moduleLocked;
};

class CKQPresetUndo::CPresetUndoEvent final : public CKQBaseUndo::CUndoEvent {
public:
    // How a side's state is reached from its first object.
    enum Kind : LONG { kNone = 0, kInner = 1, kItself = 2, kStateHolder = 3 };
    struct Side {
        std::wstring name;
        std::shared_ptr<TemporaryPresetFile> file;
        std::vector<platform::ComPtr<IUnknown>> objects;
        GUID family = GUID_NULL;
        LONG kind = kNone;
        platform::ComPtr<IPersistStream> state;
    };

    CPresetUndoEvent();
    CPresetUndoEvent(const CPresetUndoEvent& other) = default;

    // The before side; its state saved as a temporary preset unless it is a
    // state holder. The failure of that save is the result.
    HRESULT RecordBefore(IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family);
    HRESULT RecordAfter(IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family);

    void Complete() override {}
    HRESULT Undo() override { return Restore(m_after, m_before, true); }
    HRESULT Redo() override { return Restore(m_before, m_after, false); }
    HRESULT IsNecessary() override { return S_OK; }
    BOOL IsEmpty() override { return FALSE; }
    HRESULT Clone(tagKqUndoEvent** out) override;

    const Side& Before() const { return m_before; }
    const Side& After() const { return m_after; }

private:
    ~CPresetUndoEvent() override = default;

    static HRESULT RecordSide(Side& side, IUnknown** objects, const wchar_t* name, ULONG count, REFGUID family);
    static HRESULT SaveState(Side& side);
    static HRESULT LoadFromFile(Side& current, const Side& target);
    HRESULT Restore(Side& current, Side& target, bool undoing);

    Side m_after;
    Side m_before;
};

} // namespace dovrik
