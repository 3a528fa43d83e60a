// Driving the engine: existing outputs, stop requests, progress reports on a virtual clock,
// one conversion at a time, and the formats it refuses.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ffmpeg/EngineTesting.h"
#include "ffmpeg/encode.h"
#include "tests/ffmpeg/MediaFixtures.h"
#include "tests/ffmpeg/MediaProbe.h"

namespace md::test {
namespace {

// Virtual microsecond clock: every reading moves it on by one step.
int64_t virtualNow = 0;
// A tenth of a second for each reading, so five readings make up the half second between reports.
int64_t virtualStep = 100000;
// Steps first and returns the new value, so the first reading after a reset is 100000, not 0.
int64_t virtualClock() { return virtualNow += virtualStep; }
int64_t loopStartedAt = -1;
// Reads the variable and not the clock, since a call to virtualClock() would itself move time on.
void rememberLoopStart() { loopStartedAt = virtualNow; }
// As the loop start hook, this raises the stop before the first packet is handled.
void stopAtLoopStart() { request_conversion_stop(); }

// One progress call: the virtual time it came at, then the engine's position and duration in
// microseconds. A duration below zero means that it is unknown.
struct Report {
    int64_t at;
    float position;
    float duration;
};

// The context handed to record(). It gathers the reports and also tells record() what to do during
// the conversion: stop it, or try to start another inside it.
struct Recorder {
    std::vector<Report> reports;
    int stopAtReport = 0;  // request a stop at this report (1-based), 0 = never
    // When not empty, record() tries a second conversion to this path from within the first
    // report.
    std::string nestedOutput;
    // Stays -1 until the nested conversion was tried, which is how record() knows to try just
    // once.
    int nestedResult = -1;
};

// Progress callback, called by the engine in the middle of a conversion, so whatever it does
// happens while that conversion is still running.
void record(void* context, float position, float duration) {
    auto* recorder = static_cast<Recorder*>(context);
    recorder->reports.push_back({virtualNow, position, duration});
    // The report is already stored, so the count includes it: stopAtReport = 3 stops at the third.
    // With 0 this cannot match, as the size is at least 1 here.
    if (static_cast<int>(recorder->reports.size()) == recorder->stopAtReport) {
        request_conversion_stop();
    }
    if (!recorder->nestedOutput.empty() && recorder->nestedResult == -1) {
        recorder->nestedResult =
            convert_media_file(fixturePath("pcm_22050.wav").c_str(), recorder->nestedOutput.c_str(),
                               0, nullptr, nullptr, 1, 1, "wav", "aif");
    }
}

class EngineControl : public ::testing::Test {
  protected:
    // The clock values are globals and the engine keeps its report clock from one conversion to
    // the next, so both are reset; otherwise a test would depend on those run before it.
    void SetUp() override {
        virtualNow = 0;
        virtualStep = 100000;
        loopStartedAt = -1;
        engine_testing::setClock(&virtualClock);
        engine_testing::resetReportClock();
        engine_testing::setLoopStartHook(&rememberLoopStart);
    }
    // Takes both hooks out again, so that tests outside this fixture in the same process do not
    // run on the virtual clock.
    void TearDown() override {
        engine_testing::setClock(nullptr);
        engine_testing::setLoopStartHook(nullptr);
    }

    // Runs one conversion at volume 1, with the input's extension as its format name. Without a
    // recorder the engine gets no callback at all, rather than one with a null context that
    // record() would dereference.
    int convert(const std::string& input, const std::string& output, const char* format,
                Recorder* recorder) {
        std::string extension = input.substr(input.rfind('.') + 1);
        return convert_media_file(input.c_str(), output.c_str(), 0, recorder ? &record : nullptr,
                                  recorder, 1, 1, extension.c_str(), format);
    }

    ScratchDir dir_;
};

// Both output kinds are tried, music and movie, and each is refused first and then written under a
// free name. The second round also shows the created flag falling back from 1 to 0.
TEST_F(EngineControl, ExistingOutputIsLeftAlone) {
    for (const char* format : {"aif", "mp4"}) {
        std::string output = dir_.path(std::string("taken.") + format);
        writeFile(output, "precious");
        EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), output, format, nullptr), 0) << format;
        EXPECT_EQ(readFile(output), "precious") << format;
        EXPECT_EQ(conversion_last_message(), "File '" + output + "' already exists. Exiting.");
        // Not the engine's file: a caller must not remove it after the failure.
        EXPECT_EQ(conversion_output_created(), 0) << format;
        // The same conversion to a free name succeeds, so the refusal above was due to the
        // existing file and not to the input.
        std::string fresh = dir_.path(std::string("fresh.") + format);
        EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), fresh, format, nullptr), 1) << format;
        EXPECT_EQ(conversion_output_created(), 1) << format;
    }
}

