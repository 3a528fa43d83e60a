#include "shell/qt/players/MediaBackend.h"

#include <QByteArray>
#include <QtGlobal>

namespace md {

void prepareMediaBackend() {
    static const bool prepared = [] {
        constexpr const char* kRanks = "GST_PLUGIN_FEATURE_RANK";
        const QByteArray userRanks = qgetenv(kRanks);
        // Later entries win, so the user's come after ours.
        QByteArray ranks = "aiffparse:NONE";
        if (!userRanks.isEmpty()) ranks += "," + userRanks;
        qputenv(kRanks, ranks);
        return true;
    }();
    (void)prepared;
}

}  // namespace md
