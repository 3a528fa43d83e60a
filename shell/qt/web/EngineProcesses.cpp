#include "shell/qt/web/EngineProcesses.h"

#include <QList>
#include <QtGlobal>
#include <array>

namespace md {
namespace {

constexpr const char* kEnvironmentName = "QTWEBENGINE_CHROMIUM_FLAGS";
// Not "--site-per-process": with it this engine ends the whole application when a page is loaded
// from text with a web address as its base (an upload's answer page, for one).
constexpr const char* kProcessModel = "--process-per-site";

bool choosesProcessModel(const QByteArray& flag) {
    static constexpr std::array<const char*, 7> kModelFlags = {
        "--single-process",   "--process-per-site",       "--process-per-tab",
        "--site-per-process", "--renderer-process-limit", "--disable-site-isolation-trials",
        "--isolate-origins"};
    for (const char* model : kModelFlags) {
        const QByteArray name(model);
        if (flag == name || flag.startsWith(name + '=')) return true;
    }
    return false;
}

}  // namespace

QByteArray withEngineProcessModel(const QByteArray& flags) {
    for (const QByteArray& flag : flags.simplified().split(' ')) {
        if (choosesProcessModel(flag)) return flags;
    }
    const QByteArray given = flags.trimmed();
    return given.isEmpty() ? QByteArray(kProcessModel) : given + ' ' + kProcessModel;
}

void chooseEngineProcessModel() {
    qputenv(kEnvironmentName, withEngineProcessModel(qgetenv(kEnvironmentName)));
}

}  // namespace md
