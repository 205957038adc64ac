// The device library's result codes, each with the texts the program shows for it.
// The enum in sdk.h and every code-to-text look-up are generated from this one table.
//
// X(name, value, loginText, dialogText, upgradeText)
//   loginText   a failed login in a tab's table
//   dialogText  a failed login in the login dialog
//   upgradeText an upgrade's end result in a tab's table
// nullptr: the code has no text of its own there (the caller shows its unknown-error text).
// The texts are translated in the showing class's context; each look-up file lists them
// for the translation tool and checks the list against this table at compile time.
#pragma once

#include <cstddef>
#include <cstdint>

#define BREVIK_SDK_ERRORS(X)                                                                        \
    X(SDK_OK, 0, nullptr, nullptr, nullptr)                                                         \
    /* login error output: device unreachable / connection refused */                              \
    X(SDK_ERR_LOGIN_NETWORK, 0, "Network is error", "Network is error", nullptr)                    \
    /* device is busy */                                                                            \
    X(SDK_ERR_BUSY, 7, "System is busying", "System is busying", nullptr)                           \
    X(SDK_ERR_NOT_INITIALIZED, -10001, nullptr, nullptr, nullptr)                                   \
    X(SDK_ERR_INVALID_PARAM, -10002, nullptr, nullptr, nullptr)                                     \
    X(SDK_ERR_INVALID_HANDLE, -10003, nullptr, nullptr, nullptr)                                    \
    X(SDK_ERR_BUFFER_TOO_SMALL, -10004, nullptr, nullptr, nullptr)                                  \
    /* counts as success for reboot, reset and address change */                                   \
    X(SDK_ERR_TIMEOUT, -10005, "Login timeout", "Login timeout", nullptr)                           \
    /* connection refused, reset or closed */                                                       \
    X(SDK_ERR_NETWORK, -10006, nullptr, nullptr, nullptr)                                           \
    /* malformed or oversized answer */                                                             \
    X(SDK_ERR_PROTOCOL, -10007, nullptr, nullptr, nullptr)                                          \
    /* local file cannot be read */                                                                 \
    X(SDK_ERR_FILE, -10008, nullptr, nullptr, nullptr)                                              \
    /* device does not know the command */                                                          \
    X(SDK_ERR_NOT_SUPPORTED, -10009, nullptr, nullptr, nullptr)                                     \
    /* device refused the command */                                                                \
    X(SDK_ERR_REFUSED, -10010, nullptr, nullptr, nullptr)                                           \
    X(SDK_ERR_PASSWORD, -11301, "Password is error", "Password is error", nullptr)                  \
    X(SDK_ERR_USER_NOT_EXIST, -11302, "The user is not existed", "The user is not existed", nullptr) \
    X(SDK_ERR_USER_LOCKED, -11303, "The user is locked", "The user is locked", nullptr)             \
    X(SDK_ERR_USER_BLACKLIST, -11304, "The user is in blacklist", "The user is in blacklist", nullptr) \
    X(SDK_ERR_USER_LOGINED, -11305, "The user has logined", "The user has logined.", nullptr)       \
    X(SDK_ERR_USER_ILLEGAL, -11306, nullptr, nullptr, nullptr)                                      \
    X(SDK_ERR_NO_DEVICE, -11307, "Cann't find the device", "Cann't find the device.", nullptr)      \
    /* counts as success for a configuration import */                                              \
    X(SDK_ERR_NEED_REBOOT, -11401, nullptr, nullptr, nullptr)                                       \
    X(SDK_ERR_UPGRADE_NO_MEMORY, -11804, nullptr, nullptr, "No enough memory")                      \
    X(SDK_ERR_UPGRADE_INVALID_PACKET, -11805, nullptr, nullptr, "Invaild upgrade packet")           \
    X(SDK_ERR_UPGRADE_PART_FAIL, -11806, nullptr, nullptr, "Some part upgrade fail")                \
    X(SDK_ERR_UPGRADE_HARDWARE, -11807, nullptr, nullptr, "Invalid hardware")                       \
    X(SDK_ERR_UPGRADE_VENDOR, -11808, nullptr, nullptr, "Invalid vendor")                           \
    X(SDK_ERR_UPGRADE_COMPATIBLE, -11809, nullptr, nullptr, "Invalid compalible")                   \
    X(SDK_ERR_UPGRADE_VERSION, -11810, nullptr, nullptr, "Invalid version")                         \
    X(SDK_ERR_UPGRADE_WIFI, -11811, nullptr, nullptr, "Invalid wifi drive")

// Result and error codes.
enum SdkErrorCode : int32_t {
#define BREVIK_SDK_ERROR_ENUM(name, value, login, dialog, upgrade) name = value,
    BREVIK_SDK_ERRORS(BREVIK_SDK_ERROR_ENUM)
#undef BREVIK_SDK_ERROR_ENUM
};

namespace brevik::sdk {

enum class ErrorTextUse { Login, LoginDialog, Upgrade };

struct ErrorTexts {
    int32_t code;
    const char *login;
    const char *dialog;
    const char *upgrade;

    constexpr const char *in(ErrorTextUse use) const
    {
        switch (use) {
        case ErrorTextUse::Login:
            return login;
        case ErrorTextUse::LoginDialog:
            return dialog;
        case ErrorTextUse::Upgrade:
            return upgrade;
        }
        return nullptr;
    }
};

inline constexpr ErrorTexts kErrorTexts[] = {
#define BREVIK_SDK_ERROR_ROW(name, value, login, dialog, upgrade) {value, login, dialog, upgrade},
    BREVIK_SDK_ERRORS(BREVIK_SDK_ERROR_ROW)
#undef BREVIK_SDK_ERROR_ROW
};

// The code's text for that use, untranslated; nullptr when it has none there.
constexpr const char *errorText(int32_t code, ErrorTextUse use)
{
    for (const ErrorTexts &t : kErrorTexts)
        if (t.code == code && t.in(use))
            return t.in(use);
    return nullptr;
}

namespace detail {
constexpr bool sameText(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return *a == *b;
}
} // namespace detail

// True when `list` holds every text of the table for that use, and nothing else; lets a
// look-up file prove that its list for the translation tool matches the table.
template <std::size_t N>
constexpr bool listsEveryText(const char *const (&list)[N], ErrorTextUse use)
{
    std::size_t inTable = 0;
    for (const ErrorTexts &t : kErrorTexts) {
        const char *text = t.in(use);
        if (!text)
            continue;
        ++inTable;
        bool found = false;
        for (const char *l : list)
            found = found || detail::sameText(l, text);
        if (!found)
            return false;
    }
    return inTable == N;
}

} // namespace brevik::sdk
