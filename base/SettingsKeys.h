#pragma once

// Every settings key the application reads or writes, and its fixed file names. No other file
// spells a key.

namespace md::keys {

inline constexpr const char* kUserAgent = "userAgent";
// The in-memory default the web view reads its identity from.
inline constexpr const char* kWebViewUserAgent = "UserAgent";
inline constexpr const char* kHomePage = "homePage";
inline constexpr const char* kFileExtensions = "fileExtensions";
inline constexpr const char* kClearOnClose = "clearOnClose";
inline constexpr const char* kSoundWhenDone = "sound when done";
inline constexpr const char* kHideOpenIn = "hideOpenIn";
inline constexpr const char* kVideoHighQuality = "videoHighQuality";
// Stored inverted: absent or false means "play the result after converting".
inline constexpr const char* kPlayAfterConvert = "play after convert";
inline constexpr const char* kVolume = "VolumeKey";
inline constexpr const char* kScanForImages = "scan for images";
// On: a joined stream keeps the folder of its segments as well. Absent means off.
inline constexpr const char* kKeepStreamSegments = "keep stream segments";
// The desktop takes over a second screen for movies only when asked: absent, it does not; an
// empty text, any screen but the window's; a name, that screen. The command line's choice wins.
inline constexpr const char* kExternalScreen = "external screen";
// "url-1" … "url-5".
inline constexpr const char* kPresetUrlFormat = "url-%d";
inline constexpr const char* kTabOrder = "tab order";
inline constexpr const char* kSavedUrlFormat = "saved url %d";
inline constexpr const char* kSavedRefererFormat = "saved referer %d";
inline constexpr const char* kHosts = "HostsKey";
inline constexpr const char* kPasscodeOn = "passcode on";
inline constexpr const char* kPasscode = "passcodekey";
inline constexpr const char* kHints = "hints";
inline constexpr const char* kJailbroken = "jailbroken";
inline constexpr const char* kVersions = "Versions";
inline constexpr const char* kEnableFeature = "EnableFeature";
inline constexpr const char* kAppraterFirstUseDate = "kAppraterFirstUseDate";
inline constexpr const char* kAppraterUseCount = "kAppraterUseCount";
inline constexpr const char* kAppraterSignificantEventCount = "kAppraterSignificantEventCount";
inline constexpr const char* kAppraterCurrentVersion = "kAppraterCurrentVersion";
inline constexpr const char* kAppraterRatedCurrentVersion = "kAppraterRatedCurrentVersion";
inline constexpr const char* kAppraterDeclinedToRate = "kAppraterDeclinedToRate";
inline constexpr const char* kAppraterReminderRequestDate = "kAppraterReminderRequestDate";

// Fixed file and folder names.
inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kPrivateFolderName = "Private";
inline constexpr const char* kBookmarksFileName = "bookmarks.data";
inline constexpr const char* kPlayStateFileName = "PlayIndex.file";
// In "Private": which store holds the passcode's record (and the record when it is the file),
// and the lock-outs.
inline constexpr const char* kPasscodeFileName = "passcode.json";

// Hint keys.
inline constexpr const char* kTermsHint = "terms";

}  // namespace md::keys

namespace md::keys {

enum class KeyType { Bool, Integer, Double, String, StringList, Dictionary };

struct KeyInfo {
    const char* key;  // may hold one "%d" for the numbered keys 1…5
    KeyType type;
};

// Every key with its type, for tools that read and write settings by name.
inline constexpr KeyInfo kAllKeys[] = {
    {kUserAgent, KeyType::String},
    {kHomePage, KeyType::String},
    {kFileExtensions, KeyType::String},
    {kClearOnClose, KeyType::Bool},
    {kSoundWhenDone, KeyType::Bool},
    {kHideOpenIn, KeyType::Bool},
    {kVideoHighQuality, KeyType::Bool},
    {kPlayAfterConvert, KeyType::Bool},
    {kVolume, KeyType::Integer},
    {kScanForImages, KeyType::Bool},
    {kKeepStreamSegments, KeyType::Bool},
    {kExternalScreen, KeyType::String},
    {kPresetUrlFormat, KeyType::String},
    {kTabOrder, KeyType::StringList},
    {kSavedUrlFormat, KeyType::String},
    {kSavedRefererFormat, KeyType::String},
    {kHosts, KeyType::StringList},
    {kPasscodeOn, KeyType::Bool},
    {kHints, KeyType::Dictionary},
    {kJailbroken, KeyType::Bool},
    {kVersions, KeyType::StringList},
    {kEnableFeature, KeyType::Bool},
    {kAppraterFirstUseDate, KeyType::Double},
    {kAppraterUseCount, KeyType::Integer},
    {kAppraterSignificantEventCount, KeyType::Integer},
    {kAppraterCurrentVersion, KeyType::String},
    {kAppraterRatedCurrentVersion, KeyType::Bool},
    {kAppraterDeclinedToRate, KeyType::Bool},
    {kAppraterReminderRequestDate, KeyType::Double},
};

}  // namespace md::keys
