/*
 * Computes a number over time from a text formula whose words Input1, Input2 and so on name the
 * operator's numbered input ports. Compile turns the text into a tree owned by this operator,
 * CheckInputs binds the tree's names to the present inputs, and ComputeValue evaluates it, clamps
 * the result and falls back to a default. Edits of the output run the other way: FindEditTarget
 * inverts the tree to one input and the key or value is written to that input's source. The lock
 * m_cs guards the tree, the number-to-port map and the vectors kept in step with the ports.
 * Notifications go out after it is released, because listeners may call back.
 */
#include "expressions/text_expression.h"

#include "expressions/expression_parser.h"

#include <corbel/alias_correlator.h>
#include <corbel/anim_object.h>
#include <corbel/auto_lock.h>
#include <corbel/generic_objects.h>
#include <corbel/graph_connections.h>
#include <corbel/message_box.h>
#include <corbel/stream_helper.h>
#include <corbel/variables.h>
#include <platform/simple_object.h>
#include <kestral/time_span.h>
#include <pendra/base_oper.h>
#include <platform/inproc.h>

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <new>

namespace dovrik {

namespace {

using platform::ComPtr;

// Despite the name, the output port is created with this data type too.
constexpr ULONG kInputPortType = 32;
// {8DB4FAD9-0AF7-4454-91CA-EBD630910B47}: the object edits of the output go to
DEFINE_GUID(KQREQUEST_EDITTARGET, 0x8DB4FAD9, 0x0AF7, 0x4454, 0x91, 0xCA, 0xEB, 0xD6, 0x30, 0x91, 0x0B, 0x47);
constexpr ULONG kNotifyFlags = 11;
// The counterpart of inputNumber: 12 gives "Input12". Just the numbers are stored, in m_inputMap,
// and names are rebuilt from them when needed.
std::wstring inputName(LONG number)
{
    return L"Input" + std::to_wstring(number);
}

// The number of a name "Input<n>" (n > 0), or 0.
LONG inputNumber(const wchar_t* name)
{
    // The prefix is matched with case, so "input3" gives 0, and so does a bare "Input" with no
    // digits after it.
    if (!name || std::wcsncmp(name, L"Input", 5) != 0 || !name[5])
        return 0;
    long long n = 0;
    for (const wchar_t* p = name + 5; *p; ++p) {
        // The range is tested before the next digit is added, so n stays far below the 64-bit
        // limit however long the name is. "Input2147483648" passes this test on its last digit and
        // is refused by the check after the loop. Leading zeros are accepted: "Input007" gives 7.
        if (*p < L'0' || *p > L'9' || n > 0x7FFFFFFF)
            return 0;
        n = n * 10 + (*p - L'0');
    }
    return n > 0 && n <= 0x7FFFFFFF ? static_cast<LONG>(n) : 0;
}

// Names compared with the numbers inside them by value.
bool naturalLess(const std::wstring& a, const std::wstring& b)
{
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() && j < b.size()) {
        // Where both names have digits at the same place, the whole runs are compared as numbers.
        // That puts "Input2" before "Input10", which a comparison letter by letter would reverse.
        if (iswdigit(a[i]) && iswdigit(b[j])) {
            std::size_t ei = i;
            std::size_t ej = j;
            while (ei < a.size() && iswdigit(a[ei]))
                ++ei;
            while (ej < b.size() && iswdigit(b[ej]))
                ++ej;
            std::wstring na = a.substr(i, ei - i);
            std::wstring nb = b.substr(j, ej - j);
            // Leading zeros are dropped so that lengths can be compared. A run of zeros alone
            // finds no other character, and the minimum then erases exactly the whole run.
            na.erase(0, std::min(na.find_first_not_of(L'0'), na.size()));
            nb.erase(0, std::min(nb.find_first_not_of(L'0'), nb.size()));
            // Without leading zeros the longer run is the larger number, and runs of equal length
            // compare correctly as text. Nothing is converted, so a long run of digits cannot
            // overflow.
            if (na.size() != nb.size())
                return na.size() < nb.size();
            if (na != nb)
                return na < nb;
            i = ei;
            j = ej;
            continue;
        }
        const wchar_t ca = towlower(a[i]);
        const wchar_t cb = towlower(b[j]);
        if (ca != cb)
            return ca < cb;
        ++i;
        ++j;
    }
    // At least one name is used up here, and the one with nothing left comes first. Two names that
    // match to the end give false both ways, which std::sort requires of its comparison.
    return a.size() - i < b.size() - j;
}

// Copies at most size - 1 characters and ends them with a null, so "Input12" in a buffer of 6
// becomes "Input". A null buffer or a size of 0 writes nothing, which lets AddInputNumber be
// called by callers that do not want the name.
void copyText(const std::wstring& text, wchar_t* buffer, ULONG size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(text.size(), size - 1);
    text.copy(buffer, n);
    buffer[n] = L'\0';
}

// An empty list gives an empty string, so callers can join the results for several lists without
// testing them. Two names take the plural text: "Warning: These inputs do not exist: Input2,
// Input5".
std::wstring warningFor(const KQExpressionNameList& names, const wchar_t* one, const wchar_t* several)
{
    if (names.empty())
        return {};
    std::wstring text = names.size() == 1 ? one : several;
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i ? L", " : L"") + names[i];
    return text;
}

// The source node behind an input port's connection (referenced), or null.
IUnknown* connectedSource(CKQPortIn* port)
{
    if (!port)
        return nullptr;
    // Just the connection at index 0 is looked at, as an input takes its value from one source.
    ComPtr<IKQMediaPort> peer;
    if (FAILED(port->GetConnection(0, IID_IKQMediaPort, peer.put_void())) || !peer)
        return nullptr;
    // The reference that GetNode returns passes to the caller. ReconnectInput keeps it in
    // m_sources and releases it when the connection changes.
    IUnknown* node = nullptr;
    if (FAILED(peer->GetNode(IID_IUnknown, reinterpret_cast<void**>(&node))))
        return nullptr;
    return node;
}

// The graph query a source answers about itself; S_OK with the flag set.
HRESULT queryFlag(IUnknown* object, REFGUID request, bool* flag, GUID* identifier = nullptr)
{
    *flag = false;
    ComPtr<IKQRequestData> target;
    if (!object || FAILED(object->QueryInterface(IID_IKQRequestData, target.put_void())))
        return E_NOINTERFACE;
    tagKQGRAPHQUERYPARAM param;
    KQGraphQueryParamInit(&param, request);
    tagKQQUERYRESULT result;
    KQQueryResultInit(&result, nullptr);
    const HRESULT hr = target->RequestData(nullptr, &param, &result);
    // The callers want the flag or the identifier, so an object that came back with the answer is
    // released here.
    if (result.pUnkResult)
        result.pUnkResult->Release();
    // The identifier is written on S_OK alone. Callers set theirs to GUID_NULL first, and a source
    // that cannot answer therefore reads as having no identifier.
    if (hr == S_OK) {
        *flag = result.bFound;
        if (identifier)
            *identifier = result.idProperty;
    }
    return hr;
}

// The expression's input enumerator: (name, source) pairs sorted by name.
class CKQExpressionInputEnum final : public platform::RefCounted<IKQEnumExpressionInputs> {
public:
    // Takes over the source references already held in the vector; the destructor releases them,
    // so the caller must not.
    explicit CKQExpressionInputEnum(std::vector<KQExpressionInput> inputs) : m_inputs(std::move(inputs)) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    // Hands out a new string and a referenced source per input, both for the caller to free. The
    // source is null for an input that is not connected. With three inputs and a count of 2, the
    // first call returns S_OK with two items and the second S_FALSE with one.
    STDMETHODIMP Next(ULONG count, BSTR* names, IUnknown** sources, ULONG* fetched) override
    {
        if (!names || !sources)
            return E_POINTER;
        ULONG done = 0;
        for (; done < count && m_next < m_inputs.size(); ++done, ++m_next) {
            names[done] = SysAllocString(m_inputs[m_next].name.c_str());
            sources[done] = m_inputs[m_next].source;
            if (sources[done])
                sources[done]->AddRef();
        }
        if (fetched)
            *fetched = done;
        return done == count ? S_OK : S_FALSE;
    }
    STDMETHODIMP Skip(ULONG count) override
    {
        m_next = std::min<std::size_t>(m_next + count, m_inputs.size());
        return m_next < m_inputs.size() ? S_OK : S_FALSE;
    }
    STDMETHODIMP Reset() override
    {
        m_next = 0;
        return S_OK;
    }
    STDMETHODIMP Clone(IKQEnumExpressionInputs** out) override
    {
        if (!out)
            return E_POINTER;
        std::vector<KQExpressionInput> copy = m_inputs;
        // The copied vector holds the same raw pointers, so each source needs a second reference.
        // Without it both destructors would release the one reference.
        for (auto& input : copy)
            if (input.source)
                input.source->AddRef();
        auto* clone = new (std::nothrow) CKQExpressionInputEnum(std::move(copy));
        if (!clone)
            return E_OUTOFMEMORY;
        // A clone goes on from the current position, not from the start.
        clone->m_next = m_next;
        *out = clone;
        return S_OK;
    }

private:
    // Private, so an enumerator ends through its reference count and cannot be placed on the stack
    // or deleted by a user of the class.
    ~CKQExpressionInputEnum() override
    {
        for (auto& input : m_inputs)
            if (input.source)
                input.source->Release();
    }
    std::vector<KQExpressionInput> m_inputs;
    std::size_t m_next = 0;
};

} // namespace

// ---- construction ---------------------------------------------------------

CKQTextExpression::CKQTextExpression() : m_changeNotifier(&m_cs)
{
    CreatePortOut(kKQAnimationOutputPort, kInputPortType, nullptr);
    SetName(kKQExpressionNodeName);
    // A new operator has one input and a formula that returns it. The input must exist before
    // Compile runs, because Compile binds the names in the text to the inputs present at that
    // moment.
    AddInputNumber(1, nullptr, 0);
    {
        CKQAutoLock lock(&m_cs);
        Compile(L"Input1");
    }
    // The result is not tested here, so m_manager may stay null. Shutdown and DoLoad check it
    // before they use it.
    KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, reinterpret_cast<void**>(&m_manager));
}