TEST_F(EngineControl, OutputThatCannotBeCreatedFails) {
    std::string output = dir_.path("no-such-folder/out.aif");
    EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), output, "aif", nullptr), 0);
    // The folder does not exist and the engine does not make it; the message has to carry the full
    // path.
    EXPECT_EQ(conversion_last_message(), "Could not open '" + output + "'");
}

// The descriptors this process holds open.
int openDescriptors() {
    // The listing holds a descriptor of its own while it runs and counts it too. That happens on
    // each call, so two counts can still be compared.
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// Counts the open descriptors after each kind of ending and compares them with the count before
// the first. A leak shows in the case that causes it and in those that follow.
TEST_F(EngineControl, EveryWayAConversionEndsClosesItsFiles) {
    struct Case {
        const char* name;
        std::string input;
        const char* format;
        // Raises a stop at the loop start, so the conversion ends with its files already open.
        bool stop;
        int result;
    };
    const std::string taken = dir_.path("taken.aif");
    writeFile(taken, "precious");
    // The first conversion of a process loads what the libraries keep for good.
    ASSERT_EQ(convert(fixturePath("pcm_22050.wav"), dir_.path("warm.aif"), "aif", nullptr), 1);
    int before = openDescriptors();
    // One success, one stop and four failures, which give up at different points: without an
    // input, on the format, for lack of sound, and on the existing output.
    for (const Case& c : {Case{"converted", fixturePath("h264_aac.mp4"), "mp4", false, 1},
                          Case{"stopped", fixturePath("h264_aac.mp4"), "aif", true, 0},
                          Case{"no input", dir_.path("missing.mp4"), "aif", false, 0},
                          Case{"refused format", fixturePath("h264_aac.mp4"), "wav", false, 0},
                          Case{"no sound", fixturePath("video_only.mp4"), "aif", false, 0},
                          Case{"output exists", fixturePath("h264_aac.mp4"), "aif", false, 0}}) {
        // Set anew for each case; otherwise the stop of one case would carry over into the next
        // ones.
        engine_testing::setLoopStartHook(c.stop ? &stopAtLoopStart : &rememberLoopStart);
        // The name is compared as a std::string because comparing two char pointers would compare
        // addresses. The other cases write to a path made from their own name, so none meets an
        // earlier output.
        std::string output = c.name == std::string("output exists")
                                 ? taken
                                 : dir_.path(std::string(c.name) + "." + c.format);
        EXPECT_EQ(convert(c.input, output, c.format, nullptr), c.result) << c.name;
        EXPECT_EQ(openDescriptors(), before) << c.name;
    }
}

TEST_F(EngineControl, ProgressStartsTheClockThenReportsEveryHalfSecondAndAtTheEnd) {
    Recorder recorder;
    std::string output = dir_.path("progress.aif");
    ASSERT_EQ(convert(fixturePath("h264_aac.mp4"), output, "aif", &recorder), 1);
    // Three reports are the fewest that give the loop below a pair to compare, as the last one is
    // left out.
    ASSERT_GE(recorder.reports.size(), 3u);
    // Still -1 if the hook did not run, which would make the differences below meaningless.
    ASSERT_GE(loopStartedAt, 0);

    // Every report but the last is a regular one, on the half-second cadence.
    const std::vector<Report>& reports = recorder.reports;
    EXPECT_GE(reports.front().at - loopStartedAt, 500000);
    // The bound i + 1 < size leaves out the last report, which comes at the end of the conversion
    // however little time has passed since the one before.
    for (std::size_t i = 1; i + 1 < reports.size(); ++i) {
        EXPECT_GE(reports[i].at - reports[i - 1].at, 500000) << "report " << i;
        EXPECT_GE(reports[i].position, reports[i - 1].position) << "report " << i;
    }
    // The source lasts two seconds, 2e6 microseconds; 50 ms of leeway covers the codec's padding.
    for (const Report& report : reports) EXPECT_NEAR(report.duration, 2e6, 0.05e6);
    AudioContent audio = readAudio(output);
    // The last position has to agree with the length of the file actually written, not just with
    // the announced duration.
    EXPECT_NEAR(reports.back().position, audio.seconds() * 1e6, 0.05e6);

    // The report clock is the process's: the next conversion reports at its first packet.
    Recorder next;
    ASSERT_EQ(convert(fixturePath("h264_aac.mp4"), dir_.path("next.aif"), "aif", &next), 1);
    ASSERT_GE(next.reports.size(), 2u);
    // The hook ran again, so loopStartedAt now belongs to the second conversion. Had the clock
    // started afresh, this first report would be at least 500000 later, as it was above.
    EXPECT_LT(next.reports.front().at - loopStartedAt, 500000);
}

TEST_F(EngineControl, ShortConversionStillGetsItsLastReport) {
    // At one microsecond for each reading, half a second would take 500000 readings, so no regular
    // report falls due and the final one stands alone.
    virtualStep = 1;  // the whole conversion takes less than half a second
    Recorder recorder;
    ASSERT_EQ(convert(fixturePath("h264_aac.mp4"), dir_.path("short.aif"), "aif", &recorder), 1);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_NEAR(recorder.reports[0].position, 2e6, 0.05e6);
}

TEST_F(EngineControl, NothingWrittenReportsTheFarPosition) {
    // Stopping at the loop start means that no packet is written. The final report still comes,
    // and 1e16 is the position it then gives.
    engine_testing::setLoopStartHook(&stopAtLoopStart);
    Recorder recorder;
    EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), dir_.path("far.aif"), "aif", &recorder), 0);
    ASSERT_EQ(recorder.reports.size(), 1u);
    EXPECT_FLOAT_EQ(recorder.reports[0].position, 1e16f);
}

