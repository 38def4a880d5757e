/*
 * Checks that a QT_QPA_PLATFORM value set before a no-window vykApp is constructed stays in force
 * over the headless default.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>

#include "app/vykapp.h"

namespace {
TEST(VykApp, KeepsPlatformChosenByUser) {
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "minimal");
}
}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "minimal");
  vykApp app(argc, argv, false);
  return RUN_ALL_TESTS();
}
