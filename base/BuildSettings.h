#pragma once

// Values fixed when the application is built. Change them here and rebuild; no other file spells
// a build setting.

namespace md::build {

inline constexpr const char* kProductName = "Melodrift";
// The makers, as the terms of use name them.
inline constexpr const char* kCompanyName = "Quillmoor";

// The browser identity used until the user picks another one.
inline constexpr const char* kDefaultUserAgent =
    "Mozilla/5.0 (iPad; CPU OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like Gecko) "
    "Version/5.1 Mobile/9A334 Safari/7534.48.3";

// The page a tab loads when "homePage" is empty: the start page among the resources.
inline constexpr const char* kStartPageResource = "start.html";
// The application's own scheme: its pages (the start page) come from the resources folder
// through it, never from the network or a file: address.
inline constexpr const char* kOwnScheme = "melodrift";
inline constexpr const char* kStartPageAddress = "melodrift://app/start.html";

// The web search service: the query goes in the key q on the path "/search".
inline constexpr const char* kWebSearchEndpoint = "https://duckduckgo.com";

// Sites the link scanner treats specially. Domains are compared against lower-cased hosts with
// "ends with", so a domain also covers its subdomains (www., m., …).
// The video-sharing site: its pages are rescanned more often and its movie addresses
// (kVideoSiteDomain immediately followed by kVideoSiteMoviePath) are always listed.
inline constexpr const char* kVideoSiteDomain = "youtube.com";
inline constexpr const char* kVideoSiteMoviePath = "/v/";
// Where the video site's page script names its media server: the address prefix as it is
// written inside the script text, every "/" escaped as "\/". A finished download of one of the
// site's pages restarts on the address that begins there.
inline constexpr const char* kVideoSiteMediaPattern =
    "https:\\/\\/redirector.googlevideo.com\\/videoplayback";
// The site whose content is never offered: no links are found on its pages and no link into it
// is listed or downloaded.
inline constexpr const char* kBlockedSiteDomain = "netflix.com";

// Upload forms. On the file-field site every file field of a form is named "file", and a chosen
// file adds "fileSize" and "fileName" to the form's fields. On the pin-preview site a form's
// action is replaced by the preview endpoint. Compared with the last two labels of the host.
inline constexpr const char* kFileFieldSiteDomain = "example.org";
inline constexpr const char* kPinPreviewSiteDomain = "example.net";
inline constexpr const char* kPinPreviewEndpoint = "https://www.example.net/pin/preview/";

// The screen idiom the layout follows: the desktop window is laid out as the tablet's screen
// (wider tab buttons, a taller links strip, the tablet's files-button images).
inline constexpr bool kTabletIdiom = true;

// --- Settings screens, lock, rating prompt and the permission gate. Empty means off: nothing
// is shown for it and no request is made for it. ---

// The help page the settings screen's Help opens: the bundled start page, written as help.
inline constexpr const char* kHelpPageAddress = kStartPageAddress;
// Named in the wrong-passcode message as where to ask for help.
inline constexpr const char* kSupportEmail = "";
// The store's review page of this application: "APP_ID" in the template is replaced by the
// store identifier. Without both, the rating question is never asked and no review control
// shows.
inline constexpr const char* kStoreReviewPageTemplate = "";
inline constexpr const char* kStoreId = "";
// The application's page in the store, named in the "Tell a friend" e-mail.
inline constexpr const char* kStorePage = "";
// Asked (its answer unused) before the rating question, to see that the network answers.
inline constexpr const char* kNetworkProbePage = "";
// The makers' site of the remote switch ("<site>/APP_Melodrift_<version>.html") and the
// 9-character token whose presence in that page switches the feature on for good.
inline constexpr const char* kMakersSite = "";
inline constexpr const char* kSwitchToken = "";

// The version the build was given (the project version in CMake).
const char* version();

}  // namespace md::build
