/*
 * Reports errors through the global error manager and opens a viewer for a given object. Entries
 * are added between KQGEM_OpenEntryBracket and KQGEM_CloseEntryBracket; closing a bracket that is
 * not nested logs its entries and gathers those the dialog mask selects into one message box. The
 * quick reports run the whole sequence in a single call. Brackets, entries and masks live in the
 * manager, and 0 stands for failure where a bracket or entry number is returned. The viewer launch
 * at the end shares none of this state.
 */
#include "corbel/error_entries.h"

#include "registry_lookups.h"
#include "text_format.h"

#include <corbel/desktop_accessors.h>
#include <corbel/error_manager.h>
#include <corbel/kq_view.h>
#include <corbel/node_queries.h>
#include <corbel/running_mode.h>
#include <kestral/tolerant_number.h>

#include <platform/resource.h>
#include <platform/thread.h>

#include <cstdarg>
#include <cstring>
#include <cwchar>
#include <string>

using corbel::detail::QueryGenericObject;

namespace {

// The manager, looked up anew for each call and released with the holder.
template <class Face> class HeldService {
public:
    HeldService(REFCLSID clsid, REFIID iid)
    {
        // A failed lookup leaves the holder empty, so users test it before calling through it.
        if (FAILED(QueryGenericObject(clsid, iid, reinterpret_cast<void**>(&m_face))))
            m_face = nullptr;
    }
    ~HeldService()
    {
        if (m_face)
            m_face->Release();
    }
    // A copy would release the same reference a second time.
    HeldService(const HeldService&) = delete;
    HeldService& operator=(const HeldService&) = delete;
    Face* operator->() const { return m_face; }
    explicit operator bool() const { return m_face != nullptr; }

private:
    Face* m_face = nullptr;
};

using Manager = HeldService<IKQGlobalErrorManager>;

Manager ErrorManager()
{
    return Manager(CLSID_KQGlobalErrorManager, IID_IKQGlobalErrorManager);
}

// The first set bit in table order names the severity.
struct SeverityName {
    ULONG bit;
    const wchar_t* log;
    const wchar_t* box;
};
constexpr SeverityName kSeverities[] = {{0x01, L"FATAL", L"Fatal Error: "},
                                        {0x02, L"ERROR", L"Error: "},
                                        {0x04, L"WARNING", L"Warning: "},
                                        {0x08, L"INFORMATION", L"Information: "},
                                        {0x10, L"VERBOSE", L"Verbose: "}};

// Flags may combine several bits, and the most severe one wins: 0x06 is reported as an error, not
// a warning. Null means that none of the known bits is set.
const SeverityName* SeverityOf(ULONG flags)
{
    for (const auto& s : kSeverities)
        if (flags & s.bit)
            return &s;
    return nullptr;
}

// A field of at most `chars` characters.
std::wstring Bounded(std::wstring text, std::size_t chars)
{
    if (text.size() > chars)
        text.resize(chars);
    return text;
}

std::wstring Cut(std::wstring text)
{
    // One character less than the room, which leaves space for the terminator.
    return Bounded(std::move(text), KQGEM_TEXT_ROOM - 1);
}

std::wstring ModuleText(HINSTANCE module, ULONG id)
{
    // Zeroed, so an id without a string gives an empty text.
    wchar_t text[KQGEM_TEXT_ROOM] = {};
    LoadStringW(module, id, text, KQGEM_TEXT_ROOM);
    return text;
}

// Whether the format's first conversion takes a string.
bool FirstConversionIsString(const wchar_t* format, std::size_t& end)
{
    for (const wchar_t* p = format; *p; ++p) {
        if (*p != L'%')
            continue;
        // A doubled percent sign is literal text and takes no argument.
        if (p[1] == L'%') {
            ++p;
            continue;
        }
        const wchar_t* q = p + 1;
        // Skips flags, width, precision and size letters. The test for the terminator is needed
        // because wcschr finds it in any string, which would carry the scan past the end. A width
        // given as '*' stops the skip and makes the answer false, so such a format is expanded
        // whole.
        while (*q && std::wcschr(L"-+ #0123456789.lhw", *q))
            ++q;
        if (!*q)
            return false;
        // Index just behind the conversion, where ExpandMessage splits the format.
        end = static_cast<std::size_t>(q - format) + 1;
        return *q == L's' || *q == L'S';
    }
    return false;
}

// The message of the format form, in its room: a first string argument
// longer than the room enters as its first 297 characters and "...".
std::wstring ExpandMessage(const wchar_t* format, va_list args)
{
    if (!format)
        return {};
    std::size_t end = 0;
    if (FirstConversionIsString(format, end)) {
        // Peeking at the first argument uses it up, so this is done on a copy and args stays whole
        // for the ordinary path.
        va_list rest;
        va_copy(rest, args);
        const wchar_t* first = va_arg(rest, const wchar_t*);
        if (first && std::wcslen(first) > static_cast<std::size_t>(KQGEM_TEXT_ROOM)) {
            const std::wstring shortened = std::wstring(first, 297) + L"...";
            // The format is expanded in two parts, the first with the shortened string and the
            // second with the arguments after it: "Cannot open %s (%d)" has end 14 and splits into
            // "Cannot open %s" and " (%d)".
            const std::wstring head(format, end);
            std::wstring text = corbel::detail::FormatText(head.c_str(), shortened.c_str());
            text += corbel::detail::FormatTextV(format + end, rest);
            va_end(rest);
            return Cut(std::move(text));
        }
        va_end(rest);
    }
    return Cut(corbel::detail::FormatTextV(format, args));
}

ULONG AddEntry(ULONG helpId, ULONG severity, const std::wstring& message, const std::wstring& solution)
{
    Manager manager = ErrorManager();
    if (!manager)
        return 0;
    ULONG entry = 0;
    if (FAILED(manager->AddEntry(GetCurrentThreadId(), helpId, severity, message.c_str(), solution.c_str(), &entry)))
        return 0;
    return entry;
}

void LogEntry(IKQEventLogService* log, ULONG thread, ULONG helpId, ULONG severity, const std::wstring& message,
              const std::wstring& solution)
{
    const SeverityName* name = SeverityOf(severity);
    const std::wstring fields[5] = {
        Bounded(L"ThreadID=" + std::to_wstring(thread), 63),
        Bounded(L"HelpID=" + std::to_wstring(helpId), 63),
        Bounded(std::wstring(L"Severity=") + (name ? name->log : L""), 63),
        Bounded(L"ErrMsg=\"" + message + L"\"", 299),
        Bounded(L"SolMsg=\"" + solution + L"\"", 299),
    };
    const wchar_t* strings[5] = {fields[0].c_str(), fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                                 fields[4].c_str()};
    // Without a solution the fifth field is left out of the count instead of being logged empty.
    log->LogRecord(strings, solution.empty() ? 4 : 5);
}

} // namespace