// A stopped conversion returns 0 like a failure, yet it must leave a file that opens and simply
// holds no sound, for music and movies alike.
TEST_F(EngineControl, StopBeforeTheFirstPacketLeavesHeaderAndTrailer) {
    engine_testing::setLoopStartHook(&stopAtLoopStart);
    for (const char* format : {"aif", "mp4"}) {
        std::string output = dir_.path(std::string("stopped.") + format);
        EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), output, format, nullptr), 0) << format;
        EXPECT_EQ(conversion_stop_requested(), 1);
        AudioContent audio = readAudio(output);
        ASSERT_TRUE(audio.ok) << format;
        EXPECT_EQ(audio.frames(), 0) << format;
        if (std::string(format) == "aif") {
            EXPECT_EQ(audio.channels, 2);
        }
    }
    // The flag stays up after the call and is cleared by the next one.
    engine_testing::setLoopStartHook(nullptr);
    // Read before the next conversion starts, because that one lowers the flag. The hook is gone
    // by then, so the conversion runs to its end.
    EXPECT_EQ(conversion_stop_requested(), 1);
    EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), dir_.path("again.aif"), "aif", nullptr), 1);
    EXPECT_EQ(conversion_stop_requested(), 0);
}

TEST_F(EngineControl, StopMidwayFinishesAPlayablePartialFile) {
    // A report comes every five packets; a movie has pictures between its sound packets.
    struct Case {
        const char* format;
        int stopAtReport;
    };
    // At five packets a report, the third report comes after about 15 packets and the tenth after
    // about 50. The movie needs more because its pictures are counted as well.
    for (Case c : {Case{"aif", 3}, Case{"mp4", 10}}) {
        const char* format = c.format;
        Recorder recorder;
        recorder.stopAtReport = c.stopAtReport;
        std::string output = dir_.path(std::string("partial.") + format);
        EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), output, format, &recorder), 0) << format;
        EXPECT_EQ(conversion_stop_requested(), 1);
        AudioContent audio = readAudio(output);
        ASSERT_TRUE(audio.ok) << format;
        // The source lasts 2 s. The lower bound shows that the sound before the stop was kept, the
        // upper one that the stop really cut the conversion short.
        EXPECT_GT(audio.seconds(), 0.2) << format;
        EXPECT_LT(audio.seconds(), 1.8) << format;
        EXPECT_NEAR(toneFrequency(audio, 0), 1000, 10) << format;
        // A movie must keep its pictures too: the file has to list a video stream with at least
        // one frame.
        if (std::string(format) == "mp4") {
            VideoContent video = readVideo(output);
            EXPECT_EQ(video.codec, "mpeg4");
            EXPECT_FALSE(video.pts.empty());
        }
    }
}

