#include "corbel/message_box.h"

#include "corbel/running_mode.h"
#include "message_box_ui.h"
#include "text_format.h"

#include <platform/resource.h>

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
    UINT button = (style >> 8) & 0xF;
    if (button > 2)
        button = 0;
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
    if (answer == 0)
        answer = corbel::detail::ShowMessageBox(body, nullptr, style | MB_TASKMODAL);
    return answer;
}

UINT KQMessageBox(const wchar_t* text, const wchar_t* caption, UINT style)
{
    if (KQIsAppRunningWithoutUI())
        return KQReturnServerBehavior(text, style);
    const std::wstring body = text ? text : L"";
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
    const int n = LoadStringW(module, id, buffer.data(), size);
    return std::wstring(buffer.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

} // namespace

UINT KQMessageBox(HINSTANCE module, UINT textId, UINT style)
{
    return KQMessageBox(loadText(module, textId, 1024).c_str(), style);
}

UINT KQMessageBox(HINSTANCE module, UINT textId, UINT captionId, UINT style)
{
    const std::wstring text = loadText(module, textId, 1024);
    const std::wstring caption = loadText(module, captionId, 300);
    return KQMessageBox(text.c_str(), caption.c_str(), style);
}
