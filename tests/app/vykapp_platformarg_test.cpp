#include <gtest/gtest.h>

#include <QGuiApplication>
#include <vector>

#include "app/vykapp.h"

namespace {
TEST(VykApp, KeepsPlatformArgumentInNoWindowMode) {
  EXPECT_EQ(QGuiApplication::platformName().toStdString(), "minimal");
}
}  // namespace

// No-window mode with "-platform minimal" on the command line and no platform in the
// environment: the user's argument wins over the headless default.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qunsetenv("QT_QPA_PLATFORM");
  char platformOption[] = "-platform";
  char platformName[] = "minimal";
  std::vector<char*> args(argv, argv + argc);
  args.push_back(platformOption);
  args.push_back(platformName);
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  vykApp app(count, args.data(), false);
  return RUN_ALL_TESTS();
}