// Copies the formula, its messages, the default and the range, but makes no input ports. Clone
// adds the inputs afterwards and connects them to the same sources.
CKQTextExpression::CKQTextExpression(const CKQTextExpression& other)
    : CKQLeanOperator(other), IKQVarDoubleToDouble2(), IKQPresetPersistStream(), ISpecifyPropertyPages(), IKQIdentify(),
      IKQProperties(), IKQTemporaryValue(), IKQGraphDataAliases2(), IKQFCurveInfo(), IKQPropertyExpressionTreeOwner(),
      IKQPropertyExpression(), m_changeNotifier(&m_cs)
{
    CreatePortOut(kKQAnimationOutputPort, kInputPortType, nullptr);
    // Locking needs a writable critical section, while the original is const. Its lock is held so
    // that text, status and tree are taken from one and the same state.
    CKQAutoLock lock(const_cast<CRITICAL_SECTION*>(&other.m_cs));
    m_text = other.m_text;
    m_status = other.m_status;
    m_warning = other.m_warning;
    m_invalid = other.m_invalid;
    m_default = other.m_default;
    m_minimum = other.m_minimum;
    m_maximum = other.m_maximum;
    // The cloned tree must be given this operator as its owner; otherwise it would look up its
    // inputs in the original or in no operator at all.
    if (other.m_tree && SUCCEEDED(other.m_tree->Clone(&m_tree)))
        m_tree->SetOwner(this);
    KQQueryGenericObject(CLSID_KQPropertiesManager, IID_IKQPropertiesManager, reinterpret_cast<void**>(&m_manager));
}

CKQTextExpression::~CKQTextExpression()
{
    Shutdown();
}

// Runs Shutdown while the object is still whole, before destruction begins. The destructor calls
// it again for objects that end in another way, and m_closed turns that second call into a plain
// return.
void CKQTextExpression::OnFinalRelease()
{
    Shutdown();
    CKQLeanOperator::OnFinalRelease();
}

// Cuts the operator off from its sinks, tree, manager, inputs and output peers, in that order. It
// can be called more than once.
void CKQTextExpression::Shutdown()
{
    IKQPropertiesManager* manager = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        if (m_closed)
            return;
        // Set before anything is disconnected. The disconnections below can cause notifications,
        // and Notify, SendEvent and SendChange return at once when they see this flag.
        m_closed = true;
        m_changeNotifier.ForgetAllSinks();
        if (m_tree) {
            // The owner is cleared before the release because KeyQuery may still hold a reference
            // to the tree, and the tree must not keep a pointer to an operator that is going away.
            m_tree->SetOwner(nullptr);
            m_tree->Release();
            m_tree = nullptr;
        }
        // The pointer is moved out under the lock and called after it, so that UnregisterProperty
        // can call back without meeting a held lock. Clearing the member keeps a later DoLoad from
        // using the manager.
        manager = m_manager;
        m_manager = nullptr;
    }
    if (manager) {
        manager->UnregisterProperty(Identity());
        manager->Release();
    }
    RemoveAllInputs();
    if (CKQPortOut* output = GetOutputPort(0)) {
        ComPtr<IEnumUnknown> connections;
        // The peers are gathered first and disconnected afterwards, since a disconnection changes
        // the very list that the enumerator walks.
        std::vector<ComPtr<IUnknown>> peers;
        if (SUCCEEDED(output->EnumConnections(connections.put())) && connections) {
            for (;;) {
                ComPtr<IUnknown> peer;
                ULONG fetched = 0;
                if (connections->Next(1, peer.put(), &fetched) != S_OK || fetched != 1)
                    break;
                peers.push_back(std::move(peer));
            }
        }
        for (auto& peer : peers)
            KQFullyDisconnectPorts(static_cast<IKQMediaPort*>(output), peer.get());
    }
}

STDMETHODIMP CKQTextExpression::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    IUnknown* face = nullptr;
    // Several bases bring their own IUnknown, so each interface is reached by naming one exact
    // base. The pointer returned must be that base's, because callers use it as the interface they
    // asked for.
    if (riid == IID_IKQVarDoubleToDouble || riid == IID_IKQVarDoubleToDouble2)
        face = static_cast<IKQVarDoubleToDouble2*>(this);
    else if (riid == IID_IPersistStream || riid == IID_IPersist || riid == IID_IKQPresetPersistStream)
        face = static_cast<IKQPresetPersistStream*>(this);
    else if (riid == IID_ISpecifyPropertyPages)
        face = static_cast<ISpecifyPropertyPages*>(this);
    else if (riid == IID_IKQIdentify)
        face = static_cast<IKQIdentify*>(this);
    else if (riid == IID_IKQProperties)
        face = static_cast<IKQProperties*>(this);
    else if (riid == IID_IKQTemporaryValue)
        face = static_cast<IKQTemporaryValue*>(this);
    else if (riid == IID_IKQGraphDataAliases2)
        face = static_cast<IKQGraphDataAliases2*>(this);
    else if (riid == IID_IKQPropertyExpression)
        face = static_cast<IKQPropertyExpression*>(this);
    else if (riid == IID_IKQFCurveInfo)
        face = static_cast<IKQFCurveInfo*>(this);
    if (face) {
        face->AddRef();
        *ppv = face;
        return S_OK;
    }
    // IUnknown is not in the list above, so requests for it end in the base class and give one
    // identity for the whole object.
    return CKQLeanOperator::QueryInterface(riid, ppv);
}

// ---- compiling and inputs -------------------------------------------------

HRESULT CKQTextExpression::Compile(const wchar_t* text)
{
    // The old tree goes before the new text is parsed, so a text that fails leaves no tree and the
    // output gives the default value. Callers hold m_cs around the whole method, which keeps text,
    // tree and status together.
    if (m_tree) {
        m_tree->SetOwner(nullptr);
        m_tree->Release();
        m_tree = nullptr;
    }
    // The output aliases contain the formula, and m_invertible caches an answer about the old
    // tree. Both must be worked out again for the new one.
    m_outputAliases.RemoveAllAliases();
    m_invertible = 0;
    BSTR messages = nullptr;
    CKQExpressionTree* tree = nullptr;
    const HRESULT hr = KQParseTextExpression(text ? text : L"", &tree, &messages);
    m_status = messages ? messages : L"";
    SysFreeString(messages);
    // Zero means that the formula can be evaluated. The parser's result is stored first; with a
    // tree, CheckInputs then replaces it with 0 or 1, unless binding is switched off.
    m_invalid = hr;
    // The text is kept even when it does not parse, so GetExpressionText returns what was typed
    // and Save writes it.
    m_text = text ? text : L"";
    m_tree = tree;
    if (m_tree) {
        m_tree->SetOwner(this);
        CheckInputs();
    } else {
        // Without a tree there are no names to bind, so the warnings of the former formula are
        // cleared and the parser's messages remain.
        m_invalid = 1;
        m_warning.clear();
    }
    m_modified = true;
    return hr;
}

// Binds the tree's input names again and rebuilds the warnings. It must run after inputs are
// added, removed, connected or disconnected, since the result decides whether ComputeValue uses
// the formula.
void CKQTextExpression::CheckInputs()
{
    CKQAutoLock lock(&m_cs);
    // While m_binding is false nothing is bound. Clone, DoLoad and RemoveAllInputs use this to
    // change many inputs without warnings about a half-built set.
    if (!m_tree || !m_binding)
        return;
    m_tree->RefreshNames();
    KQExpressionNameList missing;
    KQExpressionNameList unconnected;
    const HRESULT hr = m_tree->BindInputs(0, &missing, &unconnected);
    m_invalid = FAILED(hr) ? 1 : 0;
    // The text is replaced, not added to, so a warning disappears once its input has been added or
    // connected.
    m_warning = warningFor(missing, L"Warning: This input does not exist: ", L"Warning: These inputs do not exist: ") +
                warningFor(unconnected, L"Warning: This input is not connected: ",
                           L"Warning: These inputs are not connected: ");
}

// The map leads from input number to port index, and ports stand in the order of their numbers.
// With Input1 and Input3 the map is {1: 0, 3: 1}, so number 3 gives port 1 and number 2 gives -1.
LONG CKQTextExpression::PortIndexOf(LONG number) const
{
    auto it = m_inputMap.find(number);
    return it == m_inputMap.end() ? -1 : static_cast<LONG>(it->second);
}

// The reverse lookup, by a search through the map. Zero can stand for "no such port" because input
// numbers start at 1.
LONG CKQTextExpression::NumberAtPort(ULONG index) const
{
    for (const auto& [number, port] : m_inputMap)
        if (port == index)
            return number;
    return 0;
}

// The pointer returned is borrowed from m_sources. It holds good only under m_cs, as
// ReconnectInput may release that source as soon as the lock is free. An unknown number and an
// unconnected input both give null, so callers that must tell them apart ask PortIndexOf first.
IUnknown* CKQTextExpression::SourceOf(LONG number) const
{
    const LONG index = PortIndexOf(number);
    return index >= 0 && static_cast<std::size_t>(index) < m_sources.size() ? m_sources[index] : nullptr;
}

// Returns a port index, not an input number. Ports are compared by COM identity, since the caller
// may hold another interface of the same port and the pointers would then differ.
LONG CKQTextExpression::InputOfPort(IUnknown* port) const
{
    for (ULONG i = 0; i < GetNumInputPorts(); ++i) {
        CKQPortIn* in = GetInputPort(i);
        if (in && KQIsSameObject(static_cast<IKQMediaPort*>(in), port) == S_OK)
            return static_cast<LONG>(i);
    }
    return -1;
}

// Adds the input with the given number, or with the lowest free one when the number is 0 or less.
// With Input1 and Input3 present, 0 adds Input2. A number already in use gives E_INVALIDARG.
HRESULT CKQTextExpression::AddInputNumber(LONG number, wchar_t* name, ULONG size)
{
    HRESULT hr = S_OK;
    ULONG index = 0;
    {
        CKQAutoLock lock(&m_cs);
        if (number <= 0) {
            number = 1;
            while (m_inputMap.count(number))
                ++number;
        }
        if (m_inputMap.count(number))
            return E_INVALIDARG;
        // The new port takes the place of the next higher number, which keeps the ports in number
        // order. Adding 2 to {1: 0, 3: 1} finds 3 at port 1, so the new port goes in at 1 and the
        // map becomes {1: 0, 2: 1, 3: 2}.
        auto next = m_inputMap.upper_bound(number);
        index = next == m_inputMap.end() ? GetNumInputPorts() : next->second;
        const std::wstring portName = inputName(number);
        tagKQMEDIAPORTINFO info;
        info.strName = portName.c_str();
        info.strUserName = portName.c_str();
        info.dwDataType = kInputPortType;
        info.dwFlags = KQPORT_INPUT;
        CKQPortIn* port = nullptr;
        hr = CKQPortIn::CreateInstance(static_cast<IKQNotify*>(this), &info, &port);
        if (FAILED(hr))
            return hr;
        hr = InsertInputPortAt(index, port);
        // A port that was not inserted still belongs to this method and has to be ended here.
        if (FAILED(hr)) {
            port->Terminate();
            port->Release();
            return hr;
        }
        // Entries at or after the new port move up by one. This comes before the new number is
        // entered, or the new entry would be moved as well.
        for (auto& entry : m_inputMap)
            if (entry.second >= index)
                ++entry.second;
        m_inputMap[number] = index;
        // These three vectors are indexed by port and must grow at the same place as the port
        // list. Otherwise an input would read the source, identifier or aliases of its neighbour.
        m_sourceIds.insert(m_sourceIds.begin() + index, GUID_NULL);
        m_inputAliases.insert(m_inputAliases.begin() + index, CKQDataAliasArray());
        m_sources.insert(m_sources.begin() + index, nullptr);
        m_modified = true;
        copyText(portName, name, size);
    }
    CheckInputs();
    SendChange(nullptr);
    ComPtr<IUnknown> parent;
    ComPtr<IKQPortChangeSink> told;
    // A parent that follows port changes learns the index, so that it can keep its own list in
    // step. This is done without the lock, since the parent may ask this operator about the new
    // port.
    if (SUCCEEDED(GetParent(IID_IUnknown, parent.put())) && parent &&
        SUCCEEDED(parent->QueryInterface(IID_IKQPortChangeSink, told.put_void())))
        told->PortInserted(Identity(), index);
    {
        CKQAutoLock lock(&m_cs);
        m_invertible = 0;
    }
    return hr;
}

