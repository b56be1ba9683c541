/*
 * Decodes an HTTP Basic Authorization value, checks the name and password with PAM, and then looks
 * for the user in the admin group. CheckLogin drives it all: it hands the password to
 * PasswordRight, whose PAM conversation (Converse) answers each hidden-echo prompt with it, wipes
 * the decoded bytes, and only then asks InGroup. With no PAM service set, any Basic credentials
 * are refused.
 */
#include "admin_login.h"

#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include <cups/cups.h>

namespace printerapp {

namespace {

// PAM's conversation: every prompt that hides its echo gets the password.
int Converse(int count, const struct pam_message **messages, struct pam_response **responses, void *data) {
    // calloc zeroes every response, so a prompt that does not hide its echo is answered with a
    // null string.
    auto *answers = static_cast<pam_response *>(std::calloc(size_t(count), sizeof(pam_response)));
    if (!answers) return PAM_BUF_ERR;
    for (int i = 0; i < count; ++i) {
        if (messages[i]->msg_style == PAM_PROMPT_ECHO_OFF)
            answers[i].resp = strdup(static_cast<const char *>(data));
    }
    *responses = answers;
    return PAM_SUCCESS;
}

bool PasswordRight(const LoginSettings &settings, const std::string &user, const std::string &password) {
    pam_conv conversation{Converse, const_cast<char *>(password.c_str())};
    pam_handle_t *pam = nullptr;
    const char *dir = settings.pam_dir.empty() ? nullptr : settings.pam_dir.c_str();
    // A null folder makes PAM read the system's configuration.
    int status = pam_start_confdir(settings.pam_service.c_str(), user.c_str(), &conversation, dir, &pam);
    if (status == PAM_SUCCESS) status = pam_authenticate(pam, PAM_SILENT);
    // Account management runs after the password check, so a right password on an expired or
    // locked account still fails.
    if (status == PAM_SUCCESS) status = pam_acct_mgmt(pam, PAM_SILENT);
    // pam_end is given the last status, whichever step it came from.
    if (pam) pam_end(pam, status);
    return status == PAM_SUCCESS;
}

bool InGroup(const std::string &user, const std::string &group_name) {
    const passwd *pw = getpwnam(user.c_str());
    const struct group *wanted = getgrnam(group_name.c_str());
    if (!pw || !wanted) return false;
    // When 64 slots are too few, getgrouplist fails and sets count to the number it needs, so one
    // resize and retry is enough.
    int count = 64;
    std::vector<gid_t> groups(static_cast<size_t>(count));
    if (getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count) < 0) {
        groups.resize(size_t(count));
        if (getgrouplist(user.c_str(), pw->pw_gid, groups.data(), &count) < 0) return false;
    }
    for (int i = 0; i < count; ++i)
        if (groups[size_t(i)] == wanted->gr_gid) return true;
    return false;
}

}  // namespace

Login CheckLogin(const LoginSettings &settings, const std::string &authorization, std::string *user) {
    constexpr const char kBasic[] = "Basic ";
    if (authorization.compare(0, sizeof kBasic - 1, kBasic) != 0) return Login::kNone;
    if (settings.pam_service.empty()) return Login::kRefused;
    char decoded[512];
    // One byte is kept back for the terminator; credentials longer than the buffer are cut short.
    int length = sizeof decoded - 1;
    httpDecode64_2(decoded, &length, authorization.c_str() + sizeof kBasic - 1);
    decoded[length < 0 ? 0 : length] = '\0';
    const char *colon = std::strchr(decoded, ':');
    // A name must precede the colon: ":secret" is refused.
    if (!colon || colon == decoded) return Login::kRefused;
    const std::string name(decoded, size_t(colon - decoded));
    const bool right = PasswordRight(settings, name, colon + 1);
    // The password is wiped whatever PAM answered, before anything else returns.
    explicit_bzero(decoded, sizeof decoded);
    if (!right) return Login::kRefused;
    *user = name;
    // *user is set only for a right password, for users and admins alike.
    return InGroup(name, settings.admin_group) ? Login::kAdmin : Login::kUser;
}

}  // namespace printerapp
