/*
 * Translates Qt's screens into the names and bounds the core works with, both as a list and as
 * added and removed notices. The window's own screen heads the list unconditionally; other screens
 * are listed or announced as added when usable() accepts them. That check reads the window's
 * current screen each time, so the answer changes when the window moves to another display.
 */
#include "shell/qt/players/QtScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "base/SettingsKeys.h"
#include "platform/SettingsStore.h"

namespace md {

// An empty command line value is still a choice and wins over the settings; only an absent one
// falls through to them.
std::optional<QString> QtScreens::externalChoice(std::optional<QString> commandLine,
                                                 const SettingsStore& settings) {
    if (commandLine) return commandLine;
    if (std::optional<std::string> stored = settings.getString(keys::kExternalScreen))
        return QString::fromStdString(*stored);
    return std::nullopt;
}

QtScreens::QtScreens(QWidget& window, std::optional<QString> external)
    : window_(&window), external_(std::move(external)) {
    connect(qApp, &QGuiApplication::screenAdded, this, [this](QScreen* screen) {
        if (!usable(screen)) return;
        // Copied before the call, so a handler that replaces handlers_ through setHandlers()
        // doesn't destroy the function it is running in.
        auto added = handlers_.added;
        if (added) added(describe(screen));
    });
    connect(qApp, &QGuiApplication::screenRemoved, this, [this](QScreen* screen) {
        // usable() isn't asked here, so with a choice made, a removal may name a screen that was
        // never announced as added.
        if (!external_) return;
        auto removed = handlers_.removed;
        if (removed) removed(describe(screen));
    });
}

Screens::Screen QtScreens::describe(const QScreen* screen) {
    const QRect bounds = screen->geometry();
    return Screen{screen->name().toStdString(),
                  Bounds{bounds.x(), bounds.y(), bounds.width(), bounds.height()}};
}

bool QtScreens::usable(const QScreen* screen) const {
    // With the choice "HDMI-1" and the window on "eDP-1", "HDMI-1" passes and "DP-2" doesn't; once
    // the window sits on "HDMI-1", nothing passes.
    if (!external_ || !window_ || screen == window_->screen()) return false;
    return external_->isEmpty() || screen->name() == *external_;
}

std::vector<Screens::Screen> QtScreens::screens() const {
    std::vector<Screen> list;
    // Without the window the primary screen stands in, and usable() then refuses the rest, so the
    // list has one entry at most.
    QScreen* main = window_ ? window_->screen() : QGuiApplication::primaryScreen();
    if (main) list.push_back(describe(main));
    for (QScreen* screen : QGuiApplication::screens())
        if (usable(screen)) list.push_back(describe(screen));
    return list;
}

QScreen* QtScreens::screenNamed(const std::string& name) {
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name().toStdString() == name) return screen;
    return nullptr;
}

}  // namespace md