// Empties the lists under the lock and ends the ports and sources after it, so that calls into
// other objects are made while the operator is already in a consistent, empty state.
void CKQTextExpression::RemoveAllInputs()
{
    std::vector<CKQPortIn*> ports;
    std::vector<IUnknown*> sources;
    {
        CKQAutoLock lock(&m_cs);
        m_binding = false;
        m_sourceIds.clear();
        m_inputMap.clear();
        m_inputAliases.clear();
        while (GetNumInputPorts() > 0) {
            // Ports are taken from the end, so the indexes of the remaining ones do not move. The
            // pointer is fetched before the removal, since the port cannot be reached by index
            // afterwards.
            const ULONG last = GetNumInputPorts() - 1;
            ports.push_back(GetInputPort(last));
            RemoveInputPortAt(last);
        }
        sources.swap(m_sources);
    }
    for (CKQPortIn* port : ports) {
        if (!port)
            continue;
        // If the disconnection calls back into ReconnectInput, InputOfPort no longer finds the
        // port and the call returns without touching the emptied vectors.
        ComPtr<IUnknown> peer;
        if (SUCCEEDED(port->GetConnection(0, IID_IUnknown, peer.put_void())) && peer)
            KQFullyDisconnectPorts(peer.get(), static_cast<IKQMediaPort*>(port));
        port->Terminate();
        port->Release();
    }
    for (IUnknown* source : sources)
        if (source)
            source->Release();
    {
        CKQAutoLock lock(&m_cs);
        // Binding stays off once the operator is shut down, so the CheckInputs below does nothing
        // on that path.
        if (!m_closed)
            m_binding = true;
    }
    CheckInputs();
}

STDMETHODIMP CKQTextExpression::GetInputPortIndex(const wchar_t* name, long* index)
{
    if (!index)
        return E_POINTER;
    *index = -1;
    CKQAutoLock lock(&m_cs);
    // A name that is null or malformed gives number 0, which is never a key of the map, so it
    // fails just like an input that does not exist.
    const LONG port = PortIndexOf(inputNumber(name));
    if (port < 0)
        return E_FAIL;
    *index = port;
    return S_OK;
}

STDMETHODIMP CKQTextExpression::GetExpressionText(BSTR* text)
{
    if (!text)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *text = SysAllocString(m_text.c_str());
    return *text ? S_OK : E_OUTOFMEMORY;
}

// Sinks are told even when the text does not parse, because the output then changes to the default
// value. The result is the parser's, and the lock is released before the sinks are called.
STDMETHODIMP CKQTextExpression::SetExpressionText(const wchar_t* text)
{
    HRESULT hr;
    {
        CKQAutoLock lock(&m_cs);
        hr = Compile(text);
    }
    SendChange(nullptr);
    return hr;
}

STDMETHODIMP CKQTextExpression::AddInput(wchar_t* name, ULONG size)
{
    return AddInputNumber(0, name, size);
}

// "Input4" is accepted, while "input4", "Input" and "Input0" give E_INVALIDARG. So does a number
// that is already present, through AddInputNumber.
STDMETHODIMP CKQTextExpression::AddNamedInput(const wchar_t* name)
{
    if (!name)
        return E_POINTER;
    if (std::wcsncmp(name, L"Input", 5) != 0)
        return E_INVALIDARG;
    const LONG number = inputNumber(name);
    if (number <= 0)
        return E_INVALIDARG;
    return AddInputNumber(number, nullptr, 0);
}

STDMETHODIMP CKQTextExpression::RemoveInput(const wchar_t* name)
{
    LONG number = 0;
    HRESULT hr = ResolveInput(1, name, &number);
    // An input without a connection can be removed as well, so that one failure is let through.
    // ResolveInput leaves the number unset in this case, which is why the name is parsed again
    // below.
    if (FAILED(hr) && hr != KQEXPR_E_INPUT_NOT_CONNECTED)
        return hr;
    number = inputNumber(name);
    CKQPortIn* port = nullptr;
    IUnknown* source = nullptr;
    ULONG index = 0;
    {
        CKQAutoLock lock(&m_cs);
        // The lock was free since ResolveInput, so the input may be gone by now and is looked up
        // again.
        const LONG at = PortIndexOf(number);
        if (at < 0)
            return E_FAIL;
        index = static_cast<ULONG>(at);
        port = GetInputPort(index);
        RemoveInputPortAt(index);
        source = m_sources[index];
        m_sources.erase(m_sources.begin() + index);
        m_sourceIds.erase(m_sourceIds.begin() + index);
        m_inputAliases.erase(m_inputAliases.begin() + index);
        m_inputMap.erase(number);
        // Closes the gap in the port indexes. Removing 2 from {1: 0, 2: 1, 3: 2} leaves {1: 0, 3:
        // 1}: Input3 keeps its number and name and just moves to port 1.
        for (auto& entry : m_inputMap)
            if (entry.second > index)
                --entry.second;
        m_modified = true;
        m_invertible = 0;
    }
    if (port) {
        ComPtr<IUnknown> peer;
        if (SUCCEEDED(port->GetConnection(0, IID_IUnknown, peer.put_void())) && peer) {
            KQFullyDisconnectPorts(peer.get(), static_cast<IKQMediaPort*>(port));
        } else {
            // With no connection to break, the parent is told of the removal directly.
            ComPtr<IUnknown> parent;
            ComPtr<IKQPortChangeSink> told;
            if (SUCCEEDED(GetParent(IID_IUnknown, parent.put())) && parent &&
                SUCCEEDED(parent->QueryInterface(IID_IKQPortChangeSink, told.put_void())))
                told->PortRemoved(Identity(), index);
        }
        port->Terminate();
        port->Release();
    }
    // Released outside the lock, since the last release can destroy the source and run its code.
    if (source)
        source->Release();
    // The formula text is not changed by a removal. If it still uses the input, this call produces
    // the warning.
    CheckInputs();
    SendChange(nullptr);
    return S_OK;
}

// Fills the vector with names and referenced sources; whoever receives it has to release them.
// EnumInputs passes that duty on to the enumerator. An unconnected input is listed with a null
// source.
HRESULT CKQTextExpression::ListInputs(std::vector<KQExpressionInput>* inputs)
{
    if (!inputs)
        return E_POINTER;
    inputs->clear();
    CKQAutoLock lock(&m_cs);
    for (const auto& [number, port] : m_inputMap) {
        IUnknown* source = port < m_sources.size() ? m_sources[port] : nullptr;
        if (source)
            source->AddRef();
        inputs->push_back({inputName(number), source});
    }
    std::sort(inputs->begin(), inputs->end(),
              [](const KQExpressionInput& a, const KQExpressionInput& b) { return naturalLess(a.name, b.name); });
    return S_OK;
}

STDMETHODIMP CKQTextExpression::EnumInputs(IKQEnumExpressionInputs** out)
{
    if (!out)
        return E_POINTER;
    std::vector<KQExpressionInput> inputs;
    ListInputs(&inputs);
    *out = new (std::nothrow) CKQExpressionInputEnum(std::move(inputs));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// The path is the node's own name, without the names of its parents. An object that is not a media
// node gives E_INVALIDARG.
STDMETHODIMP CKQTextExpression::GetPropertyPath(IUnknown* object, BSTR* path)
{
    if (!path)
        return E_POINTER;
    *path = nullptr;
    ComPtr<IKQMediaNode> node;
    if (!object || FAILED(object->QueryInterface(IID_IKQMediaNode, node.put_void())))
        return E_INVALIDARG;
    tagKQMEDIANODEINFO info;
    KQMediaNodeInfoInit(&info);
    const HRESULT hr = node->GetInfo(&info);
    if (FAILED(hr))
        return hr;
    *path = SysAllocString(info.szName);
    return *path ? S_OK : E_OUTOFMEMORY;
}

// Tries a text without changing the operator: it is parsed into a tree of its own, bound to the
// present inputs and thrown away. The message joins the parser's text and the input warnings, as
// GetStatusText does for the stored formula.
HRESULT CKQTextExpression::CheckExpressionText(const wchar_t* text, std::wstring* message)
{
    if (!message)
        return E_POINTER;
    BSTR messages = nullptr;
    CKQExpressionTree* tree = nullptr;
    HRESULT hr = KQParseTextExpression(text, &tree, &messages);
    *message = messages ? messages : L"";
    SysFreeString(messages);
    if (!tree)
        return hr;
    KQExpressionNameList missing;
    KQExpressionNameList unconnected;
    {
        CKQAutoLock lock(&m_cs);
        // The temporary tree borrows this operator as owner so that its names are looked up among
        // these inputs. The owner is taken away again before the lock is released.
        tree->SetOwner(this);
        hr = tree->BindInputs(1, &missing, &unconnected);
        tree->SetOwner(nullptr);
    }
    tree->Release();
    const std::wstring warnings =
        warningFor(missing, L"Warning: This input does not exist: ", L"Warning: These inputs do not exist: ") +
        warningFor(unconnected, L"Warning: This input is not connected: ",
                   L"Warning: These inputs are not connected: ");
    if (!warnings.empty()) {
        // A line break is added just when the parser's text does not already end with one.
        if (!message->empty() && message->back() != L'\n')
            *message += L'\n';
        *message += warnings;
    }
    return hr;
}

HRESULT CKQTextExpression::GetStatusText(std::wstring* text)
{
    if (!text)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *text = m_status;
    if (!m_warning.empty()) {
        if (!text->empty() && text->back() != L'\n')
            *text += L'\n';
        *text += m_warning;
    }
    return S_OK;
}

// Returns 0 for a formula that can be evaluated. It is the same value that ComputeValue tests
// before it uses the tree.
LONG CKQTextExpression::GetCompileResult()
{
    CKQAutoLock lock(&m_cs);
    return m_invalid;
}

// ---- owner face -----------------------------------------------------------

STDMETHODIMP CKQTextExpression::ResolveInput(ULONG, const wchar_t* name, LONG* number)
{
    if (!number)
        return E_POINTER;
    const LONG n = inputNumber(name);
    if (n <= 0)
        return E_FAIL;
    CKQAutoLock lock(&m_cs);
    if (PortIndexOf(n) < 0)
        return E_FAIL;
    // An input that exists but has no source gets its own error code, which lets callers tell it
    // from a missing one. The number is written on success alone.
    if (!SourceOf(n))
        return KQEXPR_E_INPUT_NOT_CONNECTED;
    *number = n;
    return S_OK;
}

STDMETHODIMP CKQTextExpression::EvaluateInput(ULONG flags, LONG number, double time, double* result)
{
    if (!result)
        return E_POINTER;
    // The source is taken into a ComPtr under the lock and called through that, so the operator's
    // own pointer may be replaced meanwhile.
    ComPtr<IUnknown> source;
    {
        CKQAutoLock lock(&m_cs);
        if (PortIndexOf(number) < 0)
            return E_FAIL;
        source = ComPtr<IUnknown>(SourceOf(number));
    }
    if (!source)
        return E_FAIL;
    // GetValueAt comes here with 0, Eval with 1 or 2. For Eval the source is first asked through
    // its temporary-value interface; a source without that interface answers with its ordinary
    // value.
    if (flags != 0) {
        ComPtr<IKQTemporaryValue> temporary;
        if (SUCCEEDED(source->QueryInterface(IID_IKQTemporaryValue, temporary.put_void())))
            return temporary->Eval(time, 2, result);
    }
    ComPtr<IKQVarDoubleToDouble> value;
    HRESULT hr = source->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void());
    return FAILED(hr) ? hr : value->GetValueAt(time, result);
}

