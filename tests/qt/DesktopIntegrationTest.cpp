// The application's place on the desktop: its desktop entry passes the desktop's own check and is
// installed with the icon, and every image the screens name is there and drawn at 1x and 2x.
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QProcess>
#include <string>
#include <vector>

#include "shell/qt/widgets/Artwork.h"
#include "tests/support/TempDir.h"

namespace md::test {
namespace {

// QStringLiteral needs a literal, so the build must define both macros as quoted strings. The
// paths are fixed at compile time, so the test needs both trees still in place when it runs.
const QString kSourceDir = QStringLiteral(MELODRIFT_SOURCE_DIR);
const QString kBuildDir = QStringLiteral(MELODRIFT_BUILD_DIR);

struct Outcome {
    // Stays -1 when the program did not start, ran out of time or crashed, so a check against 0
    // fails in those cases too.
    int status = -1;
    QString output;
};

Outcome run(const QString& program, const QStringList& arguments) {
    QProcess process;
    // Error output joins normal output, so the failure messages show both and the check for blank
    // output covers both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Outcome result;
    // Up to 10 seconds to start and 120 to finish. On the early return the output is left empty,
    // and destroying the QProcess kills a program that is still running.
    if (!process.waitForStarted(10'000) || !process.waitForFinished(120'000)) return result;
    // The exit code means something only after a normal exit; a crash is folded into -1.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromLocal8Bit(process.readAll());
    return result;
}

QStringList entryLines(const QString& path) {
    QFile file(path);
    // An unreadable file gives no lines, so the search for MimeType= below finds nothing and the
    // test stops there.
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
}

TEST(DesktopIntegrationTest, TheDesktopEntryIsValidAndInstalledWithTheIcon) {
    const QString entry = kSourceDir + QStringLiteral("/resources/melodrift.desktop");
    const Outcome check = run(QStringLiteral("desktop-file-validate"), {entry});
    EXPECT_EQ(check.status, 0) << check.output.toStdString();
    // Stricter than the exit status: a remark printed by a run that ends with 0 fails as well.
    EXPECT_TRUE(check.output.trimmed().isEmpty()) << check.output.toStdString();

    const QStringList lines = entryLines(entry);
    // The list is searched for a whole equal line, so extra arguments or trailing spaces would not
    // match.
    EXPECT_TRUE(lines.contains(QStringLiteral("Exec=melodrift-desktop %U")));
    const auto mime = std::find_if(lines.begin(), lines.end(), [](const QString& line) {
        return line.startsWith(QStringLiteral("MimeType="));
    });
    ASSERT_NE(mime, lines.end());
    EXPECT_TRUE(
        mime->startsWith(QStringLiteral("MimeType=x-scheme-handler/mdx;x-scheme-handler/mdxs;")));
    for (const char* type : {"video/mp4", "video/quicktime", "audio/mpeg", "audio/x-aiff"}) {
        // The semicolon closes the type, so a longer one that merely begins alike, such as
        // audio/mpegurl, does not pass for audio/mpeg.
        EXPECT_TRUE(mime->contains(QLatin1String(type) + QLatin1Char(';'))) << type;
    }

    TempDir prefix;
    const QString root = QString::fromStdString(prefix.path());
    // Runs the install rules of the existing build tree without building, so the build must be
    // complete. The prefix sends the files to the temporary folder instead of the system's.
    const Outcome install = run(QStringLiteral("cmake"), {QStringLiteral("--install"), kBuildDir,
                                                          QStringLiteral("--prefix"), root});
    ASSERT_EQ(install.status, 0) << install.output.toStdString();
    for (const char* file : {"/bin/melodrift-desktop", "/share/applications/melodrift.desktop",
                             "/share/icons/hicolor/scalable/apps/melodrift.svg"}) {
        EXPECT_TRUE(QFile::exists(root + QLatin1String(file))) << file;
    }
    const Outcome installed = run(QStringLiteral("desktop-file-validate"),
                                  {root + QStringLiteral("/share/applications/melodrift.desktop")});
    EXPECT_EQ(installed.status, 0) << installed.output.toStdString();
}

// How much of the image is drawn (not transparent), as a share of its pixels.
double coverage(const QImage& image) {
    // A pixel counts when its alpha is above 64 of 255, which leaves out faint edges and shadows.
    // The image must have at least one pixel, since its area is the divisor; the caller checks for
    // a null pixmap first.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) drawn += qAlpha(image.pixel(x, y)) > 64 ? 1 : 0;
    }
    return static_cast<double>(drawn) / (image.width() * image.height());
}

TEST(DesktopIntegrationTest, EveryImageTheScreensNameIsDrawnAtOneAndTwoTimes) {
    std::vector<std::string> names = {
        // Main screen: the files button and its badges, the tab strip, info, the tab's header,
        // the links panel.
        "filetab.png", "filetabN.png", "badgeN.png", "tab", "tabselected", "tabclose", "tabadd",
        "info", "back", "forward", "refresh", "refreshselected", "linksstrip", "download.png",
        // Bookmarks, download rows, file kinds, check boxes, the rename button, the application.
        "addbookmark.png", "bookmarkblack.png", "cancelDownload.png", "pauseDownload.png",
        "resumeDownload.png", "folder.png", "upfolder.png", "music.png", "musicnew.png",
        "movie.png", "movienew.png", "file.png", "filenew.png", "blueButton.png", "checked.png",
        "unchecked.png", "melodrift"};
    for (int n = 1; n <= 9; ++n) {
        names.push_back("filetab" + std::to_string(n) + ".png");
        names.push_back("badge" + std::to_string(n) + ".png");
    }
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const QSize natural = Artwork::naturalSize(name);
        ASSERT_FALSE(natural.isEmpty());
        for (const qreal ratio : {1.0, 2.0}) {
            const QPixmap image = Artwork::pixmap(name, {}, ratio);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(), natural * ratio);
            // The pixel size grows with the ratio while the size in layout units stays put: a 24
            // by 24 image at 2.0 has 48 by 48 pixels and still reports 24 by 24.
            EXPECT_EQ(image.deviceIndependentSize().toSize(), natural);
            // Catches an image of the right size that came out blank. At 48 by 48, 2304 pixels, at
            // least 47 must be drawn.
            EXPECT_GT(coverage(image.toImage()), 0.02);
        }
        EXPECT_FALSE(Artwork::icon(name).isNull());
    }
    // Badges differ by their number.
    EXPECT_NE(Artwork::pixmap("badge1.png").toImage(), Artwork::pixmap("badge2.png").toImage());
    // The last two are paths rather than names. file.png is a real image, so a lookup that
    // accepted folders in a name might find it; path must return empty for them.
    for (const char* missing : {"nothing.png", "", "../images/file", "/melodrift/images/file"}) {
        EXPECT_TRUE(Artwork::path(missing).isEmpty()) << missing;
        EXPECT_TRUE(Artwork::pixmap(missing).isNull()) << missing;
    }
}

}  // namespace
}  // namespace md::test
