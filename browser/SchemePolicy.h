#pragma once

#include <string>
#include <string_view>

namespace md {

// What may happen to an address whose scheme the tab does not load as a web page. Pages ask
// for all kinds of addresses; only a few may leave the application, and only when the user
// asked for them. Pure; any thread.
class SchemePolicy {
  public:
    // How the address came up.
    enum class Activation {
        // The user activated a link of the main document.
        UserMainFrameLink,
        // Anything else: a frame, a script, a redirect, a referer or failing address examined.
        Other,
    };

    enum class Decision {
        // http, https, ftp, ftps: the tab loads it.
        Web,
        // Stays inside the application and never goes to another one (about, data, blob,
        // javascript, file, the page-callback scheme, the application's own scheme).
        Keep,
        // Handed to the system's handler (mailto, tel, sms on a user's main-frame link).
        OpenElsewhere,
        // Handed to the system's handler only after the user agreed.
        AskFirst,
        // Nothing happens (a scheme that may leave, but not this way).
        Ignore,
    };

    static Decision decide(std::string_view address, Activation activation);
    // http, https, ftp and ftps, in any letter case.
    static bool isWeb(std::string_view address);
    // The scheme of the address, lower-cased; empty when it has none.
    static std::string schemeOf(std::string_view address);
};

}  // namespace md
