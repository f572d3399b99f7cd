// Stand-in outside servers for corbel's tests: an SPDL compiler that records
// the request it is handed and answers what the test asks it to, script
// engines that count their creations, and an expression undo service that
// records its calls.
#include "test_servers.h"

#include <platform/active_script.h>

#include <atomic>
#include <cstring>
#include <string>

namespace {

// Shared by every Compiler, so it outlives the object that filled it. A test sets the answer field
// in advance; Compile fills in the others.
RecordedSpdlRequest g_record;

class Compiler final : public IKQSPDLCompiler {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQSPDLCompiler)
            return E_NOINTERFACE;
        *out = static_cast<IKQSPDLCompiler*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    // Copies the text and path, so the record does not depend on the request once the call
    // returns. Both must be zero-terminated strings and not null. Just the last request is kept,
    // while the call count adds up.
    STDMETHODIMP Compile(KQSPDLCOMPILEREQUEST* request) override
    {
        ++g_record.calls;
        g_record.pset = request->pset;
        g_record.text = request->text;
        const std::size_t length = std::strlen(request->text);
        // True if the size counts the text up to its first zero and a second zero follows. For
        // "ps" with size 2, strlen has found the zero at [2] and [3] is looked at. If the sizes
        // differ, as with a zero inside the text, the check stops there and the byte beyond is not
        // read.
        g_record.twoZeros = length == request->size && request->text[length + 1] == 0;
        g_record.path = request->path;
        g_record.size = request->size;
        // Zero just when all three fields are zero; a single set bit in one of them shows up here.
        g_record.reservedOr = request->reserved[0] | request->reserved[1] | request->reserved[2];
        return g_record.answer;
    }

private:
    std::atomic<ULONG> m_refs{1};
};

// A class object that makes objects of one class.
template <class Object> class Factory final : public IClassFactory {
public:
    // Hands out the static factory without counting, in step with the fixed AddRef and Release
    // answers.
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The class must be default constructible and start with one reference. That one is
        // released after the query, which leaves the caller's, or deletes the object if the
        // interface was refused.
        auto* object = new Object;
        const HRESULT hr = object->QueryInterface(iid, out);
        object->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }
};

Factory<Compiler> g_factory;

// Created goes up in the constructor and closed in Close, not in the destructor, so an engine
// released without a Close shows as a difference between the two.
ScriptEngineCounts g_engines;

class Engine final : public IActiveScript, public IActiveScriptParse32 {
public:
    explicit Engine(bool parses) : m_parses(parses) { ++g_engines.created; }
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        // Both bases lead to an IUnknown; the IActiveScript one is used each time to keep one
        // identity. The parse interface is there just for engines made with parses set, and its
        // refusal is how a caller learns that an engine cannot parse.
        if (iid == IID_IUnknown || iid == IID_IActiveScript)
            *out = static_cast<IActiveScript*>(this);
        else if (iid == IID_IActiveScriptParse32 && m_parses)
            *out = static_cast<IActiveScriptParse32*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP SetScriptSite(IUnknown*) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptSite(REFIID, void**) override { return E_NOTIMPL; }
    STDMETHODIMP SetScriptState(DWORD) override { return E_NOTIMPL; }
    STDMETHODIMP GetScriptState(DWORD*) override { return E_NOTIMPL; }
    STDMETHODIMP Close() override
    {
        ++g_engines.closed;
        return S_OK;
    }
    STDMETHODIMP InitNew() override { return S_OK; }

private:
    bool m_parses;
    std::atomic<ULONG> m_refs{1};
};

// Does the work of the Factory template for a class whose constructor needs an argument, handing
// its own flag to every engine it makes.
class EngineFactory final : public IClassFactory {
public:
    explicit EngineFactory(bool parses) : m_parses(parses) {}
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IClassFactory)
            return E_NOINTERFACE;
        *out = static_cast<IClassFactory*>(this);
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* engine = new Engine(m_parses);
        // If the caller asks a non-parsing engine for the parse interface, the query fails and the
        // Release below deletes the engine. It has been counted as created by then, but not as
        // closed.
        const HRESULT hr = engine->QueryInterface(iid, out);
        engine->Release();
        return hr;
    }
    STDMETHODIMP LockServer(BOOL) override { return S_OK; }

private:
    bool m_parses;
};

// Two factories cover the three engine classes: DllGetClassObject sends A and B to this one and C
// to the other.
EngineFactory g_parsingEngines{true};
EngineFactory g_plainEngines{false};

// One record for all undo objects, so calls made through different instances land in a single
// sequence.
ExpressionUndoRecord g_undo;

std::string Narrow(const wchar_t* text)
{
    std::string out;
    // A null text gives an empty string, which suits a null BSTR. Each character is cut to a char,
    // so names have to be plain ASCII to come out unchanged.
    for (; text && *text; ++text)
        out += static_cast<char>(*text);
    return out;
}

