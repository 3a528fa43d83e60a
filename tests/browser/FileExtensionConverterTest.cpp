/*
 * Checks how extensions are matched to MIME types, how the user's stored list decides which ones
 * are supported, and how such a list is cut into pieces. The converter is called through static
 * functions, and a check of the list is handed the settings store to read. The list test opens two
 * stores on one temporary file, so what one writes must reach the other through that file.
 */
#include "browser/FileExtensionConverter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/SettingsKeys.h"
#include "platform/posix/JsonSettingsStore.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

TEST(FileExtensionConverterTest, MIMETypes) {
    // Letter case does not matter, and an empty extension falls back to the generic
    // application/octet-stream.
    const std::pair<const char*, const char*> cases[] = {
        {"pdf", "application/pdf"},
        {"PDF", "application/pdf"},
        {"Pdf", "application/pdf"},
        {"jpeg", "image/jpeg"},
        {"jpg", "application/octet-stream"},
        {"csv", "application/vnd.ms-excel"},
        {"keynote", "application/vnd.apple.keynote"},
        {"fit", "image/fits"},
        {"", "application/octet-stream"},
    };
    for (const auto& [ext, type] : cases) EXPECT_EQ(FileExtensionConverter::toMIMEType(ext), type);
}

TEST(FileExtensionConverterTest, SupportedExtensionReadsTheUsersListAfresh) {
    test::TempDir dir;
    const std::string file = dir / "settings.json";
    JsonSettingsStore reader(file);
    JsonSettingsStore writer(file);

    // Nothing is stored yet, so these answers come from the built-in default list.
    EXPECT_TRUE(FileExtensionConverter::supportedExtension(reader, "PDF"));
    EXPECT_TRUE(FileExtensionConverter::supportedExtension(reader, "numbers"));
    EXPECT_FALSE(FileExtensionConverter::supportedExtension(reader, "mp3"));
    EXPECT_FALSE(FileExtensionConverter::supportedExtension(reader, ""));

    // Another process (the settings screen) stores the list; the check sees it at once.
    writer.setString(keys::kFileExtensions, "mp3,FLV;; ogg\n");
    // Whole extensions are compared, so "mp" does not match "mp3". The empty extension stays
    // unsupported although ";;" in the stored text encloses an empty piece.
    const std::pair<const char*, bool> cases[] = {
        {"mp3", true},  {"MP3", true}, {"flv", true}, {"ogg", true},
        {"wma", false}, {"", false},   {"mp", false},
    };
    for (const auto& [ext, supported] : cases)
        EXPECT_EQ(FileExtensionConverter::supportedExtension(reader, ext), supported) << ext;
}

TEST(FileExtensionConverterTest, GetFileExtensionsSplitsAtNonAlphanumerics) {
    using Parts = std::vector<std::string>;
    // Each separator cuts once, so two in a row leave an empty piece: the leading dot gives the
    // first "", and the comma plus space give the one before "flv".
    EXPECT_EQ(FileExtensionConverter::getFileExtensions(".MP3, flv ;OGG"),
              (Parts{"", "MP3", "", "flv", "", "OGG"}));
    EXPECT_EQ(FileExtensionConverter::getFileExtensions("m4a"), Parts{"m4a"});
    EXPECT_EQ(FileExtensionConverter::getFileExtensions(""), Parts{""});
    // Letters of other scripts belong to an extension; a no-break space does not.
    EXPECT_EQ(FileExtensionConverter::getFileExtensions("\xc3\xa9t\xc3\xa9\xc2\xa0mp3"),
              (Parts{"\xc3\xa9t\xc3\xa9", "mp3"}));
}

}  // namespace
}  // namespace md
