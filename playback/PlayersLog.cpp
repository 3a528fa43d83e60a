/*
 * Hands diagnostic lines to a Logger first and then to the echo function, if one is set.
 */
#include "playback/PlayersLog.h"

#include "base/Logger.h"

namespace md {
namespace {

PlayersLog::Echo& echo() {
    static PlayersLog::Echo instance;
    return instance;
}

}  // namespace

void PlayersLog::log(std::string_view line) {
    Logger().log(line);
    if (echo()) echo()(line);
}

void PlayersLog::setEcho(Echo next) { echo() = std::move(next); }

}  // namespace md
