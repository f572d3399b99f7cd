#include "corbel/user_identity.h"

#include "corbel/registry_keys.h"
#include "registry/reg_text.h"

#include <platform/text.h>

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const wchar_t* kUnknownUser = L"UNKNOWN";
constexpr std::size_t kCacheChars = 128;

// The password entry of the effective user: account name and description.
struct Account {
    std::wstring name;
    std::wstring fullName;
};

std::optional<Account> effectiveAccount()
{
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name ||
        !*found->pw_name)
        return std::nullopt;
    Account account;
    account.name = platform::FromUtf8(found->pw_name).substr(0, kCacheChars - 1);
    if (found->pw_gecos) {
        std::string gecos = found->pw_gecos;
        gecos = gecos.substr(0, gecos.find(','));
        account.fullName = platform::FromUtf8(gecos).substr(0, kCacheChars - 1);
    }
    return account;
}

std::wstring hostName()
{
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0)
        return {};
    return platform::FromUtf8(host);
}

// Caches filled on first use and never refreshed.
struct Caches {
    bool accountRead = false;
    std::optional<Account> account;
    std::wstring domain;
    std::wstring fullName; // empty until the first full-name answer
    bool workgroupRead = false;
    std::wstring workgroup;
};

Caches& caches()
{
    static Caches c;
    return c;
}

const std::optional<Account>& account()
{
    Caches& c = caches();
    if (!c.accountRead) {
        c.account = effectiveAccount();
        c.domain = hostName().substr(0, kCacheChars - 1);
        c.accountRead = true;
    }
    return c.account;
}

void copyOut(std::wstring_view text, wchar_t* buffer, ULONG length)
{
    if (buffer)
        corbel::CopyBounded(text, buffer, length);
}

} // namespace

BOOL KQGetUserAndDomainName(wchar_t* user, ULONG userLength, wchar_t* domain, ULONG domainLength)
{
    const auto& found = account();
    if (!found)
        return FALSE;
    copyOut(found->name, user, userLength);
    copyOut(caches().domain, domain, domainLength);
    return TRUE;
}

BOOL KQGetUserName(wchar_t* user, ULONG length)
{
    const auto& found = account();
    copyOut(found ? found->name : std::wstring(kUnknownUser), user, length);
    return found ? TRUE : FALSE;
}

BOOL KQGetFullUserName(wchar_t* name, ULONG length)
{
    Caches& c = caches();
    if (!c.fullName.empty()) {
        copyOut(c.fullName, name, length);
        return TRUE;
    }
    const auto& found = account();
    if (found && !found->fullName.empty()) {
        c.fullName = found->fullName;
        copyOut(c.fullName, name, length);
        return TRUE;
    }
    c.fullName = found ? found->name : std::wstring(kUnknownUser);
    copyOut(c.fullName, name, length);
    return FALSE;
}

BOOL IsRunningAsAdministrator()
{
    if (geteuid() == 0)
        return TRUE;
    // Only the groups the process holds now count, not those listed for the
    // account but not yet in effect (a new group needs a new login).
    const int count = getgroups(0, nullptr);
    if (count < 0)
        return FALSE;
    std::vector<gid_t> groups(static_cast<std::size_t>(count) + 1);
    const int held = getgroups(count, groups.data());
    if (held < 0)
        return FALSE;
    groups.resize(static_cast<std::size_t>(held));
    groups.push_back(getegid());
    for (const char* admin : {"sudo", "adm"}) {
        std::vector<char> buffer(16384);
        group gr{};
        group* found = nullptr;
        if (getgrnam_r(admin, &gr, buffer.data(), buffer.size(), &found) != 0 || !found)
            continue;
        for (gid_t g : groups)
            if (g == found->gr_gid)
                return TRUE;
    }
    return FALSE;
}

BOOL KQGetWorkgroupName(wchar_t* name, ULONG length)
{
    Caches& c = caches();
    if (!c.workgroupRead) {
        const std::wstring host = hostName();
        const auto dot = host.find(L'.');
        std::wstring domain = dot == std::wstring::npos ? std::wstring() : host.substr(dot + 1);
        if (domain.empty()) {
            char nis[256] = {};
            if (getdomainname(nis, sizeof nis - 1) == 0 && std::strcmp(nis, "(none)") != 0)
                domain = platform::FromUtf8(nis);
        }
        c.workgroup = domain.substr(0, kCacheChars - 1);
        c.workgroupRead = true;
    }
    copyOut(c.workgroup, name, length);
    return name && length > 0 && name[0] ? TRUE : FALSE;
}

HRESULT KQFindTQLBroker(char* url, ULONG length)
{
    if (!url)
        return E_POINTER;
    if (length == 0)
        return E_INVALIDARG;
    url[0] = '\0';
    wchar_t key[MAX_PATH] = {};
    if (FAILED(KQConstructBramelRegKey(L"Services", key, MAX_PATH)))
        return E_ABORT;
    corbel::RegKeyHolder services;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_READ, services.put()) != ERROR_SUCCESS)
        return E_ABORT;
    std::wstring configured;
    if (corbel::ReadRegString(services.get(), L"service:tql.vorn", 2048, configured) != ERROR_SUCCESS)
        return E_ABORT;
    const auto http = configured.find(L"http:");
    if (http == std::wstring::npos)
        return E_ABORT;
    const std::string text = platform::ToUtf8(configured.substr(http));
    const std::size_t room = std::min<std::size_t>(length, MAX_PATH);
    const std::size_t n = std::min(text.size(), room - 1);
    std::memcpy(url, text.data(), n);
    url[n] = '\0';
    return n ? S_OK : E_ABORT;
}
