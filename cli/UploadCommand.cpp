/*
 * Sends files to a web address as a multipart form POST and copies the answer to stdout.
 * readOptions sorts the arguments into Options; runUpload builds a request holding the text
 * fields, has Upload rebuild it with the files, and starts it on the event loop. The loader's
 * callbacks note status, failure and write errors in local variables, which become the exit status
 * once the loop ends. StopSignals is set up before the loader starts, and a timer polls it so that
 * an interrupt ends the loop.
 */
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "base/AppSettings.h"
#include "cli/Command.h"
#include "cli/StopSignals.h"
#include "platform/CookieStore.h"
#include "platform/HostTrust.h"
#include "platform/RequestBody.h"
#include "platform/posix/CurlUrlLoader.h"
#include "upload/MultipartBody.h"
#include "upload/Upload.h"

namespace md::cli {
namespace {

// The loop learns of a signal by polling, so an interrupt may take about this long to be noticed.
constexpr double kInterruptPollSeconds = 0.2;

// Both lists keep command line order and may hold a name more than once; the second half of a
// files pair is the path.
struct Options {
    std::vector<std::pair<std::string, std::string>> params;
    std::vector<std::pair<std::string, std::string>> files;
    std::string url;
};

// A boundary in the shape browsers use; the page body below is what a browser would send.
std::string pageBoundary() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // The array holds 62 characters and a terminating zero, so sizeof is 63 and the highest index,
    // which the distribution includes, is 61.
    std::uniform_int_distribution<int> pick(0, sizeof kAlphabet - 2);
    std::string boundary = "----MelodriftFormBoundary";
    for (int i = 0; i < 16; ++i) boundary.push_back(kAlphabet[pick(device)]);
    return boundary;
}

// The form as a page would submit it before the file parts are added: its text fields and the
// closing delimiter.
std::string pageBody(const Options& options, const std::string& boundary) {
    // Each delimiter is the header's boundary with "--" in front, and the last has "--" behind it
    // as well. Without text fields the body is the closing delimiter alone.
    std::string body;
    for (const auto& [name, value] : options.params) {
        body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" +
                MultipartBody::quotedName(name) + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

// Declared early because runUpload needs the command for its usage errors, while the command's
// definition names runUpload.
const Command& uploadCommand();

// "NAME=VALUE" split at its first "="; none when there is no "=" or no name.
std::optional<std::pair<std::string, std::string>> nameAndValue(const std::string& text) {
    // "a=b=c" gives "a" and "b=c", and "a=" gives an empty value.
    std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    return std::make_pair(text.substr(0, eq), text.substr(eq + 1));
}

// Returns the error message, so an empty result means success. After an error the options may be
// partly filled.
std::optional<std::string> readOptions(const std::vector<std::string>& args, Options& options) {
    std::vector<std::string> operands;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::string option;
        std::optional<std::string> value;
        if (arg == "--") {
            // Everything behind the separator is an operand, even text that looks like an option.
            operands.insert(operands.end(), args.begin() + static_cast<long>(i) + 1, args.end());
            break;
        }
        // The prefix test also lets in "--files=x", which the exact comparison then rejects.
        // "--param=a=b" is cut at its first "=" into "--param" and "a=b".
        if (arg.starts_with("--param") || arg.starts_with("--file")) {
            std::size_t eq = arg.find('=');
            option = arg.substr(0, eq);
            if (option != "--param" && option != "--file") return "unknown option " + option;
            if (eq != std::string::npos) {
                value = arg.substr(eq + 1);
            } else if (i + 1 < args.size()) {
                // Steps over the next argument so that the loop does not read it a second time.
                value = args[++i];
            } else {
                return option + " needs NAME=VALUE";
            }
            auto pair = nameAndValue(*value);
            if (!pair) return option + " needs NAME=VALUE, not '" + *value + "'";
            (option == "--param" ? options.params : options.files).push_back(std::move(*pair));
        } else if (arg.starts_with("--")) {
            return "unknown option " + arg.substr(0, arg.find('='));
        } else {
            operands.push_back(arg);
        }
    }
    if (options.files.empty()) return "no --file given";
    if (operands.empty()) return "no address given";
    if (operands.size() > 1) return "too many arguments";
    options.url = operands.front();
    return std::nullopt;
}

int runUpload(Context& context, const Arguments& args) {
    Options options;
    if (auto error = readOptions(args.operands, options))
        return usageError(uploadCommand(), *error);

    // One field per name, its files in the order given: several files for one name go as one
    // nested part, as a page's multiple-file field does.
    Upload form;
    for (const auto& [name, path] : options.files) {
        // "--file f=a --file f=b" creates field f with a, then appends b to the same list.
        if (auto* paths = form.files(name))
            paths->push_back(path);
        else
            form.setFiles(name, {path});
    }
    form.hasFileUploadForm = true;

    UrlRequest page;
    page.url = options.url;
    page.method = "POST";
    // Header and body must carry the same boundary, so it is made once and used for both.
    const std::string boundary = pageBoundary();
    page.headers.set("Content-Type", "multipart/form-data; boundary=" + boundary);
    page.headers.set("User-Agent", AppSettings::userAgent(context.settings));
    page.body = pageBody(options, boundary);
    std::optional<Upload::Rebuilt> rebuilt = form.uploadDocument(page);
    if (!rebuilt || !rebuilt->request) {
        std::fprintf(stderr, "melodrift upload: %s: cannot be read\n",
                     rebuilt ? rebuilt->unreadablePath.c_str() : "");
        return 1;
    }

    // The loader is built on cookies and trust, so they are declared before it and destroyed after
    // it.
    CookieStore cookies(context.clock);
    HostTrust trust;
    trustAcceptedHosts(context, trust);
    CurlUrlLoader loader(context.loop, cookies, trust);

    // Stays 0 when no response arrives, which the 2xx check at the end counts as a failure.
    int status = 0;
    std::optional<UrlError> failure;
    bool writeFailed = false;
    UrlLoaderCallbacks callbacks;
    callbacks.onResponse = [&](const UrlResponse& response) { status = response.statusCode; };
    callbacks.onData = [&](std::string_view data) {
        // After the first short write nothing more is printed, but the transfer runs on and the
        // error is reported at the end.
        if (!writeFailed && std::fwrite(data.data(), 1, data.size(), stdout) != data.size())
            writeFailed = true;
    };
    callbacks.onFinish = [&] { context.loop.quit(); };
    callbacks.onFailure = [&](const UrlError& error) {
        failure = error;
        context.loop.quit();
    };
    // With no stop function the watcher just records the signal; quitting the loop is left to the
    // timer below.
    StopSignals signals({SIGINT, SIGTERM}, nullptr);
    auto connection = loader.start(std::move(*rebuilt->request), std::move(callbacks));
    ScopedTimer interruptWatch(context.loop, context.loop.schedule(
                                                 kInterruptPollSeconds,
                                                 [&] {
                                                     if (signals.received()) context.loop.quit();
                                                 },
                                                 true));
    context.loop.run();
    connection.reset();
    // fwrite may succeed into the buffer while the real write fails, for instance on a full disk;
    // the flush brings that out.
    if (std::fflush(stdout) != 0) writeFailed = true;
    // An interrupt outranks the other outcomes: SIGINT, number 2, exits with 130 and SIGTERM,
    // number 15, with 143.
    if (signals.received()) return 128 + signals.received();
    if (failure) {
        std::fprintf(stderr, "melodrift upload: %s\n", failure->description.c_str());
        return 1;
    }
    if (writeFailed) {
        std::fprintf(stderr, "melodrift upload: the answer could not be written\n");
        return 1;
    }
    // By now the body of an error answer has been printed too. 199 and 300 both fail.
    if (status < 200 || status > 299) {
        std::fprintf(stderr, "melodrift upload: the server answered %d\n", status);
        return 1;
    }
    return 0;
}

// The local static is built on the first call, so the registration below can use it during
// start-up and runUpload shares the same object.
const Command& uploadCommand() {
    static const Command command{
        "upload", "[--param NAME=VALUE]... --file NAME=PATH... URL",
        "send files as a web form would (multipart POST, each file streamed from disk); prints "
        "the server's answer; exits 0 on a 2xx answer",
        runUpload};
    return command;
}

const CommandRegistration registration(uploadCommand());

}  // namespace
}  // namespace md::cli