ULONG KQGEM_OpenEntryBracket()
{
    Manager manager = ErrorManager();
    ULONG bracket = 0;
    if (!manager || FAILED(manager->OpenBracket(GetCurrentThreadId(), &bracket)))
        return 0;
    return bracket;
}

// Ends a bracket and, unless it is nested, reports its entries. S_FALSE means that it was nested,
// so nothing was logged or shown by this call; S_OK covers an empty bracket as well.
HRESULT KQGEM_CloseEntryBracket(ULONG bracket)
{
    if (bracket == 0)
        return E_FAIL;
    Manager manager = ErrorManager();
    if (!manager)
        return E_FAIL;
    BOOL nested = FALSE;
    if (SUCCEEDED(manager->IsNested(bracket, &nested)) && nested) {
        manager->CloseBracket(bracket);
        return S_FALSE;
    }
    ULONG count = 0;
    manager->GetEntryCount(bracket, &count);
    if (count == 0) {
        manager->CloseBracket(bracket);
        return S_OK;
    }
    ULONG mask = 0;
    // If the mask cannot be read it stays 0, and the entries are logged but none goes into the
    // box.
    manager->GetDialogDisplay(&mask);
    HeldService<IKQEventLogService> log(CLSID_KQEventLogService, IID_IKQEventLogService);
    HRESULT result = S_OK;
    std::wstring box;
    for (ULONG i = 0; i < count; ++i) {
        ULONG thread = 0;
        ULONG helpId = 0;
        ULONG severity = 0;
        wchar_t* message = nullptr;
        wchar_t* solution = nullptr;
        if (HRESULT hr = manager->GetEntry(bracket, i, &thread, &helpId, &severity, &message, &solution); FAILED(hr)) {
            // Leaves the loop but not the function: the box still shows the entries read so far,
            // and the bracket is still closed.
            result = hr;
            break;
        }
        const std::wstring messageText = message ? message : L"";
        const std::wstring solutionText = solution ? solution : L"";
        // The texts are allocated for the caller and already copied above; CoTaskMemFree accepts
        // null.
        CoTaskMemFree(message);
        CoTaskMemFree(solution);
        if (log)
            LogEntry(log.operator->(), thread, helpId, severity, messageText, solutionText);
        if (severity & mask) {
            const SeverityName* name = SeverityOf(severity);
            box += (name ? name->box : L"") + messageText + L"\n";
            if (!solutionText.empty())
                box += L"Solution: " + solutionText + L"\n";
            box += L"\n";
        }
    }
    // Shown only with a user interface, and always on the main thread.
    if (!box.empty() && !KQIsAppRunningWithoutUI())
        KQPostMessageBox(box.c_str(), 1);
    // The bracket is closed after its entries have been read out, and a result other than S_OK
    // replaces one kept from the loop.
    if (HRESULT hr = manager->CloseBracket(bracket); hr != S_OK)
        result = hr;
    return result;
}

