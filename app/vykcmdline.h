#ifndef VYK_APP_VYKCMDLINE_H
#define VYK_APP_VYKCMDLINE_H

#include <QString>
#include <QStringList>

// What the command line asks for.
struct vykCommandLine {
  bool window;           // false with "-nw"
  QString confFileName;  // empty: the default file
};

// Reads the arguments argv[1..argc-1]:
// - "-nw" (exactly) turns the window off;
// - an argument containing "-conf" that has a follower makes the follower the configuration
//   file name (the follower is examined in turn; the last such pair wins);
// - a single argument in window mode is the configuration file name.
vykCommandLine parseCommandLine(int argc, char** argv);

// The same over an argument list whose first entry is the program name.
vykCommandLine parseCommandLine(const QStringList& arguments);

#endif