// The number is turned into a name without a check that such an input exists.
STDMETHODIMP CKQTextExpression::GetInputName(LONG number, BSTR* name)
{
    if (!name)
        return E_POINTER;
    *name = SysAllocString(inputName(number).c_str());
    return *name ? S_OK : E_OUTOFMEMORY;
}

STDMETHODIMP CKQTextExpression::GetInputName(LONG number, wchar_t* name, ULONG size)
{
    if (!name)
        return E_POINTER;
    if (size == 0)
        return E_INVALIDARG;
    copyText(inputName(number), name, size);
    return S_OK;
}

// An input with no source counts as not fixed, since queryFlag fails on null.
STDMETHODIMP_(BOOL) CKQTextExpression::IsInputSourceFixed(LONG number)
{
    ComPtr<IUnknown> source;
    {
        CKQAutoLock lock(&m_cs);
        source = ComPtr<IUnknown>(SourceOf(number));
    }
    bool editable = false;
    // A source that does not answer the edit-through question can be edited.
    return queryFlag(source.get(), KQREQUEST_ExpressionFirst, &editable) == S_OK && !editable;
}

STDMETHODIMP CKQTextExpression::IsInputAnimated(LONG number, BOOL* animated)
{
    if (!animated)
        return E_POINTER;
    *animated = FALSE;
    ComPtr<IUnknown> source;
    {
        CKQAutoLock lock(&m_cs);
        source = ComPtr<IUnknown>(SourceOf(number));
    }
    ComPtr<IKQVarDoubleToDouble> value;
    // An input without a source, or whose source gives no value over time, is reported as not
    // animated and not as an error.
    if (!source || FAILED(source->QueryInterface(IID_IKQVarDoubleToDouble, value.put_void())))
        return S_OK;
    return value->IsAnimated(animated);
}

STDMETHODIMP CKQTextExpression::GetInputDataAliases(LONG number, ULONG, double start, double stop, double rate,
                                                    IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    ComPtr<IUnknown> source;
    LONG index = -1;
    {
        CKQAutoLock lock(&m_cs);
        index = PortIndexOf(number);
        if (index < 0)
            return E_FAIL;
        // Aliases are cached per port. They are reused just when both ends of the span match: a
        // cached span of 0 to 10 does not serve a request for 0 to 5.
        CKQDataAliasArray& cache = m_inputAliases[index];
        if (cache.GetNumAliases() > 0) {
            const CKQSpan span = cache.GetAliasesSpan();
            if (span.GetStart() == start && span.GetStop() == stop) {
                *out = new (std::nothrow) CKQEnumDataAliases(cache);
                return *out ? S_OK : E_OUTOFMEMORY;
            }
        }
        source = ComPtr<IUnknown>(SourceOf(number));
    }
    if (!source)
        return S_OK;
    ComPtr<IKQEnumGraphDataAliases> given;
    ComPtr<IKQGraphDataAliases2> aliases2;
    // The interface that takes a rate is tried just for a nonzero rate. If it is missing or gives
    // nothing, the older call without a rate is used.
    if (rate != 0 && SUCCEEDED(source->QueryInterface(IID_IKQGraphDataAliases2, aliases2.put_void())))
        aliases2->GetOutputAliasesAtRate(0, start, stop, rate, given.put());
    if (!given) {
        ComPtr<IKQGraphDataAliases> aliases;
        if (SUCCEEDED(source->QueryInterface(IID_IKQGraphDataAliases, aliases.put_void())))
            aliases->GetOutputAliases(nullptr, start, stop, given.put());
    }
    // Success with a null result means that the source has no aliases, so callers must test the
    // pointer as well as the return code.
    if (!given)
        return S_OK;
    auto* result = new (std::nothrow) CKQEnumDataAliases(given.get());
    if (!result)
        return E_OUTOFMEMORY;
    {
        CKQAutoLock lock(&m_cs);
        // The lock was free while the source was asked, so the vector may be shorter now or the
        // entry already filled. The index is checked again and a filled entry is left as it is.
        if (static_cast<std::size_t>(index) < m_inputAliases.size() && m_inputAliases[index].GetNumAliases() == 0)
            m_inputAliases[index].AddAliases(*result);
    }
    *out = result;
    return S_OK;
}

// ---- connections and notifications ----------------------------------------

STDMETHODIMP CKQTextExpression::OnConnectMediaPort(IUnknown* port)
{
    return ReconnectInput(port, true);
}

STDMETHODIMP CKQTextExpression::OnDisconnectMediaPort(IUnknown* port)
{
    return ReconnectInput(port, false);
}

HRESULT CKQTextExpression::ReconnectInput(IUnknown* port, bool connected)
{
    ComPtr<IKQMediaPort> media;
    tagKQMEDIAPORTINFO info;
    // Connections of the output port need no work here and are answered with S_OK.
    if (!port || FAILED(port->QueryInterface(IID_IKQMediaPort, media.put_void())) || FAILED(media->GetInfo(&info)) ||
        !(info.dwFlags & KQPORT_INPUT))
        return S_OK;
    IUnknown* released = nullptr;
    bool closed = false;
    {
        CKQAutoLock lock(&m_cs);
        const LONG index = InputOfPort(port);
        if (index < 0)
            return S_OK;
        m_inputAliases[index].RemoveAllAliases();
        m_modified = true;
        m_invertible = 0;
        released = m_sources[index];
        // connectedSource returns a referenced node, which m_sources now owns. The former source
        // is kept aside and released after the lock.
        m_sources[index] = connected ? connectedSource(GetInputPort(static_cast<ULONG>(index))) : nullptr;
        closed = m_closed;
    }
    if (released)
        released->Release();
    CheckInputs();
    // While the operator shuts down its inputs are disconnected too, and no change is announced
    // for that.
    if (!closed)
        SendChange(nullptr);
    return S_OK;
}

STDMETHODIMP CKQTextExpression::Notify(IUnknown* sender, tagKQGRAPHNOTIFICATION* notification)
{
    {
        CKQAutoLock lock(&m_cs);
        if (m_closed)
            return S_OK;
        // When the sender is one of the input ports, that input's cached aliases are out of date.
        // The operator's own output aliases stay, since they describe the formula, default and
        // range and not the data of the inputs.
        const LONG index = InputOfPort(sender);
        if (index >= 0)
            m_inputAliases[index].RemoveAllAliases();
        m_invertible = 0;
    }
    SendEvent(KQPROPID_AllProperties);
    return CKQLeanOperator::Notify(sender, notification);
}

STDMETHODIMP CKQTextExpression::SetParent(IUnknown* parent)
{
    const HRESULT hr = CKQLeanOperator::SetParent(parent);
    // Sent after the base class has stored the parent, so a listener that asks for it gets the new
    // one.
    SendEvent(KQPROPID_ExpressionParentChanged);
    return hr;
}

void CKQTextExpression::SendEvent(REFGUID event)
{
    {
        CKQAutoLock lock(&m_cs);
        if (m_closed)
            return;
    }
    KQVARIANT value{};
    value.vt = VT_BOOL;
    // The event carries whether a preset is being loaded, which LoadPreset switches on for the
    // length of the load.
    value.boolVal = m_presetLoad ? 1 : 0;
    KQPropertyChange change{event, &value, Identity(), nullptr, 0};
    m_changeNotifier.NotifyAll(&change);
}

// Announces a change in three steps: the variable sinks, the property listeners, then the graph
// behind the output port. After shutdown it does nothing.
void CKQTextExpression::SendChange(IUnknown* originator)
{
    std::vector<std::pair<GUID, IKQVarNotifySink*>> sinks;
    {
        CKQAutoLock lock(&m_cs);
        if (m_closed)
            return;
        // Works on a copy of the list, so a sink may advise or unadvise during its call without
        // upsetting the loop.
        sinks = m_advised;
    }
    // The originator is left out, since it made the change and knows of it. With a null originator
    // no sink is skipped.
    for (auto& [key, sink] : sinks)
        if (sink && static_cast<IUnknown*>(sink) != originator)
            sink->VarChanged(key, originator);
    SendEvent(KQPROPID_AllProperties);
    if (CKQPortOut* output = GetOutputPort(0)) {
        tagKQGRAPHNOTIFICATION notification;
        // The dirty span is the whole time line, as a change of formula or input can alter the
        // value at any time.
        KQGraphNotifyDirtyInit(&notification, CKQTimeSpan::Huge, kNotifyFlags);
        output->Notify(Identity(), &notification);
    }
}

// ---- values ---------------------------------------------------------------

