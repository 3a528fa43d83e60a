// Preview through the desktop's URL handling and open-with through the portal, against a file
// handler the test installs and a fake portal on a private bus.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFile>
#include <QObject>
#include <QUrl>
#include <string>
#include <vector>

#include "app/FileOpenerMenus.h"
#include "shell/qt/system/DesktopFileOpener.h"
#include "shell/qt/window/QtRunLoop.h"
#include "tests/qt/FakeDesktopBus.h"
#include "tests/qt/WebViewHarness.h"
#include "tests/support/TempDir.h"

namespace md::test {

// Stands for the desktop's handler of file: URLs while it is installed.
class FileUrlHandler final : public QObject {
    Q_OBJECT

  public:
    // The slot is looked up by name at run time, so open must stay a slot taking a QUrl. The
    // registration is process-wide: until it is removed, file: URLs given to
    // QDesktopServices::openUrl come here and start no program.
    FileUrlHandler() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~FileUrlHandler() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    std::vector<QUrl> opened;

  public slots:
    void open(const QUrl& url) { opened.push_back(url); }
};

namespace {

// A folder holding one of each kind of thing a path may name.
struct Things {
    Things() {
        file = docs.write("clip.mp4", "movie");
        // Legal in a file name but not plain in a URL: parsed as URL text, this path would end at
        // the #, leaving "Tom & Jerry " and a fragment.
        spaced = docs.write("Tom & Jerry #1.mp4", "movie");
        folder = docs / "Holidays";
        ::mkdir(folder.c_str(), 0755);
        // Named like a movie, so only the file type gives it away. Opening a FIFO to read normally
        // blocks until something opens it to write.
        fifo = docs / "pipe.mp4";
        ::mkfifo(fifo.c_str(), 0600);
        linkToFile = docs / "link.mp4";
        ::symlink(file.c_str(), linkToFile.c_str());
        linkToFolder = docs / "folder-link";
        ::symlink(folder.c_str(), linkToFolder.c_str());
    }
    TempDir docs;
    std::string file, spaced, folder, fifo, linkToFile, linkToFolder;
};

TEST(DesktopFileOpenerTest, PreviewHandsOnlyRegularFilesToTheDesktop) {
    Things things;
    FileUrlHandler handler;
    DesktopFileOpener opener(noBus());
    struct Case {
        const char* name;
        std::string path;
        bool taken;
    };
    const std::vector<Case> cases = {
        {"regular file", things.file, true},
        {"name with & and #", things.spaced, true},
        {"link to a file", things.linkToFile, true},
        {"folder", things.folder, false},
        {"link to a folder", things.linkToFolder, false},
        {"FIFO", things.fifo, false},
        {"missing", things.docs / "gone.mp4", false},
        {"empty path", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One handler serves all the cases; without the reset the second accepted path would find
        // two URLs.
        handler.opened.clear();
        EXPECT_EQ(opener.preview(c.path), c.taken);
        if (c.taken) {
            // Checked with no wait, so preview must have handed the URL over by the time it
            // returns.
            ASSERT_EQ(handler.opened.size(), 1u);
            EXPECT_TRUE(handler.opened[0].isLocalFile());
            // Turned back into file-name bytes, the URL must give the very path that went in. For
            // the link that means its own path, not its target's.
            EXPECT_EQ(QFile::encodeName(handler.opened[0].toLocalFile()).toStdString(), c.path);
        } else {
            EXPECT_TRUE(handler.opened.empty());
        }
    }
}

TEST(DesktopFileOpenerTest, OpenWithAsksThePortalToLetTheUserChoose) {
    Things things;
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    DesktopFileOpener opener(bus.client());

    ASSERT_TRUE(opener.openWith(things.spaced));
    // The request travels over the bus, so it may arrive after openWith has returned; front()
    // below needs a filled list.
    ASSERT_TRUE(waitUntil([&] { return !bus.openUri.openFileCalls.empty(); }));
    const FakeOpenURI::Call& call = bus.openUri.openFileCalls.front();
    EXPECT_EQ(QFile::encodeName(call.file).toStdString(), things.spaced);
    // A missing key yields an invalid QVariant, which differs from true, so leaving the option out
    // fails just as false would.
    EXPECT_EQ(call.options.value(QStringLiteral("ask")), QVariant(true));

    // Nothing but regular files is handed over; a FIFO must not block the call.
    for (const std::string& path : {things.folder, things.fifo, things.linkToFolder,
                                    things.docs / "gone.mp4", std::string()}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(opener.openWith(path));
    }
    // Gives a wrongly sent request time to arrive before the count; the one call expected is the
    // accepted one from above.
    ASSERT_TRUE(bus.settle());
    EXPECT_EQ(bus.openUri.openFileCalls.size(), 1u);
}

TEST(DesktopFileOpenerTest, AsTheCoresOpenInMenuItIsDismissedOnceTheRequestIsSent) {
    Things things;
    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    DesktopFileOpener opener(bus.client());
    QtRunLoop loop;
    FileOpenerMenus menu(opener, loop);

    int dismissed = 0;
    ASSERT_TRUE(menu.presentOpenInMenu(things.file, [&] { ++dismissed; }));
    EXPECT_EQ(dismissed, 0);  // never inside the call
    ASSERT_TRUE(waitUntil([&] { return dismissed == 1 && !bus.openUri.openFileCalls.empty(); }));

    // Refused: nothing shown, the callback dropped.
    EXPECT_FALSE(menu.presentOpenInMenu(things.folder, [&] { ++dismissed; }));
    ASSERT_TRUE(bus.settle());
    // Still 1 from the accepted file: the refused request must not run its callback later either.
    EXPECT_EQ(dismissed, 1);
}

TEST(DesktopFileOpenerTest, NoPortalIsFalse) {
    Things things;
    EXPECT_FALSE(DesktopFileOpener(noBus()).openWith(things.file));

    FakeDesktopBus bus;
    ASSERT_TRUE(bus.ok());
    ASSERT_TRUE(bus.withdrawPortal());
    // A bus can start an activatable service when a message is sent to its name. A real portal
    // could then answer although the fake has withdrawn, and openWith would rightly return true,
    // so the test is skipped there.
    if (bus.client().interface()->activatableServiceNames().value().contains(
            QString::fromLatin1(DesktopFileOpener::kPortalService)))
        GTEST_SKIP() << "this machine's bus would start a real portal";
    EXPECT_FALSE(DesktopFileOpener(bus.client()).openWith(things.file));
    ASSERT_TRUE(bus.settle());
    EXPECT_TRUE(bus.openUri.openFileCalls.empty());
}

}  // namespace
}  // namespace md::test

#include "DesktopFileOpenerTest.moc"
