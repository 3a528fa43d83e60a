#include "conversion/FfmpegMediaConverter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/RunCommand.h"
#include "tests/support/TempDir.h"

namespace md {
namespace {

using test::TempDir;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* kFfmpegLibraries[] = {"libavformat", "libavcodec", "libavutil", "libswscale",
                                            "libswresample"};

bool mappedInThisProcess(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::stringstream text;
    text << maps.rdbuf();
    return text.str().find("/" + library) != std::string::npos;
}

MediaConverter::Request aifRequest(const std::string& input, const std::string& output) {
    MediaConverter::Request request;
    request.inputPath = input;
    request.outputPath = output;
    request.inputExtension = "wav";
    request.outputFormat = "aif";
    return request;
}

void countCall(void* calls, float, float) { ++*static_cast<int*>(calls); }

TEST(FfmpegMediaConverterTest, AModuleThatCannotServeFailsEveryConversionAndSaysWhy) {
    TempDir dir;
    struct Case {
        std::string module;
        std::string reason;
    } cases[] = {
        {dir / "absent.so", dir / "absent.so: cannot open shared object file"},
        {dir.write("text.so", std::string(4096, 'x')), dir / "text.so: invalid ELF header"},
        // A real shared object, but not the engine.
        {"libz.so.1", "undefined symbol: convert_media_file"},
    };
    std::string input = dir.write("in.wav", "RIFF");
    std::string output = dir / "out.aif";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        FfmpegMediaConverter converter(c.module);
        EXPECT_EQ(converter.lastMessage(), "");

        // Until a conversion starts a stop request holds, as the engine's own does.
        converter.requestStop();
        EXPECT_TRUE(converter.stopRequested());
        int calls = 0;
        EXPECT_EQ(converter.convert(aifRequest(input, output), &countCall, &calls), 0);
        EXPECT_FALSE(converter.stopRequested());
        EXPECT_THAT(converter.lastMessage(), StartsWith("conversion engine not available: "));
        EXPECT_THAT(converter.lastMessage(), HasSubstr(c.reason));
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(std::filesystem::exists(output));

        // The module is not tried again, and the converter stays usable.
        std::string said = converter.lastMessage();
        EXPECT_EQ(converter.convert(aifRequest(input, output), nullptr, nullptr), 0);
        EXPECT_EQ(converter.lastMessage(), said);
        converter.requestStop();
        EXPECT_TRUE(converter.stopRequested());
    }
}

// What went wrong, or "" when the engine came in with the first conversion and not before.
// Needs a process in which no conversion ran yet.
std::string firstConversionLoadsTheEngine() {
    for (const char* library : kFfmpegLibraries)
        if (mappedInThisProcess(library)) return std::string(library) + " loaded at start-up";

    FfmpegMediaConverter converter;
    converter.requestStop();
    if (!FfmpegMediaConverter().stopRequested())
        return "a stop request is not kept before the load";
    if (mappedInThisProcess("libavformat")) return "a stop request loaded the engine";

    TempDir dir;
    std::string input = dir / "absent.wav";
    if (converter.convert(aifRequest(input, dir / "out.aif"), nullptr, nullptr) != 0)
        return "a missing input converted";
    if (converter.lastMessage() != input + ": no such file or directory")
        return "the engine did not run: " + converter.lastMessage();
    if (converter.stopRequested()) return "the stop request outlived the start of a conversion";
    if (!mappedInThisProcess("libavformat")) return "libavformat not loaded by a conversion";

    // Stop requests now reach the engine, which every converter of the process shares.
    FfmpegMediaConverter().requestStop();
    if (!converter.stopRequested()) return "a stop request after the load did not reach the engine";
    return "";
}

TEST(FfmpegMediaConverterTest, TheFfmpegLibrariesComeInWithTheFirstConversionOnly) {
    // A process of its own, whatever ran before in this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::string fault = firstConversionLoadsTheEngine();
            std::fputs(fault.c_str(), stderr);
            std::_Exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(FfmpegMediaConverterTest, TheCommandLineStartsWithoutTheFfmpegLibraries) {
    // The dynamic loader lists what the program loads at start-up instead of running it.
    test::CommandResult listed =
        test::runProgram("melodrift", {"--version"}, {{"LD_TRACE_LOADED_OBJECTS", "1"}});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_THAT(listed.out, HasSubstr("libcurl"));
    for (const char* library : kFfmpegLibraries) EXPECT_THAT(listed.out, Not(HasSubstr(library)));
}

}  // namespace
}  // namespace md