// Feeds a file into a pipe from another thread; the engine reads the pipe as "pipe:<fd>".
class PipeFeeder {
  public:
    // The copy runs on its own thread because a pipe holds a limited amount: writing a larger file
    // here would block before the engine had begun to read.
    explicit PipeFeeder(const std::string& path) {
        // Writing to a pipe whose reader has gone would otherwise kill the process. The setting
        // applies to the whole process and stays in force afterwards.
        std::signal(SIGPIPE, SIG_IGN);
        int fds[2];
        // On failure readFd_ stays -1 and no thread starts; the destructor checks for both.
        if (pipe(fds) != 0) return;
        readFd_ = fds[0];
        // The thread owns its copy of the bytes and of the write end and does not touch the
        // object.
        writer_ = std::thread([bytes = readFile(path), fd = fds[1]] {
            std::size_t done = 0;
            while (done < bytes.size()) {
                // A write may take just part of the data, so it goes on from where the last one
                // ended. An error, such as EPIPE once the reader is closed, ends the copy.
                ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            // The reader sees the end of the stream only when the write end is closed, so this
            // also has to happen after an error.
            close(fd);
        });
    }
    // The read end is closed before the join. The other way round, a writer stuck on a full pipe
    // after a stopped conversion would never return, and neither would the join.
    ~PipeFeeder() {
        if (readFd_ >= 0) close(readFd_);  // a writer still blocked gets EPIPE
        if (writer_.joinable()) writer_.join();
    }
    // Usable while this object lives, and good for one conversion, since bytes read from a pipe
    // are gone.
    std::string url() const { return "pipe:" + std::to_string(readFd_); }

  private:
    int readFd_ = -1;
    std::thread writer_;
};

TEST_F(EngineControl, StreamedInputReportsUnknownDuration) {
    PipeFeeder feeder(fixturePath("h264_aac.ts"));
    Recorder recorder;
    std::string output = dir_.path("streamed.aif");
    ASSERT_EQ(convert_media_file(feeder.url().c_str(), output.c_str(), 0, &record, &recorder, 1, 1,
                                 "ts", "aif"),
              1)
        << conversion_last_message();
    ASSERT_FALSE(recorder.reports.empty());
    // A pipe gives the engine no length to work with, and a negative duration says so. The sound
    // itself still comes through whole, as the next line checks.
    EXPECT_LT(recorder.reports.back().duration, 0);
    EXPECT_NEAR(readAudio(output).seconds(), 2.0, 0.05);
}

TEST_F(EngineControl, StopRequestEndsAStreamedConversionToo) {
    PipeFeeder feeder(fixturePath("h264_aac.ts"));
    Recorder recorder;
    recorder.stopAtReport = 1;
    std::string output = dir_.path("streamed-stop.aif");
    EXPECT_EQ(convert_media_file(feeder.url().c_str(), output.c_str(), 0, &record, &recorder, 1, 1,
                                 "ts", "aif"),
              0);
    EXPECT_EQ(conversion_stop_requested(), 1);
    // The input holds 2 s, so staying under 1.5 s shows that the engine did not go on to the end
    // of the stream.
    EXPECT_LT(readAudio(output).seconds(), 1.5);
}

TEST_F(EngineControl, MusicCanBeWrittenToAPipe) {
    // Should the reader end early, the engine gets a write error instead of a signal that ends the
    // test program.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    std::string received;
    // Drains the pipe while the engine writes. The file is larger than a pipe usually holds, so
    // without a second thread the conversion would block for good.
    std::thread reader([&received, fd = fds[0]] {
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) received.append(buffer, n);
        close(fd);
    });
    std::string url = "pipe:" + std::to_string(fds[1]);
    int result = convert(fixturePath("pcm_22050.wav"), url, "aif", nullptr);
    // The reader's loop ends when no write end is left open, so this has to come before the join.
    close(fds[1]);
    reader.join();
    EXPECT_EQ(result, 1) << conversion_last_message();
    // Two seconds of sound at 22050 frames a second and 4 bytes a frame make 176400 bytes, and the
    // headers come on top.
    ASSERT_GT(received.size(), 4u * 22050 * 2);
    EXPECT_EQ(received.substr(0, 4), "FORM");
    // Bytes 4 to 7 between the two marks hold the size of the form and are not checked.
    EXPECT_EQ(received.substr(8, 4), "AIFF");
}