double CKQTextExpression::Clamp(double value) const
{
    // NaN would pass both comparisons below unchanged, so it is replaced first. Both infinities
    // are treated the same way: with a range of 0 to 100, a division by zero ends up as 100, even
    // when the infinity is negative.
    if (!std::isfinite(value))
        value = KQEXPR_DBL_MAX;
    if (value < m_minimum)
        value = m_minimum;
    if (value > m_maximum)
        value = m_maximum;
    return value;
}

// The one way to the output value. When nothing can be computed it gives the clamped default and
// returns S_FALSE, so callers always have a usable number and can still tell the difference.
HRESULT CKQTextExpression::ComputeValue(ULONG flags, double time, double* value)
{
    if (!value)
        return E_POINTER;
    // The lock is held through the evaluation so that the tree cannot be replaced under it.
    // EvaluateInput takes it again on the same thread, which a critical section permits.
    CKQAutoLock lock(&m_cs);
    HRESULT hr = E_FAIL;
    double result = 0;
    // Bypass ignores the formula and passes on the input at port 0, which is the one with the
    // lowest number and need not be Input1.
    if (m_bypass) {
        const LONG first = NumberAtPort(0);
        if (first > 0)
            hr = EvaluateInput(flags, first, time, &result);
    } else if (m_tree && m_invalid == 0) {
        hr = m_tree->Evaluate(flags, time, &result);
    }
    if (FAILED(hr)) {
        *value = Clamp(m_default);
        return S_FALSE;
    }
    *value = Clamp(result);
    return hr;
}

STDMETHODIMP CKQTextExpression::GetValueAt(double time, double* value)
{
    return ComputeValue(0, time, value);
}

// The constant value is the value at time 0.
STDMETHODIMP CKQTextExpression::GetConstantValue(double* value)
{
    return ComputeValue(0, 0.0, value);
}

STDMETHODIMP CKQTextExpression::Eval(double time, int live, double* value)
{
    // Both numbers are nonzero, so either way EvaluateInput prefers a source's temporary value.
    return ComputeValue(live ? 2 : 1, time, value);
}

STDMETHODIMP CKQTextExpression::GetCurveType(unsigned* type)
{
    if (!type)
        return E_POINTER;
    *type = 20;
    return S_OK;
}

STDMETHODIMP CKQTextExpression::SetValueRange(double minimum, double maximum)
{
    CKQAutoLock lock(&m_cs);
    // A reversed range is refused with S_FALSE and the old one stays. Equal ends are allowed and
    // hold the output at that one value.
    if (maximum < minimum)
        return S_FALSE;
    m_minimum = minimum;
    m_maximum = maximum;
    // The range is part of the output aliases, so cached ones no longer describe the output.
    m_outputAliases.RemoveAllAliases();
    return S_OK;
}

STDMETHODIMP CKQTextExpression::GetValueRange(double* minimum, double* maximum)
{
    if (!minimum || !maximum)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    *minimum = m_minimum;
    *maximum = m_maximum;
    return S_OK;
}

STDMETHODIMP CKQTextExpression::ResetValueRange()
{
    return SetValueRange(-KQEXPR_DBL_MAX, KQEXPR_DBL_MAX);
}

STDMETHODIMP CKQTextExpression::IsAnimated(BOOL* animated)
{
    if (!animated)
        return E_POINTER;
    *animated = FALSE;
    LONG first = 0;
    {
        CKQAutoLock lock(&m_cs);
        if (!m_bypass) {
            *animated = m_tree && m_tree->IsAnimated(true) ? TRUE : FALSE;
            return S_OK;
        }
        // In bypass the answer is that of the input at port 0, asked after the lock is released.
        // With no inputs the output is not animated.
        first = NumberAtPort(0);
    }
    return first > 0 ? IsInputAnimated(first, animated) : S_OK;
}

STDMETHODIMP CKQTextExpression::Clone(REFIID riid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    auto* copy = new (std::nothrow) CKQTextExpression(*this);
    if (!copy)
        return E_OUTOFMEMORY;
    // The inputs are listed with references under the lock and connected after it, since
    // connecting calls into the sources.
    std::vector<std::pair<LONG, IUnknown*>> inputs;
    {
        CKQAutoLock lock(&m_cs);
        for (const auto& [number, port] : m_inputMap) {
            IUnknown* source = port < m_sources.size() ? m_sources[port] : nullptr;
            if (source)
                source->AddRef();
            inputs.emplace_back(number, source);
        }
    }
    // Binding is off while inputs are added one by one; otherwise the copied formula would be
    // checked against a set that is still incomplete. One CheckInputs at the end covers them all.
    copy->m_binding = false;
    HRESULT hr = S_OK;
    for (auto& [number, source] : inputs) {
        // After a failure no more inputs are added, but the loop goes on because the remaining
        // source references must still be released.
        if (SUCCEEDED(hr))
            hr = copy->AddInputNumber(number, nullptr, 0);
        if (source) {
            ComPtr<IKQMediaNode> node;
            long index = -1;
            if (SUCCEEDED(hr) && SUCCEEDED(source->QueryInterface(IID_IKQMediaNode, node.put_void())) &&
                SUCCEEDED(copy->GetInputPortIndex(inputName(number).c_str(), &index)))
                KQExpressionConnectInput(static_cast<IKQMediaNode*>(copy), index, node.get());
            source->Release();
        }
    }
    copy->m_binding = true;
    copy->CheckInputs();
    if (SUCCEEDED(hr))
        hr = copy->QueryInterface(riid, out);
    // Drops the reference from creation. The caller keeps the one from QueryInterface, and if that
    // failed the copy is destroyed here.
    copy->Release();
    return hr;
}

STDMETHODIMP CKQTextExpression::CloneVariable(REFIID riid, void** out, LONG)
{
    return Clone(riid, out);
}

STDMETHODIMP CKQTextExpression::Clone(ULONG, REFIID riid, void** out)
{
    return Clone(riid, out);
}

STDMETHODIMP CKQTextExpression::AdviseVarSink(REFGUID key, IKQVarNotifySink* sink)
{
    CKQAutoLock lock(&m_cs);
    if (m_closed)
        return S_OK;
    // A sink may register under several keys, but the same pair of key and sink is entered once.
    // The pointer is stored without a reference, so a sink must unadvise before it goes away.
    for (const auto& entry : m_advised)
        if (entry.first == key && entry.second == sink)
            return S_FALSE;
    m_advised.emplace_back(key, sink);
    return S_OK;
}

STDMETHODIMP CKQTextExpression::UnadviseVarSink(IKQVarNotifySink* sink)
{
    CKQAutoLock lock(&m_cs);
    if (m_closed)
        return S_OK;
    // Removes the first entry of the sink, whatever its key. A sink registered under two keys has
    // to unadvise twice.
    auto it = std::find_if(m_advised.begin(), m_advised.end(), [&](const auto& e) { return e.second == sink; });
    if (it == m_advised.end())
        return S_FALSE;
    m_advised.erase(it);
    return S_OK;
}

// ---- edits written through to the one input ------------------------------

BOOL CKQTextExpression::TreeIsInvertible()
{
    CKQAutoLock lock(&m_cs);
    if (!m_tree)
        return FALSE;
    // The answer is cached: 0 is not known yet, 1 is yes, 2 is no. Code that changes the text, the
    // inputs or their sources sets it back to 0.
    if (m_invertible == 0)
        m_invertible = m_tree->IsInvertible() ? 1 : 2;
    return m_invertible == 1;
}

// Finds the object that an edit of the output should go to. On the way, time and value are
// rewritten from those of the output to those the input must receive, so callers pass the changed
// numbers on to the target.
HRESULT CKQTextExpression::FindEditTarget(double* time, double* value, REFIID riid, void** target)
{
    *target = nullptr;
    ComPtr<IUnknown> source;
    {
        CKQAutoLock lock(&m_cs);
        LONG number = 0;
        if (m_bypass) {
            // In bypass the output equals the first input, so time and value stay as they are.
            number = NumberAtPort(0);
        } else {
            if (!m_tree)
                return E_FAIL;
            // The inversion works on copies, so when it fails the caller's time and value are
            // untouched.
            double t = time ? *time : 0;
            double v = value ? *value : 0;
            const HRESULT hr = m_tree->InvertToInput(&t, &v, &number);
            if (FAILED(hr))
                return hr;
            if (time)
                *time = t;
            if (value)
                *value = v;
        }
        source = ComPtr<IUnknown>(SourceOf(number));
    }
    if (!source)
        return E_FAIL;
    bool editable = false;
    // A source can itself be an expression whose formula cannot be inverted; it answers this
    // request from TreeIsInvertible. An edit must not be sent into it. A source that does not
    // answer the request is taken as editable.
    if (queryFlag(source.get(), KQREQUEST_ExpressionFirst, &editable) == S_OK && !editable)
        return E_FAIL;
    return source->QueryInterface(riid, target);
}

STDMETHODIMP CKQTextExpression::SetKey(double time, double value, double tolerance, IUnknown* originator)
{
    ComPtr<IKQVarDoubleToDouble> target;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQVarDoubleToDouble, target.put_void()))) {
        // Nothing was stored, but a change is still announced so that listeners read the unchanged
        // value again. The originator is not called, and S_FALSE tells it that the key was not
        // set.
        SendChange(originator);
        return S_FALSE;
    }
    return target->SetKey(time, value, tolerance, nullptr);
}

STDMETHODIMP CKQTextExpression::SetConstantValue(double time, double value, IUnknown* originator)
{
    ComPtr<IKQVarDoubleToDouble> target;
    const double wanted = value;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQVarDoubleToDouble, target.put_void()))) {
        SendChange(originator);
        return S_FALSE;
    }
    HRESULT hr = target->SetConstantValue(time, value, nullptr);
    double now = 0;
    (void)wanted;
    // The source did not take the value as asked and now holds another one. Listeners are told so
    // that they show the real value, and the call then counts as done.
    if (hr == S_FALSE && SUCCEEDED(target->GetValueAt(0.0, &now)) && now != value) {
        SendChange(originator);
        hr = S_OK;
    }
    return hr;
}

STDMETHODIMP CKQTextExpression::IsKeyAt(double time, double tolerance)
{
    ComPtr<IKQVarDoubleToDouble> target;
    double value = 0;
    const HRESULT hr = FindEditTarget(&time, &value, IID_IKQVarDoubleToDouble, target.put_void());
    return FAILED(hr) ? hr : target->IsKeyAt(time, tolerance);
}

STDMETHODIMP CKQTextExpression::RemoveKey(double time, double tolerance, IUnknown* originator)
{
    ComPtr<IKQVarDoubleToDouble> target;
    double value = 0;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQVarDoubleToDouble, target.put_void()))) {
        SendChange(originator);
        return S_FALSE;
    }
    return target->RemoveKey(time, tolerance, nullptr);
}