class ExpressionUndo final : public IKQExpressionUndo {
public:
    STDMETHODIMP QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (iid != IID_IUnknown && iid != IID_IKQExpressionUndo)
            return E_NOINTERFACE;
        *out = static_cast<IKQExpressionUndo*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    STDMETHODIMP OpenComplexEvent() override { return Record("open"); }
    STDMETHODIMP CloseComplexEvent() override { return Record("close complex"); }
    STDMETHODIMP SetEventAltName(tagKqUndoEvent*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventName(tagKqUndoEvent*, const wchar_t*) override { return E_NOTIMPL; }
    STDMETHODIMP SetEventFlags(tagKqUndoEvent* event, DWORD flags) override
    {
        // Any event made here passes, as they all share one token; a null or foreign event is
        // refused and not recorded.
        return event == Event() ? Record("flags " + std::to_string(flags)) : E_INVALIDARG;
    }
    STDMETHODIMP CloseInputEvent(tagKqUndoEvent* event, ULONG count, BSTR** names) override
    {
        // Checked before recording, so a refused close leaves no entry in the calls.
        if (event != Event() || !names)
            return E_INVALIDARG;
        Record("close input");
        *names = static_cast<BSTR*>(CoTaskMemAlloc(count * sizeof(BSTR)));
        // The caller receives the array and the strings in it, and frees them with CoTaskMemFree
        // and SysFreeString. Names are taken from the front of newInputs and run out into empty
        // strings: a count of 3 with "a" and "b" set gives "a", "b" and "". They are filled in
        // even when closeAnswer is a failure.
        for (ULONG i = 0; i < count; ++i)
            (*names)[i] = SysAllocString(i < g_undo.newInputs.size() ? g_undo.newInputs[i].c_str() : L"");
        return g_undo.closeAnswer;
    }
    STDMETHODIMP CloseEvent(tagKqUndoEvent* event) override
    {
        if (event != Event())
            return E_INVALIDARG;
        Record("close event");
        return g_undo.closeAnswer;
    }
    STDMETHODIMP CancelEvent(tagKqUndoEvent*) override { return E_NOTIMPL; }
    STDMETHODIMP FlushEvents() override { return E_NOTIMPL; }
    STDMETHODIMP CreateTextEvent(ULONG, IUnknown**, const wchar_t*, tagKqUndoEvent**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateInputEvent(ULONG kind, ULONG count, IUnknown** expressions, const wchar_t* name,
                                  tagKqUndoEvent** event) override
    {
        if (!expressions || !event)
            return E_POINTER;
        // The name is optional: kind 1, count 2 and name "Gain" give "input 1 2 Gain", and a null
        // name gives "input 1 2".
        Record("input " + std::to_string(kind) + " " + std::to_string(count) + (name ? " " + Narrow(name) : ""));
        *event = Event();
        return S_OK;
    }
    STDMETHODIMP CreateConnectionEvent(ULONG kind, ULONG count, IUnknown** expressions, IUnknown* node, BSTR* names,
                                       tagKqUndoEvent** event) override
    {
        if (!expressions || !names || !event)
            return E_POINTER;
        // For kind 1, two expressions, a node and the names "a" and "b", the entry reads "connect
        // 1 2 node a b". Without a node that word is left out.
        std::string call = "connect " + std::to_string(kind) + " " + std::to_string(count) + (node ? " node" : "");
        // Replaces the list of the previous connection event. The pointers are kept without a
        // reference, so they are for comparison.
        g_undo.expressions.assign(expressions, expressions + count);
        for (ULONG i = 0; i < count; ++i)
            call += " " + Narrow(names[i]);
        Record(call);
        *event = Event();
        return S_OK;
    }

private:
    // The address of the record stands in as the event handle. It is compared and passed around
    // but not read through, as there is no real event behind it.
    static tagKqUndoEvent* Event() { return reinterpret_cast<tagKqUndoEvent*>(&g_undo); }
    // Answers S_OK so that a method can record its call and return in one statement.
    static HRESULT Record(std::string call)
    {
        g_undo.calls.push_back(std::move(call));
        return S_OK;
    }
    std::atomic<ULONG> m_refs{1};
};

Factory<ExpressionUndo> g_undoFactory;

} // namespace

// The result pointer is checked and cleared by the factory that takes the request, not here.
STDAPI DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (clsid == CLSID_KQSPDLCompiler)
        return g_factory.QueryInterface(iid, out);
    if (clsid == CLSID_TestEngineA || clsid == CLSID_TestEngineB)
        return g_parsingEngines.QueryInterface(iid, out);
    if (clsid == CLSID_TestEngineC)
        return g_plainEngines.QueryInterface(iid, out);
    if (clsid == CLSID_KQExpressionUndo)
        return g_undoFactory.QueryInterface(iid, out);
    return CLASS_E_CLASSNOTAVAILABLE;
}

// Exported under its plain name, so a test can look it up in the loaded module. The pointer leads
// to the live counts, not a copy: a test may reset them through it, and must not use it once the
// module is unloaded.
extern "C" __attribute__((visibility("default"))) ScriptEngineCounts* ScriptEngineCreations()
{
    return &g_engines;
}

extern "C" __attribute__((visibility("default"))) RecordedSpdlRequest* SpdlCompilerRecord()
{
    return &g_record;
}

extern "C" __attribute__((visibility("default"))) ExpressionUndoRecord* ExpressionUndoCalls()
{
    return &g_undo;
}