// Runs a conversion of a named pipe on another thread while the test plays its writer.
class PipeConversion {
  public:
    // The thread starts in the initializer list with its own copies of both paths, and uses the
    // object for the result and the done flag.
    PipeConversion(const std::string& fifo, const std::string& output)
        : runner_([this, fifo, output] {
              // The result is stored before done_ is raised, so whoever sees done_ true also reads
              // the final result.
              result_ = convert_media_file(fifo.c_str(), output.c_str(), 0, nullptr, nullptr, 1, 1,
                                           "ts", "aif");
              done_ = true;
          }) {}
    // Waits for the conversion to end, however long that takes. The owner has to release a waiting
    // engine first, or this blocks for good.
    ~PipeConversion() { runner_.join(); }
    // Repeats the stop request (one made before the conversion starts is cleared by it) until
    // the conversion ends, for at most `seconds`; true when it ended.
    bool stopWithin(double seconds) {
        // Real time, not the fixture's virtual clock, which advances only when it is read.
        auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<int>(seconds * 1000));
        while (!done_ && std::chrono::steady_clock::now() < deadline) {
            request_conversion_stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return done_;
    }
    // Stays -1 until the conversion has returned.
    int result() const { return result_; }

  private:
    std::atomic<bool> done_{false};
    std::atomic<int> result_{-1};
    // Declared last on purpose: members are initialized in order of declaration, so both atomics
    // exist before the thread that writes them starts.
    std::thread runner_;
};

