// melodrift-desktop: the desktop application.
//
//   melodrift-desktop [ADDRESS|FILE]... [--quit-after-load] [--dump-state FILE] [--screenshot FILE]
//   melodrift-desktop --files [DIR] [ADDRESS|FILE]... [--dump-state FILE] [--screenshot FILE]
//
// Each argument is handed to the application as another program would hand it over: web
// addresses open in the current tab, files are copied into the documents folder, "mdx:"
// addresses open in the first tab, anything else is downloaded. A second start hands its
// arguments to the running one and exits.
//
// --quit-after-load prints the current tab's title once its first load after launch has ended
// and quits (status 0; 1 when the load failed or took more than a minute), which is how a
// machine without a display checks that the window and its web view work. With
// MELODRIFT_FIRST_PAINT set it first writes "first paint: SECONDS" to stderr, when the page
// first painted on the system's monotonic clock ("not yet" when it had not).
// --dump-state FILE waits for that load and its link scan, writes the main screen's state as
// JSON to FILE and quits (status 0; 1, with what there was written, when the load failed or
// the wait ran out after 30 seconds).
// --screenshot FILE waits the same way and writes a PNG of the whole window to FILE; with
// QT_QPA_PLATFORM=offscreen it needs no display.
// --files opens the files pane on DIR (a folder inside the documents folder, the documents
// folder itself when none is named); with --dump-state or --screenshot it writes them as soon
// as the pane has been drawn, without waiting for any page.
// --play PATH plays a file inside the documents folder as a click on its row would, its folder
// becoming the current one; --quit-when-done then quits once the queue or the movie has ended
// (status 0; 1 after ten minutes), writing --dump-state's file first. --debug-log says "now
// playing NAME" on stderr for each item. --external-screen[=NAME] lets movies take over a
// second screen (the named one, or the first that is not the window's).

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "files/FileOperations.h"
#include "platform/posix/XdgPaths.h"
#include "shell/qt/desktop/DesktopApp.h"
#include "shell/qt/desktop/ScriptedRun.h"
#include "shell/qt/players/MediaBackend.h"
#include "shell/qt/players/PlayerRun.h"
#include "shell/qt/system/SingleInstance.h"
#include "shell/qt/web/EngineProcesses.h"
#include "shell/qt/web/QtWebProfile.h"

namespace md {
namespace {

// The entry a command-line option names, when it is a folder (or a file) inside the documents
// folder: the path taken as the command line takes it, then links followed, since a link inside
// the documents folder may lead out of it.
std::optional<std::string> insideDocuments(const std::string& documents, const std::string& path,
                                           bool folder) {
    std::error_code ec;
    const std::filesystem::path root = std::filesystem::canonical(documents, ec);
    if (ec) return std::nullopt;
    const std::filesystem::path resolved = std::filesystem::canonical(path, ec);
    if (ec ||
        !(folder ? std::filesystem::is_directory(resolved, ec)
                 : std::filesystem::is_regular_file(resolved, ec)) ||
        !FileOperations::isInside(resolved.string(), root.string()))
        return std::nullopt;
    return resolved.string();
}

// The folder `--files` names; none named: the documents folder.
std::optional<std::string> documentsFolder(const std::string& documents, const std::string& folder,
                                           const std::string& workingFolder) {
    return insideDocuments(
        documents,
        folder.empty() ? documents : FileOperations::argumentPath(folder, documents, workingFolder),
        true);
}

// The file `--play` names.
std::optional<std::string> documentsFile(const std::string& documents, const std::string& file,
                                         const std::string& workingFolder) {
    return insideDocuments(documents, FileOperations::argumentPath(file, documents, workingFolder),
                           false);
}

// Takes "--external-screen" or "--external-screen=NAME" out of the arguments: none when absent,
// an empty name for any screen.
std::optional<QString> takeExternalScreenOption(QStringList& arguments) {
    static const QString kOption = QStringLiteral("--external-screen");
    std::optional<QString> screen;
    for (auto it = arguments.begin(); it != arguments.end();) {
        if (*it == kOption) {
            screen = QString();
        } else if (it->startsWith(kOption + QLatin1Char('='))) {
            screen = it->mid(kOption.size() + 1);
        } else {
            ++it;
            continue;
        }
        it = arguments.erase(it);
    }
    return screen;
}

// The options that only print and leave (help, version), answered before the application
// connects to a display, so that they work anywhere. Qt's own options are not known yet here and
// are let through; a status when the run ends here.
std::optional<int> printOnlyOptions(int argc, char** argv,
                                    const std::function<void(QCommandLineParser&)>& describe) {
    QCommandLineParser parser;
    describe(parser);
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("help"))) {
        const QString program = QFileInfo(arguments.value(0)).fileName();
        std::fputs(
            qPrintable(parser.helpText().replace(QStringLiteral("<executable_name>"), program)),
            stdout);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        std::printf("%s %s\n", qPrintable(QFileInfo(arguments.value(0)).fileName()),
                    MELODRIFT_VERSION);
        return 0;
    }
    return std::nullopt;
}