ULONG KQGEM_AddNewEntry(HINSTANCE module, ULONG helpId, ULONG severity, ULONG messageId, ULONG solutionId)
{
    const std::wstring message = ModuleText(module, messageId);
    // Solution id 0 means that there is no solution text.
    const std::wstring solution = solutionId ? ModuleText(module, solutionId) : std::wstring();
    return AddEntry(helpId, severity, message, solution);
}

ULONG KQGEM_AddNewEntry(ULONG helpId, ULONG severity, const wchar_t* format, ...)
{
    va_list args;
    va_start(args, format);
    const std::wstring message = ExpandMessage(format, args);
    va_end(args);
    return AddEntry(helpId, severity, message, std::wstring());
}

HRESULT KQGEM_QuickReport(HINSTANCE module, ULONG helpId, ULONG severity, ULONG messageId, ULONG solutionId)
{
    const ULONG bracket = KQGEM_OpenEntryBracket();
    if (bracket == 0)
        return E_FAIL;
    if (KQGEM_AddNewEntry(module, helpId, severity, messageId, solutionId) != 0)
        return KQGEM_CloseEntryBracket(bracket);
    // The entry could not be added, but the bracket must still be closed; the result is E_FAIL
    // whatever closing returns.
    KQGEM_CloseEntryBracket(bracket);
    return E_FAIL;
}

HRESULT KQGEM_QuickReport(ULONG helpId, ULONG severity, const wchar_t* format, ...)
{
    const ULONG bracket = KQGEM_OpenEntryBracket();
    if (bracket == 0)
        return E_FAIL;
    HRESULT added = E_FAIL;
    {
        Manager manager = ErrorManager();
        if (!manager)
            return E_FAIL;
        // The expansion is cut to the entry's room like any other message.
        va_list args;
        va_start(args, format);
        const std::wstring message = Cut(format ? corbel::detail::FormatTextV(format, args) : std::wstring());
        va_end(args);
        ULONG entry = 0;
        added = manager->AddEntry(GetCurrentThreadId(), helpId, severity, message.c_str(), L"", &entry);
    }
    const HRESULT closed = KQGEM_CloseEntryBracket(bracket);
    // The result of closing comes first, so a report made inside another bracket returns S_FALSE;
    // otherwise the result of adding the entry is returned.
    return closed != S_OK ? closed : added;
}

// The mask uses the bits of kSeverities: 0x03 lets fatal errors and errors into the message box.
// Entries outside it are still logged.
HRESULT KQGEM_SetDialogDisplay(ULONG mask)
{
    Manager manager = ErrorManager();
    if (!manager)
        return E_FAIL;
    manager->SetDialogDisplay(mask);
    return S_OK;
}

HRESULT KQGEM_SetStatusbarDisplay(ULONG mask)
{
    Manager manager = ErrorManager();
    if (!manager)
        return E_FAIL;
    manager->SetStatusbarDisplay(mask);
    return S_OK;
}

// ---- Viewer launch ----