TEST_F(EngineControl, StopRequestEndsAWaitForANamedPipe) {
    // Neither a pipe that nobody writes nor a writer that goes quiet without closing it holds
    // the engine past a stop.
    std::signal(SIGPIPE, SIG_IGN);
    const std::string bytes = readFile(fixturePath("h264_aac.ts"));
    for (bool writes : {false, true}) {
        std::string fifo = dir_.path(writes ? "quiet-writer.ts" : "no-writer.ts");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int writer = -1;
        bool stopped = false;
        {
            // The inner block ends with the destructor's join, so the conversion is over before
            // the checks that follow the block.
            PipeConversion conversion(fifo, fifo + ".aif");
            if (writes) {
                // Opening for writing waits until the engine opened the pipe for reading.
                writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
                // Blocks until the engine has read enough for the rest to fit into the pipe. The
                // full count shows that every byte went in.
                EXPECT_EQ(write(writer, bytes.data(), bytes.size()),
                          static_cast<ssize_t>(bytes.size()));
                // Once the engine took everything (and had a moment to convert it) it can only
                // wait for more.
                int unread = 1;
                // FIONREAD tells how many bytes still lie in the pipe. The wait lasts about 5 s at
                // most, 1000 rounds of 5 ms, and a failing ioctl ends it too.
                for (int i = 0; i < 1000 && unread > 0; ++i) {
                    if (ioctl(writer, FIONREAD, &unread) != 0) unread = 0;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            // The writer is still open here, so the engine cannot take the silence for the end of
            // the stream; it has to notice the stop itself.
            stopped = conversion.stopWithin(10);
            if (stopped) {
                EXPECT_EQ(conversion.result(), 0);
            }
            // Whatever happened, the engine is let go so that the test ends.
            if (!stopped && writer < 0) writer = open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
            // Closing the last writer gives the engine its end of file, so the join that follows
            // can finish even when the stop had no effect.
            if (writer >= 0) close(writer);
        }
        // Checked after the block, when the thread has been joined and the writer closed.
        EXPECT_TRUE(stopped) << (writes ? "quiet writer" : "no writer");
        EXPECT_EQ(conversion_stop_requested(), 1);
    }
}

TEST_F(EngineControl, DiagnosticsGoWhereTheHostSays) {
    // The lines describing input and output come at the info level; the level is put back to
    // errors below.
    av_log_set_level(AV_LOG_INFO);
    // Standard error is a file for the time of the conversions.
    std::string errors = dir_.path("stderr.txt");
    int savedError = dup(STDERR_FILENO);
    int errorFile = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(errorFile, 0);
    // From here until the second dup2 everything written to standard error lands in the file, test
    // messages included. The results are therefore kept in variables and checked after the real
    // one is back.
    dup2(errorFile, STDERR_FILENO);
    close(errorFile);

    std::string logText;
    int toLog = -1;
    int toNowhere = -1;
    {
        // The block bounds the capture: the text is copied out before the log object goes and the
        // next destination is set.
        CapturedLog log(dir_.path("engine.log"));
        toLog = convert(fixturePath("h264_aac.mp4"), dir_.path("logged.aif"), "aif", nullptr);
        logText = log.text();
    }
    // -1 asks for no diagnostics at all. The next conversion fails on purpose, to show that its
    // message can still be fetched when nothing is logged.
    conversion_log_to(-1);
    toNowhere = convert(fixturePath("video_only.mp4"), dir_.path("nowhere.aif"), "aif", nullptr);
    std::string nowhereMessage = conversion_last_message();
    // Back to descriptor 2, standard error.
    conversion_log_to(2);

    dup2(savedError, STDERR_FILENO);
    close(savedError);
    av_log_set_level(AV_LOG_ERROR);

    EXPECT_EQ(toLog, 1);
    // The libraries' description of the files and the engine's own lines.
    EXPECT_THAT(logText, ::testing::HasSubstr("Input #0, mov,mp4"));
    EXPECT_THAT(logText, ::testing::HasSubstr("Output #0, aiff"));
    EXPECT_THAT(logText, ::testing::HasSubstr(
                             "Warning, using s16 intermediate sample format for resampling"));
    EXPECT_EQ(toNowhere, 0);
    EXPECT_EQ(nowhereMessage, "This file has no sound to convert.");
    // Neither the captured conversion nor the silenced one may have written to standard error
    // behind the host's back.
    EXPECT_EQ(readFile(errors), "");
}

TEST_F(EngineControl, SecondConversionWhileOneRunsIsTurnedAway) {
    Recorder recorder;
    // record() starts the second conversion inside the first report, on the same thread and in the
    // middle of the outer one.
    recorder.nestedOutput = dir_.path("nested.aif");
    std::string output = dir_.path("outer.aif");
    ASSERT_EQ(convert(fixturePath("h264_aac.mp4"), output, "aif", &recorder), 1);
    // 0 and not -1, so the attempt was made and turned away. The outer conversion still has to
    // deliver its full two seconds.
    EXPECT_EQ(recorder.nestedResult, 0);
    EXPECT_FALSE(fileExists(recorder.nestedOutput));
    EXPECT_NEAR(readAudio(output).seconds(), 2.0, 0.05);
    // finish_conversion while nothing runs hands its value back.
    EXPECT_EQ(finish_conversion(7), 7);
}

TEST_F(EngineControl, SecondThreadIsTurnedAwayWhileAConversionRuns) {
    // The first conversion waits in its loop start hook until the second thread has tried.
    static std::atomic<int> phase;
    // A static keeps its value when the test is repeated in one process, so it is set here and not
    // only at its definition.
    phase = 0;
    engine_testing::setLoopStartHook(+[] {
        phase = 1;
        while (phase.load() != 2) std::this_thread::yield();
    });
    std::string first = dir_.path("first.aif");
    std::string second = dir_.path("second.aif");
    int firstResult = -1;
    std::thread runner(
        [&] { firstResult = convert(fixturePath("pcm_22050.wav"), first, "aif", nullptr); });
    while (phase.load() != 1) std::this_thread::yield();
    // An EXPECT, since an ASSERT would leave the test before phase becomes 2, with the runner
    // still spinning in the hook.
    EXPECT_EQ(convert(fixturePath("pcm_22050.wav"), second, "aif", nullptr), 0);
    // A call from the second thread hands its value back too and must not disturb the first
    // conversion, whose success is checked below.
    EXPECT_EQ(finish_conversion(3), 3);
    phase = 2;
    runner.join();
    // Read after the join, so the runner has finished writing it.
    EXPECT_EQ(firstResult, 1);
    EXPECT_FALSE(fileExists(second));
    EXPECT_NEAR(readAudio(first).seconds(), 2.0, 0.01);
}

TEST_F(EngineControl, OnlyItsOwnFormatsAreWritten) {
    struct Case {
        const char* format;
        const char* message;
    };
    // "wav" and "segment" are formats that FFmpeg itself can write, so being known to the library
    // is not enough; the empty name is refused with the same wording.
    for (Case c :
         {Case{"wav", "Requested output format 'wav' is not a suitable output format"},
          Case{"segment", "Requested output format 'segment' is not a suitable output format"},
          Case{"", "Requested output format '' is not a suitable output format"}}) {
        // All cases share one path, which works because a refusal leaves no file behind; if one
        // did, the check below would catch it.
        std::string output = dir_.path("refused.out");
        EXPECT_EQ(convert(fixturePath("h264_aac.mp4"), output, c.format, nullptr), 0) << c.format;
        EXPECT_STREQ(conversion_last_message(), c.message);
        EXPECT_FALSE(fileExists(output));
    }
}

}  // namespace
}  // namespace md::test