STDMETHODIMP CKQTextExpression::RemoveAllKeys(IUnknown* originator)
{
    ComPtr<IKQVarDoubleToDouble> target;
    // Time and value have no meaning for this call. They are there because the inversion, which
    // finds the input, needs a starting point.
    double time = 0;
    double value = 0;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQVarDoubleToDouble, target.put_void()))) {
        SendChange(originator);
        return S_FALSE;
    }
    return target->RemoveAllKeys(originator);
}

// Answers the four key searches: 0 is the first key, 1 the last, 2 the previous and 3 the next.
// The time is converted to the input's time, the source is searched there, and the key found is
// converted back.
HRESULT CKQTextExpression::KeyQuery(int which, double time, double* out, double tolerance)
{
    if (!out)
        return E_POINTER;
    CKQExpressionTreeInputNode* input = nullptr;
    ComPtr<IKQVarDoubleToDouble> target;
    CKQExpressionTree* tree = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        if (!m_tree)
            return E_FAIL;
        tree = m_tree;
        // A reference of its own keeps the tree alive after the lock is released, even if the text
        // is replaced during the search.
        tree->AddRef();
    }
    double t = which >= 2 ? time : 0.0;
    double v = 0;
    HRESULT hr = tree->InvertValue(&t, &v, &input);
    // Any result other than S_OK means that there is no single input to search. A success code
    // such as S_FALSE is turned into E_FAIL so that callers do not read an unset time.
    if (hr != S_OK) {
        tree->Release();
        return FAILED(hr) ? hr : E_FAIL;
    }
    ComPtr<IUnknown> source;
    {
        CKQAutoLock lock(&m_cs);
        source = ComPtr<IUnknown>(SourceOf(input->GetNumber()));
    }
    if (!source || FAILED(source->QueryInterface(IID_IKQVarDoubleToDouble, target.put_void()))) {
        input->Release();
        tree->Release();
        return E_FAIL;
    }
    double key = 0;
    switch (which) {
    case 0: hr = target->GetFirstKey(&key); break;
    case 1: hr = target->GetLastKey(&key); break;
    case 2: hr = target->GetPreviousKey(t, &key, tolerance); break;
    default: hr = target->GetNextKey(t, &key, tolerance); break;
    }
    if (SUCCEEDED(hr)) {
        // The key is in the source's time and is converted before it is returned. If that fails,
        // the output parameter is not written.
        const HRESULT mapped = tree->MapTimeToInput(input, &key);
        if (FAILED(mapped))
            hr = mapped;
        else
            *out = key;
    }
    input->Release();
    tree->Release();
    return hr;
}

STDMETHODIMP CKQTextExpression::GetFirstKey(double* time)
{
    return KeyQuery(0, 0, time, 0);
}

STDMETHODIMP CKQTextExpression::GetLastKey(double* time)
{
    return KeyQuery(1, 0, time, 0);
}

STDMETHODIMP CKQTextExpression::GetPreviousKey(double time, double* out, double tolerance)
{
    return KeyQuery(2, time, out, tolerance);
}

STDMETHODIMP CKQTextExpression::GetNextKey(double time, double* out, double tolerance)
{
    return KeyQuery(3, time, out, tolerance);
}

STDMETHODIMP CKQTextExpression::ScaleTime(double, IUnknown* originator)
{
    // The time of an expression is not scaled or shifted through to its input. The call changes
    // nothing, has listeners read the value again and returns S_FALSE.
    SendChange(originator);
    return S_FALSE;
}

STDMETHODIMP CKQTextExpression::ShiftTime(double, IUnknown* originator)
{
    SendChange(originator);
    return S_FALSE;
}

STDMETHODIMP CKQTextExpression::SetTempValue(double time, double value, double tolerance, IUnknown* sender)
{
    ComPtr<IKQTemporaryValue> target;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQTemporaryValue, target.put_void()))) {
        SendChange(sender);
        return S_FALSE;
    }
    return target->SetTempValue(time, value, tolerance, nullptr);
}

STDMETHODIMP CKQTextExpression::RemoveTempValue(IUnknown* sender)
{
    ComPtr<IKQTemporaryValue> target;
    double time = 0;
    double value = 0;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQTemporaryValue, target.put_void()))) {
        SendChange(sender);
        return S_FALSE;
    }
    return target->RemoveTempValue(sender);
}

STDMETHODIMP CKQTextExpression::HasTempValue(BOOL* has)
{
    if (!has)
        return E_POINTER;
    ComPtr<IKQTemporaryValue> target;
    double time = 0;
    double value = 0;
    if (FAILED(FindEditTarget(&time, &value, IID_IKQTemporaryValue, target.put_void()))) {
        *has = FALSE;
        return S_FALSE;
    }
    return target->HasTempValue(has);
}

STDMETHODIMP CKQTextExpression::CommitTempValue()
{
    ComPtr<IKQTemporaryValue> target;
    double time = 0;
    double value = 0;
    // Without a target there is no temporary value to commit, and this is reported as an error,
    // unlike the S_FALSE of the other temporary-value calls.
    if (FAILED(FindEditTarget(&time, &value, IID_IKQTemporaryValue, target.put_void())))
        return E_FAIL;
    return target->CommitTempValue();
}

STDMETHODIMP CKQTextExpression::GetCurveInfo(tagKQFCURVEINFO* info)
{
    ComPtr<IKQFCurveInfo> target;
    double time = 0;
    double value = 0;
    const HRESULT hr = FindEditTarget(&time, &value, IID_IKQFCurveInfo, target.put_void());
    return FAILED(hr) ? hr : target->GetCurveInfo(info);
}

// ---- data aliases ---------------------------------------------------------

STDMETHODIMP CKQTextExpression::GetOutputAliases(IUnknown*, double start, double stop, IKQEnumGraphDataAliases** out)
{
    return GetOutputAliasesAtRate(0, start, stop, 0, out);
}

STDMETHODIMP CKQTextExpression::GetOutputAliasesAtRate(ULONG, double start, double stop, double rate,
                                                       IKQEnumGraphDataAliases** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    CKQDataAliasArray own;
    bool bypass = false;
    LONG first = 0;
    CKQExpressionTree* tree = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        // The operator's own alias is built when first needed and kept until the text, default,
        // range or bypass changes.
        if (m_outputAliases.GetNumAliases() == 0) {
            // The operator's own identity: its class, what it computes, its
            // default value and range.
            CKQSimpleExecutionState state;
            state.StreamGUID(CLSID_KQTextExpression);
            // An invalid or bypassed formula is represented by a fixed word instead of its text,
            // as the text then has no effect on the output.
            std::wstring text = L"InvalidExpression";
            if (m_bypass)
                text = L"Bypass";
            else if (m_tree && m_invalid == 0)
                m_tree->ToText(&text);
            for (wchar_t c : text)
                state.StreamUInt16(static_cast<USHORT>(c));
            // The closing zero marks where the text ends, so its last characters cannot run
            // together with the numbers that follow.
            state.StreamUInt16(0);
            // Default and range go into the identity because they can alter the output while the
            // text stays the same.
            state.StreamDouble(m_default);
            state.StreamDouble(m_minimum);
            state.StreamDouble(m_maximum);
            GUID content = GUID_NULL;
            CKQDataAliasCorrelator::CorrelateOutputAlias(state, content);
            tagKQGRAPHDATAALIAS alias{CKQTime::HugeNegative.GetSeconds(), CKQTime::HugePositive.GetSeconds(),
                                      std::nan(""), GUID_NULL};
            alias.idContent = content;
            // A formula that is not animated gets a fixed source time in place of NaN.
            if (!m_bypass && m_tree && !m_tree->IsAnimated(false))
                alias.dSource = CKQTime::HugeNegative.GetSeconds();
            m_outputAliases.AddAlias(alias);
        }
        own = m_outputAliases;
        bypass = m_bypass;
        first = NumberAtPort(0);
        tree = m_tree;
        // The tree is referenced and the own aliases are copied, so the inputs can be asked for
        // theirs without holding the lock.
        if (tree)
            tree->AddRef();
    }
    CKQDataAliasArray inputs;
    if (bypass) {
        ComPtr<IKQEnumGraphDataAliases> given;
        if (first > 0 && SUCCEEDED(GetInputDataAliases(first, 0, start, stop, rate, given.put())) && given) {
            CKQEnumDataAliases copy(given.get());
            inputs = copy;
        }
    } else if (tree) {
        tree->GetDataAliasArray(start, stop, rate, &inputs);
    }
    if (tree)
        tree->Release();
    CKQDataAliasArray result;
    // Aliases from the inputs are combined with the operator's own, so the result changes when
    // either does. Without any, as for a formula of constants, the own alias for the span is the
    // whole answer.
    if (inputs.GetNumAliases() > 0)
        CKQDataAliasCorrelator::CorrelateOutputAliases(CKQSpan(start, stop), inputs, own, 1, result);
    else
        own.GetAliases(CKQSpan(start, stop), result);
    *out = new (std::nothrow) CKQEnumDataAliases(result);
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Lets a source hand in its new aliases for a span. A null enumerator stands for an empty list,
// and an object that is not a source of this operator gives E_INVALIDARG.
HRESULT CKQTextExpression::UpdateInputAliases(IUnknown* source, double start, double stop,
                                              IKQEnumGraphDataAliases* aliases)
{
    bool changed = false;
    {
        CKQAutoLock lock(&m_cs);
        LONG index = -1;
        for (std::size_t i = 0; i < m_sources.size(); ++i)
            if (m_sources[i] && KQIsSameObject(m_sources[i], source) == S_OK)
                index = static_cast<LONG>(i);
        if (index < 0)
            return E_INVALIDARG;
        CKQDataAliasArray given;
        if (aliases) {
            CKQEnumDataAliases copy(aliases);
            given = copy;
        }
        CKQDataAliasArray current;
        m_inputAliases[index].GetAliases(CKQSpan(start, stop), current);
        // Aliases equal to the cached ones change nothing and are not announced, which spares
        // everything behind the output a needless update.
        if (current != given) {
            m_inputAliases[index].ReplaceAliases(CKQSpan(start, stop), given);
            m_invertible = 0;
            changed = true;
        }
    }
    if (changed) {
        CheckInputs();
        SendChange(nullptr);
    }
    return S_OK;
}

// ---- graph requests -------------------------------------------------------

