/*
 * Shows message boxes, or stands in for the user when the program runs without a user interface.
 * The overloads that take resource identifiers load their strings and call the text overloads,
 * which either show a task-modal box or let KQReturnServerBehavior log the text and pick an
 * answer. CPostMessageBoxNotifySink serves other threads: Post copies the text and hands it to the
 * cross-thread notifier, Notify shows the box, and ReleaseUserData frees the copy.
 */
#include "corbel/message_box.h"

#include "corbel/running_mode.h"
#include "message_box_ui.h"
#include "registry_lookups.h"
#include "text_format.h"

#include <platform/resource.h>

#include <cstdlib>
#include <cwchar>
#include <vector>

UINT KQGetInformationMessageBoxIcon() { return MB_ICONINFORMATION; }
UINT KQGetErrorMessageBoxIcon() { return MB_ICONERROR; }
UINT KQGetWarningMessageBoxIcon() { return MB_ICONWARNING; }
UINT KQGetQuestionMessageBoxIcon() { return MB_ICONQUESTION; }

UINT KQReturnServerBehavior(const wchar_t* text, UINT style)
{
    // Answers by box type for the first, second and third default button.
    static constexpr UINT kAnswers[6][3] = {
        {IDOK, IDOK, IDOK},           {IDOK, IDCANCEL, IDOK},  {IDABORT, IDRETRY, IDIGNORE},
        {IDYES, IDNO, IDCANCEL},      {IDYES, IDNO, IDYES},    {IDRETRY, IDCANCEL, IDRETRY},
    };
    const UINT type = style & MB_TYPEMASK;
    // The default button sits in bits 8 to 11. MB_YESNO | MB_DEFBUTTON2 gives type 4 and button 1,
    // hence IDNO; a fourth default button gives 3 and is treated as the first.
    UINT button = (style >> 8) & 0xF;
    if (button > 2)
        button = 0;
    // Box types past the table's six rows, such as MB_CANCELTRYCONTINUE, answer IDOK.
    const UINT answer = type < 6 ? kAnswers[type][button] : IDOK;
    const std::wstring line = corbel::detail::FormatText(L"Message Box: %s - Returned Value: %d\n",
                                                         text ? text : L"", static_cast<int>(answer));
    KQServerLogMessage(line.c_str(), FALSE);
    return answer;
}

UINT KQMessageBox(const wchar_t* text, UINT style)
{
    if (KQIsAppRunningWithoutUI())
        return KQReturnServerBehavior(text, style);
    const std::wstring body = text ? text : L"";
    UINT answer = corbel::detail::ShowMessageBox(body, nullptr, style | MB_TASKMODAL);
    // An answer of 0 names no button, so the box is tried once more. A second 0 goes back to the
    // caller.
    if (answer == 0)
        answer = corbel::detail::ShowMessageBox(body, nullptr, style | MB_TASKMODAL);
    return answer;
}

UINT KQMessageBox(const wchar_t* text, const wchar_t* caption, UINT style)
{
    if (KQIsAppRunningWithoutUI())
        return KQReturnServerBehavior(text, style);
    const std::wstring body = text ? text : L"";
    // A null caption becomes an empty title here, whereas the overload without a caption passes no
    // title at all.
    const std::wstring title = caption ? caption : L"";
    UINT answer = corbel::detail::ShowMessageBox(body, &title, style | MB_TASKMODAL);
    if (answer == 0)
        answer = corbel::detail::ShowMessageBox(body, &title, style | MB_TASKMODAL);
    return answer;
}

namespace {

std::wstring loadText(HINSTANCE module, UINT id, int size)
{
    std::vector<wchar_t> buffer(static_cast<size_t>(size), L'\0');
    // LoadStringW returns the length without the terminator, or 0 for a missing string, which
    // gives an empty text. Longer strings are cut to size - 1 characters. The size must not be 0,
    // as the call would then write a pointer into the buffer.
    const int n = LoadStringW(module, id, buffer.data(), size);
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace

UINT KQMessageBox(HINSTANCE module, UINT textId, UINT style)
{
    // The temporary string lives until the call returns, so its pointer stays valid while the box
    // is open.
    return KQMessageBox(loadText(module, textId, 1024).c_str(), style);
}

UINT KQMessageBox(HINSTANCE module, UINT textId, UINT captionId, UINT style)
{
    const std::wstring text = loadText(module, textId, 1024);
    const std::wstring caption = loadText(module, captionId, 300);
    return KQMessageBox(text.c_str(), caption.c_str(), style);
}

// ---- boxes posted from other threads -------------------------------------------------

namespace {

// The data posted for one box; both parts are malloc'd, as the notifier frees
// them through ReleaseUserData on another thread.
struct PostedBox {
    wchar_t* text;
    LONG isError;
};

} // namespace

STDMETHODIMP CPostMessageBoxNotifySink::QueryInterface(REFIID, void** object)
{
    if (object)
        *object = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP CPostMessageBoxNotifySink::Notify(ULONG, void* userData)
{
    const auto* box = static_cast<const PostedBox*>(userData);
    // Without a user interface the box is dropped, not logged. The data is left alone here, as
    // freeing it is ReleaseUserData's task.
    if (box && box->text && !KQIsAppRunningWithoutUI())
        corbel::detail::ShowMessageBox(box->text, nullptr, box->isError ? MB_ICONERROR : MB_ICONWARNING);
    return S_OK;
}

STDMETHODIMP CPostMessageBoxNotifySink::ReleaseUserData(void* userData)
{
    if (auto* box = static_cast<PostedBox*>(userData)) {
        // The text goes first, since its pointer is read from the box.
        std::free(box->text);
        std::free(box);
    }
    return S_OK;
}

HRESULT CPostMessageBoxNotifySink::Post(const wchar_t* text, BOOL isError)
{
    IKQXThreadNotifier* notifier = nullptr;
    if (FAILED(corbel::detail::QueryGenericObject(CLSID_KQXThreadNotifier, IID_IKQXThreadNotifier,
                                                  reinterpret_cast<void**>(&notifier))) ||
        !notifier)
        return E_FAIL;
    auto* box = static_cast<PostedBox*>(std::malloc(sizeof(PostedBox)));
    const size_t length = text ? std::wcslen(text) : 0;
    wchar_t* copy = static_cast<wchar_t*>(std::malloc((length + 1) * sizeof(wchar_t)));
    // Both allocations are checked together; free accepts null, so whichever one succeeded is
    // released.
    if (!box || !copy) {
        std::free(box);
        std::free(copy);
        notifier->Release();
        return E_OUTOFMEMORY;
    }
    // The extra character copies the terminator; a null text becomes an empty string.
    std::wmemcpy(copy, text ? text : L"", length + 1);
    box->text = copy;
    box->isError = isError ? 1 : 0;
    const HRESULT hr = notifier->Post(this, 1, box, KQ_XTHREAD_POST_QUEUED);
    // A failed post leaves the data with this function, so it is freed here. After a successful
    // one it belongs to the notifier and must not be touched.
    if (FAILED(hr))
        ReleaseUserData(box);
    notifier->Release();
    return hr;
}
