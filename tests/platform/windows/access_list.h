// Access lists of test files on Windows: an allow entry added for a well-known account, and
// whether the system kept it (Wine keeps only what Unix mode bits can express).
#pragma once

#include <windows.h>
#include <aclapi.h>

#include <string>

namespace vemba::test {

// True when `dacl` has an allow entry for `sid` that gives all of `rights`.
inline bool AllowsAll(const ACL* dacl, PSID sid, DWORD rights) {
    if (dacl == nullptr) return true;  // no access list: everyone may do everything
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(dacl), i, &entry)) return false;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType == ACCESS_ALLOWED_ACE_TYPE && (allowed->Mask & rights) == rights &&
            EqualSid(const_cast<DWORD*>(&allowed->SidStart), sid))
            return true;
    }
    return false;
}

// Adds an entry to the access list of `path` that allows `rights` to the account `who`.
// True when the access list then allows them.
inline bool GrantAccess(const std::wstring& path, WELL_KNOWN_SID_TYPE who, DWORD rights) {
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    if (!CreateWellKnownSid(who, nullptr, sid, &sidSize)) return false;
    PSECURITY_DESCRIPTOR sd = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    EXPLICIT_ACCESS_W grant{};
    grant.grfAccessPermissions = rights;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.grfInheritance = NO_INHERITANCE;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    grant.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    grant.Trustee.ptstrName = reinterpret_cast<wchar_t*>(sid);
    PACL granted = nullptr;
    const bool set = SetEntriesInAclW(1, &grant, dacl, &granted) == ERROR_SUCCESS &&
                     SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT,
                                           DACL_SECURITY_INFORMATION, nullptr, nullptr, granted,
                                           nullptr) == ERROR_SUCCESS;
    LocalFree(granted);
    LocalFree(sd);
    if (!set) return false;
    sd = nullptr;
    dacl = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &sd) != ERROR_SUCCESS)
        return false;
    const bool kept = AllowsAll(dacl, sid, rights);
    LocalFree(sd);
    return kept;
}

}  // namespace vemba::test