STDMETHODIMP CKQTextExpression::RequestData(IUnknown*, tagKQGRAPHPARAM* param, tagKQGRAPHDATA* data)
{
    if (!param || !data)
        return E_POINTER;
    if (param->idDataType != KQDATATYPE_GRAPHQUERY || param->cbSize < KQGRAPHQUERYPARAM_SIZE ||
        (data->idDataType != KQDATATYPE_OBJECTRESULT && data->idDataType != KQDATATYPE_QUERYRESULT))
        return S_FALSE;
    // The flag and the identifier exist in the larger record alone. Requests that use them test
    // this first, while the others use just the fields of the object record.
    const bool flagRecord = data->idDataType == KQDATATYPE_QUERYRESULT && data->cbSize == KQQUERYRESULT_SIZE;
    auto* object = static_cast<tagKQOBJECTRESULT*>(data);
    auto* query = static_cast<tagKQQUERYRESULT*>(data);
    const GUID request = param->idRequest;
    if (request == KQREQUEST_FINDNODE) {
        if (!flagRecord)
            return S_FALSE;
        // The caller puts the node it looks for in pUnkResult. The operator compares itself first
        // and then passes the same request to its inputs, port by port, until one sets the flag.
        // S_OK does not mean found; bFound tells.
        if (KQIsSameObject(object->pUnkResult, Identity()) == S_OK) {
            query->bFound = true;
            return S_OK;
        }
        for (ULONG i = 0; i < GetNumInputPorts() && !query->bFound; ++i)
            if (CKQPortIn* port = GetInputPort(i))
                port->RequestData(Identity(), param, data);
        return S_OK;
    }
    if (request == KQREQUEST_GETPROPERTYID) {
        if (!flagRecord)
            return S_FALSE;
        CKQAutoLock lock(&m_cs);
        query->idProperty = m_propertyId;
        return S_OK;
    }
    if (request == KQREQUEST_SETPROPERTYID) {
        if (!flagRecord)
            return S_FALSE;
        bool changed = false;
        {
            CKQAutoLock lock(&m_cs);
            if (query->idProperty != m_propertyId) {
                m_propertyId = query->idProperty;
                m_modified = true;
                changed = true;
            }
        }
        // Sent after the lock is released, and just when the identifier really changed.
        if (changed)
            SendEvent(KQPROPID_ExpressionIdentifierChanged);
        return S_OK;
    }
    if (request == KQREQUEST_ExpressionFirst) {
        if (!flagRecord)
            return S_FALSE;
        // An expression fed by this one reads this answer in FindEditTarget, so edits pass through
        // a chain of expressions just as far as each formula can be inverted.
        query->bFound = TreeIsInvertible() != FALSE;
        return S_OK;
    }
    if (request == KQREQUEST_ExpressionSecond) {
        if (!flagRecord)
            return S_FALSE;
        CKQAutoLock lock(&m_cs);
        query->bFound = false;
        CKQExpressionTree* copy = nullptr;
        // The question is put to a clone, so the tree in use is not touched. The clone borrows
        // this operator as owner to reach the inputs and gives it back before its release.
        if (m_tree && SUCCEEDED(m_tree->Clone(&copy))) {
            copy->SetOwner(this);
            bool depends = false;
            query->bFound = copy->IsTimeInvertible(&depends);
            copy->SetOwner(nullptr);
            copy->Release();
        }
        return S_OK;
    }
    if (request == KQREQUEST_VARIABLEVALUE) {
        const HRESULT hr = Eval(static_cast<tagKQGRAPHQUERYPARAM*>(param)->tTime.seconds, TRUE, &object->dValue);
        // A default value given in place of a computed one comes back as S_FALSE, which this
        // request reports as a failure.
        return hr == S_OK ? S_OK : E_FAIL;
    }
    if (request == KQREQUEST_EDITTARGET) {
        ComPtr<IUnknown> target;
        double time = 0;
        double value = 0;
        if (FAILED(FindEditTarget(&time, &value, IID_IUnknown, target.put_void())))
            return E_FAIL;
        // The reference moves to the caller, who must release it.
        object->pUnkResult = target.detach();
        return S_OK;
    }
    if (request == KQREQUEST_GETINNERMOSTPROPERTYNODE || request == KQREQUEST_REPLACEINNERMOSTPROPERTYNODE) {
        ComPtr<IKQRequestData> target;
        double time = 0;
        double value = 0;
        if (FAILED(FindEditTarget(&time, &value, IID_IKQRequestData, target.put_void()))) {
            if (request == KQREQUEST_GETINNERMOSTPROPERTYNODE)
                object->pUnkResult = nullptr;
            return S_FALSE;
        }
        // The request is handed on to the source, which may be an expression too and hand it on
        // again, until the innermost node is reached.
        return target->RequestData(nullptr, param, data);
    }
    // Any other request is taken as an interface identifier, and the interface is returned in
    // pUnkResult.
    return QueryInterface(request, reinterpret_cast<void**>(&object->pUnkResult));
}

// ---- persistence ----------------------------------------------------------

STDMETHODIMP CKQTextExpression::GetClassID(CLSID* clsid)
{
    if (!clsid)
        return E_POINTER;
    *clsid = CLSID_KQTextExpression;
    return S_OK;
}

STDMETHODIMP CKQTextExpression::IsDirty()
{
    std::vector<std::pair<IUnknown*, GUID>> sources;
    {
        CKQAutoLock lock(&m_cs);
        if (m_modified)
            return S_OK;
        // The sources are referenced and paired with their stored identifiers under the lock, then
        // asked outside it.
        for (std::size_t i = 0; i < m_sources.size(); ++i) {
            if (m_sources[i])
                m_sources[i]->AddRef();
            sources.emplace_back(m_sources[i], m_sourceIds[i]);
        }
    }
    bool dirty = false;
    for (auto& [source, stored] : sources) {
        GUID current = GUID_NULL;
        bool found = false;
        if (source)
            queryFlag(source, KQREQUEST_GETPROPERTYID, &found, &current);
        // The operator is dirty as well when an input now leads to a source with another
        // identifier than the one stored. An input that lost its source reads as GUID_NULL and so
        // differs from a stored identifier.
        if (current != stored)
            dirty = true;
        if (source)
            source->Release();
    }
    return dirty ? S_OK : S_FALSE;
}

STDMETHODIMP CKQTextExpression::GetSizeMax(ULARGE_INTEGER* size)
{
    if (!size)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    // What Save writes: the chunk header, the text, the identifier, the
    // count, 4 + 16 per input, the bypass flag and the name.
    const wchar_t* name = GetName() ? GetName() : kKQExpressionNodeName;
    // Must stay in step with Save. With two inputs the fixed parts come to 12 + 16 + 4 + 40 + 1 =
    // 73 bytes, and the two strings are added to that.
    size->QuadPart = 12 + CKQStreamHelper::GetSizeOfUnicodeString(m_text.c_str()) + 16 + 4 + 20ull * m_inputMap.size() +
                     1 + CKQStreamHelper::GetSizeOfUnicodeString(name);
    return S_OK;
}