// The arguments whose bytes are not UTF-8, as Qt decodes them: a name taken from one of them
// would name another file than the one given.
QSet<QString> undecodableArguments(int argc, char** argv) {
    QSet<QString> undecodable;
    for (int i = 1; i < argc; ++i) {
        const QByteArray raw(argv[i]);
        const QString decoded = QString::fromLocal8Bit(raw);
        if (decoded.toLocal8Bit() != raw) undecodable.insert(decoded);
    }
    return undecodable;
}

}  // namespace
}  // namespace md

int main(int argc, char** argv) {
    using namespace md;
    chooseEngineProcessModel();
    QtWebProfile::registerSchemes();
    QCoreApplication::setApplicationName(QStringLiteral("melodrift"));
    QCoreApplication::setApplicationVersion(QStringLiteral(MELODRIFT_VERSION));

    const QCommandLineOption quitAfterLoad(QStringLiteral("quit-after-load"),
                                           QStringLiteral("Print the title and quit."));
    const QCommandLineOption dumpState(QStringLiteral("dump-state"),
                                       QStringLiteral("Write the screen's state and quit."),
                                       QStringLiteral("file"));
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Write a picture of the window and quit."),
                                        QStringLiteral("file"));
    const QCommandLineOption filesPane(QStringLiteral("files"),
                                       QStringLiteral("Open the files pane on the first argument, "
                                                      "a folder inside the documents folder."));
    const QCommandLineOption play(QStringLiteral("play"),
                                  QStringLiteral("Play a file inside the documents folder."),
                                  QStringLiteral("path"));
    const QCommandLineOption quitWhenDone(QStringLiteral("quit-when-done"),
                                          QStringLiteral("Quit once what plays has ended."));
    const QCommandLineOption debugLog(
        QStringLiteral("debug-log"),
        QStringLiteral("Say what plays, and the players' log lines, on stderr."));
    auto describe = [&](QCommandLineParser& parser) {
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addPositionalArgument(QStringLiteral("address"),
                                     QStringLiteral("Pages to open, files to take in."),
                                     QStringLiteral("[ADDRESS|FILE...]"));
        parser.addOption(filesPane);
        parser.addOption(quitAfterLoad);
        parser.addOption(dumpState);
        parser.addOption(screenshot);
        parser.addOption(play);
        parser.addOption(quitWhenDone);
        parser.addOption(debugLog);
    };
    if (const std::optional<int> printed = printOnlyOptions(argc, argv, describe)) return *printed;

    prepareMediaBackend();
    QApplication app(argc, argv);
    // Its value is optional, which the parser does not know.
    QStringList commandLine = QCoreApplication::arguments();
    const std::optional<QString> externalScreen = takeExternalScreenOption(commandLine);
    QCommandLineParser parser;
    describe(parser);
    parser.process(commandLine);
    // From the first line on: the screen logs as it loads.
    if (parser.isSet(debugLog)) PlayerRun::echoLogLines();
    const bool showsFiles = parser.isSet(filesPane);
    const bool waitsForScan = !showsFiles && (parser.isSet(dumpState) || parser.isSet(screenshot));
    const bool writesFiles = showsFiles && (parser.isSet(dumpState) || parser.isSet(screenshot));
    const bool playsOnce = parser.isSet(play) && parser.isSet(quitWhenDone);
    const bool once = parser.isSet(quitAfterLoad) || waitsForScan || writesFiles || playsOnce;
    QStringList arguments = parser.positionalArguments();
    const QString filesFolder =
        showsFiles && !arguments.isEmpty() ? arguments.takeFirst() : QString();
    const QString workingFolder = QDir::currentPath();

    XdgPaths paths;
    const QSet<QString> undecodable = undecodableArguments(argc, argv);
    for (const QString& named : {filesFolder, parser.value(play)}) {
        if (undecodable.contains(named)) {
            std::fprintf(stderr,
                         "melodrift-desktop: %s: the name is not valid UTF-8; rename it first\n",
                         qPrintable(named));
            return 2;
        }
    }
    std::optional<std::string> filesFolderPath;
    if (showsFiles) {
        filesFolderPath = documentsFolder(paths.documents(), filesFolder.toStdString(),
                                          workingFolder.toStdString());
        if (!filesFolderPath) {
            std::fprintf(stderr,
                         "melodrift-desktop: %s is not a folder inside the documents folder\n",
                         qPrintable(filesFolder));
            return 2;
        }
    }
    std::optional<std::string> playPath;
    if (parser.isSet(play)) {
        playPath = documentsFile(paths.documents(), parser.value(play).toStdString(),
                                 workingFolder.toStdString());
        if (!playPath) {
            std::fprintf(stderr,
                         "melodrift-desktop: %s is not a file inside the documents folder\n",
                         qPrintable(parser.value(play)));
            return 2;
        }
    }
    // The runs that act once and quit stand apart from a running application.
    std::unique_ptr<SingleInstance> instance;
    if (!once) {
        const QString name = SingleInstance::serverName(QString::fromStdString(paths.config()));
        if (SingleInstance::forward(name, arguments, workingFolder)) return 0;
        instance = std::make_unique<SingleInstance>(name);
        instance->listen();
    }

    DesktopApp::Options appOptions;
    appOptions.externalScreen = externalScreen;
    appOptions.debugLog = parser.isSet(debugLog);
    appOptions.playsOnce = playsOnce;
    appOptions.showsFiles = showsFiles;
    DesktopApp desktop(paths, appOptions, instance.get());
    std::optional<ScriptedRun> run;
    if (once) {
        ScriptedRun::Options runOptions;
        runOptions.quitAfterLoad = parser.isSet(quitAfterLoad);
        if (parser.isSet(dumpState)) runOptions.statePath = parser.value(dumpState);
        if (parser.isSet(screenshot)) runOptions.picturePath = parser.value(screenshot);
        runOptions.showsFiles = showsFiles;
        runOptions.playsOnce = playsOnce;
        runOptions.reportsFirstPaint = !qEnvironmentVariableIsEmpty("MELODRIFT_FIRST_PAINT");
        run.emplace(desktop, runOptions);
    }

    desktop.show();
    if (run) run->begin();
    if (filesFolderPath) desktop.showFilesOf(*filesFolderPath);
    if (playPath) desktop.play(*playPath);
    for (const QString& argument : arguments) {
        const QString resolved = SingleInstance::resolveArgument(argument, workingFolder);
        if (desktop.openArgument(resolved) && run) run->pageHanded(QUrl(resolved));
    }

    const int loopStatus = QApplication::exec();
    return run ? run->status() : loopStatus;
}