namespace {

// {08190263-B167-4CE6-A6E4-CF4291F4EE55}
constexpr GUID kViewerClass = {0x08190263, 0xB167, 0x4CE6, {0xA6, 0xE4, 0xCF, 0x42, 0x91, 0xF4, 0xEE, 0x55}};
// {2517B145-6A4B-4E1E-8B13-D8FE65D7BD1B}
constexpr GUID kViewerContents = {0x2517B145, 0x6A4B, 0x4E1E, {0x8B, 0x13, 0xD8, 0xFE, 0x65, 0xD7, 0xBD, 0x1B}};
// The content the viewer shows is reached through its controller face, and
// its window through the second view face.
constexpr const GUID& kViewerContent = IID_IViewerController;
constexpr const GUID& kViewerWindow = IID_IKQView2;

} // namespace

// The viewer's interfaces by position; the slots not called are reserved. No
// class here implements them, so they keep external linkage: in an anonymous
// namespace the optimizer may take every call through them for a call of a
// pure virtual method.
namespace viewer_launch {

// The numbers count vtable slots from 0, with the three IUnknown methods in 0 to 2. Removing or
// reordering a reserved method would send the named calls to the wrong slot.
struct IViewerContents : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(GetContent)(DWORD index, REFIID iid, void** content) PURE; // 6
};
struct IViewerContent : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Reserved5)() PURE;
    STDMETHOD(Request)(DWORD index, void* request) PURE; // 6
};
struct IViewerWindow : IUnknown {
    STDMETHOD(Reserved3)() PURE;
    STDMETHOD(Reserved4)() PURE;
    STDMETHOD(Show)(DWORD flags) PURE; // 5
    STDMETHOD(Reserved6)() PURE;
    STDMETHOD(Reserved7)() PURE;
    STDMETHOD(Reserved8)() PURE;
    STDMETHOD(GetWindow)(HWND* window) PURE; // 9
};

} // namespace viewer_launch

namespace {

using viewer_launch::IViewerContent;
using viewer_launch::IViewerContents;
using viewer_launch::IViewerWindow;

// The 64-byte request that shows an object: the code 264, the object and an
// undefined time, everything else zero. Its fields keep their order; the
// pointer takes its natural width and alignment here.
struct ViewerRequest {
    DWORD code = 264;
    DWORD zeros[4] = {};
    IUnknown* object = nullptr;
    double time = CKQDouble::Undefined;
    BYTE rest[64 - 40] = {};
};
// Holds with 8-byte pointers: the DWORDs fill 20 bytes, 4 bytes of padding follow, the object lies
// at 24, the time at 32, and 24 zero bytes from 40 make 64.
static_assert(sizeof(ViewerRequest) == 64);

template <class T> void ReleaseIf(T* p)
{
    if (p)
        p->Release();
}

} // namespace

// Creates a viewer, asks its content to show the object, and then captions and shows the window.
// E_POINTER is returned for a null object and also when the viewer or its content cannot be
// obtained.
HRESULT KQLaunchNewViewer(IUnknown* object, const wchar_t* caption, IUnknown** view)
{
    if (!object)
        return E_POINTER;
    if (view)
        *view = nullptr;
    IUnknown* created = nullptr;
    if (FAILED(KQCreateView(kViewerClass, &created, FALSE)) || !created)
        return E_POINTER;
    IViewerContents* contents = nullptr;
    IViewerContent* content = nullptr;
    HRESULT result = E_POINTER;
    if (SUCCEEDED(created->QueryInterface(kViewerContents, reinterpret_cast<void**>(&contents))) && contents &&
        SUCCEEDED(contents->GetContent(0, kViewerContent, reinterpret_cast<void**>(&content))) && content) {
        ViewerRequest request;
        request.object = object;
        result = content->Request(0, &request);
        if (SUCCEEDED(result)) {
            IViewerWindow* window = nullptr;
            // A viewer without this interface does not fail the launch: result already holds the
            // outcome of the request. The caption is set before the window is shown.
            if (SUCCEEDED(created->QueryInterface(kViewerWindow, reinterpret_cast<void**>(&window))) && window) {
                HWND handle = nullptr;
                if (caption && SUCCEEDED(window->GetWindow(&handle)))
                    KQViewMessage_SetCaption(handle, caption);
                window->Show(0);
                window->Release();
            }
            if (view) {
                // The caller gets a reference of its own, because the one from creation is
                // released below on success and failure alike.
                created->AddRef();
                *view = created;
            }
        }
    }
    ReleaseIf(content);
    ReleaseIf(contents);
    created->Release();
    return result;
}
