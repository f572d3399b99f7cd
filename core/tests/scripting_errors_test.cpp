#include <corbel/scripting_errors.h>

#include <platform/error_info.h>

#include <gtest/gtest.h>

namespace {

TEST(ScriptingErrors, ExceptionRecordBecomesTheThreadsErrorInformation)
{
    EXCEPINFO exception{};
    exception.bstrDescription = SysAllocString(L"Divide by zero");
    exception.bstrSource = SysAllocString(L"scale.js:4");
    exception.bstrHelpFile = SysAllocString(L"scripts.chm");
    exception.dwHelpContext = 310;
    exception.scode = DISP_E_EXCEPTION;
    ASSERT_EQ(KQScriptingErrInfoSetFromExcepInfo(&exception), S_OK);

    IErrorInfo* info = nullptr;
    ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
    const std::pair<HRESULT (IErrorInfo::*)(BSTR*), const wchar_t*> texts[] = {
        {&IErrorInfo::GetDescription, L"Divide by zero"},
        {&IErrorInfo::GetSource, L"scale.js:4"},
        {&IErrorInfo::GetHelpFile, L"scripts.chm"},
    };
    for (const auto& [get, expected] : texts) {
        BSTR text = nullptr;
        ASSERT_EQ((info->*get)(&text), S_OK);
        EXPECT_STREQ(text, expected);
        SysFreeString(text);
    }
    DWORD context = 0;
    ASSERT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 310u);
    info->Release();
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrHelpFile);
    EXPECT_EQ(KQScriptingErrInfoSetFromExcepInfo(nullptr), E_POINTER);
}

} // namespace
