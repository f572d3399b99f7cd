#include "corbel/cpm.h"

#include "corbel/message_box.h"
#include "this_module.h"

#include <platform/file.h>
#include <platform/resource.h>

#include <string>

namespace {

constexpr HRESULT kBadPathName = static_cast<HRESULT>(0x800700A1u); // another workgroup's project
constexpr HRESULT kTimeout = static_cast<HRESULT>(0x800705B4u);     // the project is busy

UINT MessageFor(HRESULT hr)
{
    if (hr == E_ACCESSDENIED)
        return 593;
    if (hr == kBadPathName)
        return 592;
    if (hr == kTimeout)
        return 577;
    return 578;
}

} // namespace

const DWORD CKQProjectManagerLockHelper::DEFAULT_TIMEOUT = 30000;

CKQProjectManagerLockHelper::CKQProjectManagerLockHelper(const wchar_t* projectPath, BOOL kind, DWORD timeout,
                                                         DWORD reportFlags)
    : m_reportFlags(reportFlags)
{
    Init(projectPath, kind, timeout);
}

CKQProjectManagerLockHelper::~CKQProjectManagerLockHelper()
{
    if (m_manager && m_cookie) {
        if (m_kind)
            m_manager->UnlockProjectMode1(m_cookie);
        else
            m_manager->UnlockProjectMode2(m_cookie);
    }
    if (m_manager)
        m_manager->Release();
}

void CKQProjectManagerLockHelper::Init(const wchar_t* projectPath, BOOL kind, DWORD timeout)
{
    m_kind = kind;
    m_result = KQGetIKQProjectManager(&m_manager);
    if (!m_manager)
        return;
    for (;;) {
        m_result = kind ? m_manager->LockProjectMode1(projectPath, timeout, &m_cookie)
                        : m_manager->LockProjectMode2(projectPath, timeout, &m_cookie);
        if (SUCCEEDED(m_result) || HandleError())
            return;
    }
}

bool CKQProjectManagerLockHelper::HandleError()
{
    if (m_reportFlags & 1)
        KQMessageBox(corbel::ThisModule(), MessageFor(m_result), KQGetWarningMessageBoxIcon() | MB_SETFOREGROUND);
    if (m_manager) {
        m_manager->Release();
        m_manager = nullptr;
    }
    m_cookie = 0;
    return true;
}

HRESULT KQGetProjectLastModifiedTime(const wchar_t* projectPath, FILETIME& lastWrite)
{
    if (!projectPath)
        return E_POINTER;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (const wchar_t* name : {L"kqprojectinfo", L"kqarchiveinfo"}) {
        std::wstring path = platform::JoinPath(platform::JoinPath(projectPath, L"system"), name);
        file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return E_FAIL;
    BY_HANDLE_FILE_INFORMATION info{};
    BOOL ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (!ok)
        return E_FAIL;
    lastWrite = info.ftLastWriteTime;
    return S_OK;
}
