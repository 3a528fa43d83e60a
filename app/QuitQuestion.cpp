/*
 * Builds the question shown before quitting, from the number of unfinished downloads, and passes a
 * confirmed answer on to the caller's quit function.
 */
#include "app/QuitQuestion.h"

#include <string>
#include <utility>

#include "downloads/FileDownload.h"

namespace md {

std::size_t QuitQuestion::running(const DownloadFlow::Jobs& jobs) {
    // Null entries are skipped, so two running jobs, an ended one and a null one count as 2.
    std::size_t count = 0;
    for (const auto& job : jobs)
        if (job && !job->hasEnded()) ++count;
    return count;
}

std::optional<Choice> QuitQuestion::ask(const DownloadFlow::Jobs& jobs,
                                        std::function<void()> quit) {
    const std::size_t count = running(jobs);
    if (count == 0) return std::nullopt;
    // The wording follows the count, singular for exactly 1. The callback owns quit, so it can run
    // after this function has returned; cancelling, or an empty quit, does nothing.
    Choice choice;
    choice.title = "Quit Melodrift?";
    choice.message = count == 1 ? std::string(
                                      "1 download is still running. It continues the next "
                                      "time Melodrift starts.")
                                : std::to_string(count) +
                                      " downloads are still running. They continue the next time "
                                      "Melodrift starts.";
    choice.cancelButton = "Cancel";
    choice.buttons = {"Quit"};
    choice.onAnswer = [quit = std::move(quit)](const ChoiceAnswer& answer) {
        if (!answer.cancelled() && quit) quit();
    };
    return choice;
}

}  // namespace md
