// Who may administer the printer from the network: a user who signs in
// with HTTP Basic over TLS, checked by PAM, and who belongs to the admin
// group. The password never reaches PAPPL (whose own web password check
// in 1.3.1 accepts a wrong password that shares a prefix with the right one).
#pragma once

#include <string>

namespace printerapp {

struct LoginSettings {
    std::string pam_service;  // empty: nobody signs in, the network gets no administration
    std::string pam_dir;      // a PAM configuration folder of the operator's; empty: the system's
    std::string admin_group = "lpadmin";
};

enum class Login {
    kNone,      // no credentials given
    kRefused,   // wrong user or password
    kUser,      // signed in, not an administrator
    kAdmin,     // signed in, in the admin group
};

// Checks an Authorization header's value ("Basic base64(user:password)");
// the user's name in *user when the password was right.
Login CheckLogin(const LoginSettings &settings, const std::string &authorization, std::string *user);

}  // namespace printerapp
