// The engine needs its schemes and the media backend its plugin ranks before the application
// object, and one application object for the whole run. The suite runs headless unless the
// environment says otherwise.
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/qt/players/MediaBackend.h"
#include "shell/qt/web/EngineProcesses.h"
#include "shell/qt/web/QtWebProfile.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const char* defaults[][2] = {
        {"QT_QPA_PLATFORM", "offscreen"},
        {"QTWEBENGINE_DISABLE_SANDBOX", "1"},
        {"QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"},
    };
    for (const auto& [name, value] : defaults) {
        if (qEnvironmentVariableIsEmpty(name)) qputenv(name, value);
    }
    // The engine's processes as the application has them, so a fault of that model shows here.
    md::chooseEngineProcessModel();
    md::QtWebProfile::registerSchemes();
    md::prepareMediaBackend();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
