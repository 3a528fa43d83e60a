// Quitting asks only while downloads run, says how many in the right number, and never says they
// stop: they continue on the next start.
#include "app/QuitQuestion.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "downloads/FileDownload.h"
#include "files/CurrentDirectory.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/posix/CurlUrlLoader.h"
#include "tests/support/TempDir.h"
#include "tests/support/VirtualRunLoop.h"

namespace md {
namespace {

// Each case hands a list of jobs to ask and then plays both answers on the question it returns.
TEST(QuitQuestionTest, AsksOnlyWhileDownloadsRunInTheRightNumber) {
    test::VirtualRunLoop loop;
    CookieStore cookies{loop};
    HostTrust trust;
    CurlUrlLoader loader{loop, cookies, trust};
    test::TempDir docs;
    CurrentDirectory currentDir{docs.path()};
    const DownloadContext context{loader, loop, loop, currentDir};
    // A newly made job that has not been cancelled counts as running, so no transfer has to be
    // started.
    auto running = [&] { return std::make_shared<FileDownload>(context); };
    auto cancelled = [&] {
        auto job = running();
        // Cancelling ends the job, which takes it out of the count: one running and one cancelled
        // job read as "1 download".
        job->cancel();
        return job;
    };
    struct Case {
        const char* name;
        DownloadFlow::Jobs jobs;
        // Empty: no question.
        std::string message;
    };
    const Case cases[] = {
        {"none", {}, ""},
        {"only ended ones", {cancelled()}, ""},
        {"one",
         {running(), cancelled()},
         "1 download is still running. It continues the next time Melodrift starts."},
        {"three",
         {running(), running(), running()},
         "3 downloads are still running. They continue the next time Melodrift starts."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int quits = 0;
        std::optional<Choice> question = QuitQuestion::ask(c.jobs, [&] { ++quits; });
        // The presence of a question is checked before it is used; cases without one end here.
        ASSERT_EQ(question.has_value(), !c.message.empty());
        if (!question) continue;
        EXPECT_EQ(question->title, "Quit Melodrift?");
        EXPECT_EQ(question->message, c.message);
        EXPECT_EQ(question->message.find("stop"), std::string::npos);
        ChoiceAnswer cancel;
        // An answer left at its defaults, with no button chosen, counts as a cancel and must not
        // quit.
        question->onAnswer(cancel);
        EXPECT_EQ(quits, 0);
        ChoiceAnswer quit;
        // Quit is the first button, index 0. The counter going from 0 to 1 shows that the callback
        // ran once, and for this answer alone.
        quit.index = 0;
        quit.button = "Quit";
        question->onAnswer(quit);
        EXPECT_EQ(quits, 1);
    }
}

}  // namespace
}  // namespace md
