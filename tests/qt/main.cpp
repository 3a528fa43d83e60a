// The engine needs its schemes before the application object, and one application object for
// the whole run.
#include <gtest/gtest.h>

#include <QApplication>

#include "shell/qt/QtWebProfile.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    md::QtWebProfile::registerSchemes();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