STDMETHODIMP CKQTextExpression::Save(IStream* stream, BOOL clearDirty)
{
    if (!stream)
        return E_POINTER;
    std::vector<std::pair<LONG, IUnknown*>> inputs;
    {
        CKQAutoLock lock(&m_cs);
        for (const auto& [number, port] : m_inputMap) {
            IUnknown* source = port < m_sources.size() ? m_sources[port] : nullptr;
            if (source)
                source->AddRef();
            inputs.emplace_back(number, source);
        }
    }
    // Each source's property identifier, asked outside the lock.
    std::vector<GUID> identifiers;
    for (auto& [number, source] : inputs) {
        GUID id = GUID_NULL;
        bool found = false;
        if (source) {
            queryFlag(source, KQREQUEST_GETPROPERTYID, &found, &id);
            source->Release();
        }
        identifiers.push_back(id);
    }
    CKQAutoLock lock(&m_cs);
    CKQStreamHelper helper(stream);
    helper.ChunkWriteOpen(KQEXPRESSION_CHUNK_ID, KQEXPRESSION_VERSION_0103);
    helper.PutUnicodeString(m_text.c_str());
    helper.PutGUID(m_propertyId);
    helper.PutUInt32(static_cast<ULONG>(inputs.size()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        helper.PutUInt32(static_cast<ULONG>(inputs[i].first));
        helper.PutGUID(identifiers[i]);
        // The identifiers just written become the ones that IsDirty compares with. The port is
        // looked up again by number, since inputs may have moved while the lock was free.
        const LONG port = PortIndexOf(inputs[i].first);
        if (port >= 0 && static_cast<std::size_t>(port) < m_sourceIds.size())
            m_sourceIds[port] = identifiers[i];
    }
    helper.PutBool(m_bypass ? TRUE : FALSE);
    helper.PutUnicodeString(GetName() ? GetName() : kKQExpressionNodeName);
    helper.ChunkWriteClose();
    const HRESULT hr = helper.GetStatus();
    if (SUCCEEDED(hr) && clearDirty)
        m_modified = false;
    return hr;
}

STDMETHODIMP CKQTextExpression::Load(IStream* stream)
{
    bool preset = false;
    {
        CKQAutoLock lock(&m_cs);
        preset = m_presetLoad;
    }
    return DoLoad(stream, preset);
}

STDMETHODIMP CKQTextExpression::LoadPreset(IStream* stream, ULONG)
{
    {
        CKQAutoLock lock(&m_cs);
        // Marks the load as a preset for the events sent during it. DoLoad is called without the
        // lock, and the mark is cleared whether or not it succeeds.
        m_presetLoad = true;
    }
    const HRESULT hr = DoLoad(stream, true);
    CKQAutoLock lock(&m_cs);
    m_presetLoad = false;
    return hr;
}

STDMETHODIMP CKQTextExpression::SavePreset(IStream* stream, BOOL clearDirty, ULONG)
{
    return Save(stream, clearDirty);
}

// Reads the whole chunk into local variables first and changes the operator after that, so a
// broken stream leaves the old formula and inputs in place. A preset load replaces text, bypass
// and name but keeps the inputs and their connections.
HRESULT CKQTextExpression::DoLoad(IStream* stream, bool preset)
{
    if (!stream)
        return E_POINTER;
    CKQStreamHelper helper(stream);
    // The chunk's end, read from its header, bounds the input count.
    ULONG start = 0;
    BYTE header[12] = {};
    ULONG read = 0;
    if (FAILED(helper.GetPos(&start)) || FAILED(helper.Read(header, 12, &read)) || read != 12)
        return STG_E_INVALIDHEADER;
    // Goes back to the start of the header, because ChunkReadOpen reads it again.
    helper.MovePos(STMHELPER_BACKWARD, 12);
    // The last four header bytes are the body size, lowest byte first: 2C 01 00 00 is 300.
    const ULONG bodySize = static_cast<ULONG>(header[8]) | static_cast<ULONG>(header[9]) << 8 |
                           static_cast<ULONG>(header[10]) << 16 | static_cast<ULONG>(header[11]) << 24;
    ULONG version = 0;
    HRESULT hr = helper.ChunkReadOpen(KQEXPRESSION_CHUNK_ID, &version);
    if (FAILED(hr))
        return hr;
    // Computed in 64 bits so that a large size cannot wrap around. A chunk at 100 with a body of
    // 300 ends at 412.
    const unsigned long long end = static_cast<unsigned long long>(start) + 12 + bodySize;

    std::wstring text;
    GUID identifier = GUID_NULL;
    std::vector<std::pair<LONG, GUID>> inputs;
    BOOL bypass = FALSE;
    std::wstring name = kKQExpressionNodeName;
    if (version >= KQEXPRESSION_VERSION_0100) {
        BSTR read = nullptr;
        if (FAILED(hr = helper.GetBSTR(&read)))
            return hr;
        text = read ? read : L"";
        SysFreeString(read);
        if (version >= KQEXPRESSION_VERSION_0103) {
            hr = helper.GetGUID(&identifier);
        } else {
            ULONG first = 0;
            hr = helper.GetUInt32(&first);
            // Versions before 0103 stored 32 bits of an identifier. They become its first field
            // and the rest stays zero.
            identifier.Data1 = first;
        }
        ULONG count = 0;
        if (SUCCEEDED(hr))
            hr = helper.GetUInt32(&count);
        if (FAILED(hr))
            return hr;
        // An input takes 4 bytes for its number plus an identifier of 16 bytes, or of 4 in the
        // older versions.
        const ULONG perInput = version >= KQEXPRESSION_VERSION_0103 ? 20 : 8;
        ULONG position = 0;
        helper.GetPos(&position);
        // Refuses a count that the rest of the chunk cannot hold, before the loop starts. With 100
        // bytes left and 20 per input, 5 pass and 6 do not. The minimum keeps the subtraction from
        // going below zero when the position is past the end.
        if (static_cast<unsigned long long>(count) * perInput > end - std::min<unsigned long long>(position, end))
            return STG_E_READFAULT;
        for (ULONG i = 0; i < count; ++i) {
            ULONG number = 0;
            GUID source = GUID_NULL;
            hr = helper.GetUInt32(&number);
            if (version >= KQEXPRESSION_VERSION_0103) {
                if (SUCCEEDED(hr))
                    hr = helper.GetGUID(&source);
            } else if (SUCCEEDED(hr)) {
                ULONG first = 0;
                hr = helper.GetUInt32(&first);
                source.Data1 = first;
            }
            if (FAILED(hr))
                return hr;
            // Zero would make AddInputNumber choose a number by itself, and a repeated number
            // would be refused there, so both are rejected while the operator is still unchanged.
            if (number == 0 || number > 0x7FFFFFFF ||
                std::any_of(inputs.begin(), inputs.end(), [&](const auto& e) { return e.first == LONG(number); }))
                return STG_E_READFAULT;
            inputs.emplace_back(static_cast<LONG>(number), source);
        }
        // The bypass flag came with version 0101 and the name with 0102. Older chunks keep the
        // defaults set above.
        if (version >= KQEXPRESSION_VERSION_0101 && FAILED(hr = helper.GetBool(&bypass)))
            return hr;
        if (version >= KQEXPRESSION_VERSION_0102) {
            BSTR stored = nullptr;
            if (FAILED(hr = helper.GetBSTR(&stored)))
                return hr;
            name = stored ? stored : L"";
            SysFreeString(stored);
        }
    }
    if (FAILED(hr = helper.ChunkReadClose()))
        return hr;

    // Everything was read: only now does the operator change.
    {
        CKQAutoLock lock(&m_cs);
        // The old formula goes first, so it is not bound or evaluated against inputs that are
        // being removed and replaced.
        if (m_tree) {
            m_tree->SetOwner(nullptr);
            m_tree->Release();
            m_tree = nullptr;
        }
    }
    if (!preset)
        RemoveAllInputs();
    IKQPropertiesManager* manager = nullptr;
    {
        CKQAutoLock lock(&m_cs);
        for (auto& aliases : m_inputAliases)
            aliases.RemoveAllAliases();
        m_outputAliases.RemoveAllAliases();
        m_bypass = bypass != FALSE;
        SetName(name.c_str());
        manager = m_manager;
        if (manager)
            manager->AddRef();
    }
    if (!preset) {
        {
            CKQAutoLock lock(&m_cs);
            m_propertyId = identifier;
            // Switched off until all inputs exist. RemoveAllInputs has just switched it on again.
            m_binding = false;
        }
        if (identifier != GUID_NULL && manager)
            manager->RegisterProperty(Identity());
        for (const auto& [number, source] : inputs) {
            AddInputNumber(number, nullptr, 0);
            CKQAutoLock lock(&m_cs);
            const LONG port = PortIndexOf(number);
            // The stored identifier is kept even before the source is connected, so that IsDirty
            // can later compare it with the source that arrives.
            if (port >= 0)
                m_sourceIds[port] = source;
        }
        {
            CKQAutoLock lock(&m_cs);
            m_binding = !m_closed;
        }
        for (const auto& [number, source] : inputs) {
            LONG port = -1;
            {
                CKQAutoLock lock(&m_cs);
                port = PortIndexOf(number);
            }
            // The source with this identifier may not be loaded yet, so the connection is left
            // with the manager as pending instead of being made here.
            if (source != GUID_NULL && manager && port >= 0)
                manager->AddPendingConnection(static_cast<IKQMediaNode*>(this), static_cast<ULONG>(port), source);
        }
    }
    if (manager)
        manager->Release();
    {
        CKQAutoLock lock(&m_cs);
        // Keeps one alias entry per port, which code that indexes this vector by port relies on.
        m_inputAliases.resize(GetNumInputPorts());
        Compile(text.c_str());
        // Compile marks the operator as modified. After a full load it matches the stream and is
        // clean, while a preset counts as a change to be saved.
        m_modified = preset;
    }
    SendChange(nullptr);
    return S_OK;
}

// ---- pages, identity and properties ---------------------------------------

STDMETHODIMP CKQTextExpression::GetPages(CAUUID* pages)
{
    if (!pages)
        return E_POINTER;
    // Allocated with the COM task allocator because the caller frees the array with CoTaskMemFree.
    pages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pages->pElems) {
        pages->cElems = 0;
        return E_OUTOFMEMORY;
    }
    pages->cElems = 1;
    pages->pElems[0] = CLSID_KQTextExpressionPPG;
    return S_OK;
}

void* CKQTextExpression::ClassCast(REFGUID clsid)
{
    // Returns the object's own address without adding a reference.
    return clsid == CLSID_KQTextExpression ? this : nullptr;
}

STDMETHODIMP CKQTextExpression::GetShortName(wchar_t* buffer, ULONG size)
{
    if (!buffer)
        return E_POINTER;
    copyText(kKQExpressionNodeName, buffer, size);
    return S_OK;
}

STDMETHODIMP CKQTextExpression::GetLongName(wchar_t* buffer, ULONG size)
{
    return GetShortName(buffer, size);
}

STDMETHODIMP CKQTextExpression::GetThumbnail(HBITMAP* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    return E_NOTIMPL;
}

STDMETHODIMP CKQTextExpression::About(HWND)
{
    KQMessageBox(L"CKQTextExpression", L"This is a CKQTextExpression expression node", MB_OK);
    return S_OK;
}

STDMETHODIMP CKQTextExpression::Advise(IKQPropertyNotifySink* sink)
{
    return m_changeNotifier.Register(sink);
}

STDMETHODIMP CKQTextExpression::Unadvise(IKQPropertyNotifySink* sink)
{
    return m_changeNotifier.Unregister(sink);
}

STDMETHODIMP CKQTextExpression::GetValue(REFGUID id, KQVARIANT* out, const KQPARAMS*)
{
    if (!out)
        return E_POINTER;
    CKQAutoLock lock(&m_cs);
    if (id == KQPROPID_ExpressionDefaultValue) {
        out->vt = VT_R8;
        out->dblVal = m_default;
    } else if (id == KQPROPID_ExpressionNodeName) {
        out->vt = VT_BSTR;
        const wchar_t* name = GetName();
        // An empty name is replaced by the default node name. The string is a new one that the
        // caller has to free.
        out->bstrVal = SysAllocString(name && *name ? name : kKQExpressionNodeName);
    } else if (id == KQPROPID_ExpressionFrameBlock) {
        out->vt = 96;
        std::copy(std::begin(m_frameBlock), std::end(m_frameBlock), out->raw);
    } else if (id == KQPROPID_ExpressionFrameValue) {
        out->vt = VT_UI4;
        out->ulVal = m_frameValue;
    } else if (id == KQPROPID_ExpressionBypass) {
        out->vt = VT_BOOL;
        out->boolVal = m_bypass ? 1 : 0;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    return S_OK;
}

// The property's id decides which member of the value is read, so the caller must fill the
// matching one. An unknown id gives DISP_E_MEMBERNOTFOUND and changes nothing.
STDMETHODIMP CKQTextExpression::SetValue(REFGUID id, const KQVARIANT* value, const KQPARAMS*,
                                         IKQPropertyNotifySink* sink)
{
    if (!value)
        return E_POINTER;
    bool changed = false;
    {
        CKQAutoLock lock(&m_cs);
        if (id == KQPROPID_ExpressionDefaultValue) {
            if (value->dblVal != m_default) {
                m_default = value->dblVal;
                // The default is part of the output aliases, so they have to be built again.
                m_outputAliases.RemoveAllAliases();
                changed = true;
            }
        } else if (id == KQPROPID_ExpressionNodeName) {
            const wchar_t* now = GetName();
            // A null string is taken as an empty name.
            const wchar_t* wanted = value->bstrVal ? value->bstrVal : L"";
            if (!now || std::wcscmp(now, wanted) != 0) {
                SetName(wanted);
                changed = true;
            }
        } else if (id == KQPROPID_ExpressionFrameBlock) {
            if (!std::equal(std::begin(m_frameBlock), std::end(m_frameBlock), value->raw)) {
                std::copy(value->raw, value->raw + 16, m_frameBlock);
                changed = true;
            }
        } else if (id == KQPROPID_ExpressionFrameValue) {
            if (value->ulVal != m_frameValue) {
                m_frameValue = value->ulVal;
                changed = true;
            }
        } else if (id == KQPROPID_ExpressionBypass) {
            const bool bypass = value->boolVal != 0;
            if (bypass != m_bypass) {
                m_bypass = bypass;
                m_outputAliases.RemoveAllAliases();
                m_modified = true;
                changed = true;
            }
        } else {
            return DISP_E_MEMBERNOTFOUND;
        }
    }
    // Setting a value that is already there sends nothing, which keeps two listeners from
    // answering each other without end. The caller's sink is passed on as the originator.
    if (changed)
        SendChange(sink);
    return S_OK;
}

} // namespace dovrik
