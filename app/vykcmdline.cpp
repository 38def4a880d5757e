/*
 * Turns the arguments into a vykCommandLine in one pass; the list overload rebuilds an argv from
 * encoded bytes and hands it to the first.
 */
#include "app/vykcmdline.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <cstring>

namespace {
constexpr char kNoWindowSwitch[] = "-nw";
constexpr char kConfOption[] = "-conf";
}  // namespace

vykCommandLine parseCommandLine(int argc, char** argv) {
  vykCommandLine cmd{true, QString()};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], kNoWindowSwitch) == 0) cmd.window = false;
    if (i + 1 < argc && std::strstr(argv[i], kConfOption) != nullptr) {
      cmd.confFileName = QFile::decodeName(argv[i + 1]);
    }
  }
  // Given "-nw" alone, window is already false here, so the switch is not taken for a file name.
  if (argc == 2 && cmd.window) cmd.confFileName = QFile::decodeName(argv[1]);
  return cmd;
}

vykCommandLine parseCommandLine(const QStringList& arguments) {
  QList<QByteArray> bytes;
  for (const QString& arg : arguments) bytes.append(QFile::encodeName(arg));
  // These pointers reach into bytes, which must stay unchanged until the call below returns.
  QList<char*> argv;
  for (QByteArray& arg : bytes) argv.append(arg.data());
  argv.append(nullptr);
  return parseCommandLine(static_cast<int>(bytes.size()), argv.data());
}
