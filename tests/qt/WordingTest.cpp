// Every text the window can show speaks of a desktop app: no phone gestures ("tap", "press and
// hold"), no "device", no "Home screen", no phone models, no "(s)" plurals. The texts are the
// string literals of the code that draws the window or hands it words (the core's screens and
// the desktop's areas), read from the sources, literals written side by side joined as the
// compiler joins them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace md::test {
namespace {

struct Literal {
    std::string file;
    int line;
    std::string text;
};

// The string literals of C++ source, comments skipped, adjacent literals joined.
std::vector<Literal> literals(const std::string& file, const std::string& source) {
    std::vector<Literal> found;
    int line = 1;
    bool joinable = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        const char c = source[i];
        if (c == '\n') ++line;
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '/') {
            while (i < source.size() && source[i] != '\n') ++i;
            ++line;
            continue;
        }
        if (c == '/' && i + 1 < source.size() && source[i + 1] == '*') {
            for (i += 2; i + 1 < source.size() && !(source[i] == '*' && source[i + 1] == '/'); ++i)
                if (source[i] == '\n') ++line;
            ++i;
            continue;
        }
        if (c == '\'') {
            // A character literal, '"' among them.
            for (++i; i < source.size() && source[i] != '\''; ++i)
                if (source[i] == '\\') ++i;
            joinable = false;
            continue;
        }
        if (c == '"') {
            std::string text;
            for (++i; i < source.size() && source[i] != '"'; ++i) {
                if (source[i] == '\\' && i + 1 < source.size()) ++i;
                text += source[i];
            }
            if (joinable && !found.empty())
                found.back().text += text;
            else
                found.push_back({file, line, text});
            joinable = true;
            continue;
        }
        if (!std::isspace(static_cast<unsigned char>(c))) joinable = false;
    }
    return found;
}

// Texts that are not shown as the app's own words: identities sent to web servers, and the
// browser identity chooser's names of the browsers it poses as.
bool sentNotShown(const std::string& text) {
    static const std::vector<std::string> kept = {"Mozilla/", "AppleCoreMedia/", "Like iPad",
                                                  "Like iPhone"};
    for (const std::string& prefix : kept)
        if (text.rfind(prefix, 0) == 0) return true;
    return false;
}

TEST(WordingTest, NothingTheWindowShowsSpeaksOfAPhone) {
    const std::filesystem::path root = MELODRIFT_SOURCE_DIR;
    const std::vector<std::string> folders = {"app",       "browser", "conversion",
                                              "downloads", "files",   "playback",
                                              "settings",  "upload",  "shell/qt"};
    const std::regex phone(
        R"(\b(tap|taps|tapped|tapping|press and hold|device|devices|home screen|iphone|ipad|ipod)\b|\(s\))",
        std::regex::icase);
    std::size_t read = 0;
    std::vector<std::string> faults;
    for (const std::string& folder : folders) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / folder)) {
            const std::string extension = entry.path().extension().string();
            if (extension != ".cpp" && extension != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream source;
            source << in.rdbuf();
            const std::string file = std::filesystem::relative(entry.path(), root).string();
            for (const Literal& literal : literals(file, source.str())) {
                ++read;
                if (sentNotShown(literal.text)) continue;
                std::smatch match;
                if (std::regex_search(literal.text, match, phone))
                    faults.push_back(literal.file + ":" + std::to_string(literal.line) + ": \"" +
                                     literal.text + "\" (" + match.str() + ")");
            }
        }
    }
    EXPECT_GT(read, 1000u) << "the sources were not found under " << root;
    std::string listed;
    for (const std::string& fault : faults) listed += fault + "\n";
    EXPECT_TRUE(faults.empty()) << listed;
}

// The scan reads literals as the compiler does: joined across lines, comments and character
// literals skipped.
TEST(WordingTest, LiteralsAreReadAsTheCompilerReadsThem) {
    const std::string source =
        "// \"tap\" in a comment\n"
        "const char* a = \"Please \"\n"
        "    \"tap here\";  /* \"device\" */\n"
        "char q = '\"'; const char* b = \"x\";\n";
    const std::vector<Literal> found = literals("f.cpp", source);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].text, "Please tap here");
    EXPECT_EQ(found[0].line, 2);
    EXPECT_EQ(found[1].text, "x");
}

}  // namespace
}  // namespace md::test
