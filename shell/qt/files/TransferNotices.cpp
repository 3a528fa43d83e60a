/*
 * Turns the screen's two callbacks into desktop notifications. A jobs change rescans the whole
 * active list, so told_ remembers which ended jobs were already dealt with; a conversion's end
 * arrives as a single outcome and needs no such memory. Both paths ask windowActive_ before they
 * notify.
 */
#include "shell/qt/files/TransferNotices.h"

#include <QFileInfo>
#include <QString>
#include <algorithm>

#include "app/MainViewController.h"
#include "conversion/ConversionOutcome.h"
#include "downloads/FileDownload.h"
#include "shell/qt/system/DesktopNotifications.h"

namespace md {
namespace {

QString text(const std::string& value) { return QString::fromStdString(value); }

}  // namespace

TransferNotices::TransferNotices(MainViewController& screen, DesktopNotifications& notifications,
                                 std::function<bool()> windowActive)
    : screen_(screen), notifications_(notifications), windowActive_(std::move(windowActive)) {
    screen_.setJobsObserver([this] { jobsChanged(); });
    screen_.setConversionObserver(
        [this](const ConversionOutcome& outcome) { conversionEnded(outcome); });
}

TransferNotices::~TransferNotices() {
    // Both observers capture this, so they are cleared before the members they use go away.
    screen_.setJobsObserver({});
    screen_.setConversionObserver({});
}

void TransferNotices::jobsChanged() {
    // Weak pointers keep no job alive; dropping the expired ones stops the list from growing.
    std::erase_if(told_, [](const std::weak_ptr<FileDownload>& job) { return job.expired(); });
    for (const std::shared_ptr<FileDownload>& job : screen_.activedownloads()) {
        const bool ended =
            job->status() == FileDownload::kComplete || job->status() == FileDownload::kFailed;
        if (!ended) continue;
        const bool told = std::any_of(told_.begin(), told_.end(),
                                      [&](const auto& seen) { return seen.lock() == job; });
        if (told) continue;
        // Recorded before the window is checked: a download that ends while the window is active
        // stays silent even if a later change finds it inactive.
        told_.push_back(job);
        if (windowActive_()) continue;
        // The job's own words: "Download complete", or why it failed.
        notifications_.notify(text(job->message()), text(job->fileName()), text(job->path()));
    }
}

void TransferNotices::conversionEnded(const ConversionOutcome& outcome) {
    if (outcome.stopped || windowActive_()) return;
    const QFileInfo input(text(outcome.inputPath));
    if (outcome.good) {
        const QFileInfo output(text(outcome.outputPath));
        // An output at /a/b.mp3 is announced as b.mp3 with the folder /a.
        notifications_.notify(QStringLiteral("Conversion finished"), output.fileName(),
                              output.path());
    } else {
        notifications_.notify(QStringLiteral("Conversion failed"), input.fileName(), input.path());
    }
}

}  // namespace md
