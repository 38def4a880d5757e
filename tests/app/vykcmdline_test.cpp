/*
 * Runs one table of argument lists through both overloads of parseCommandLine, argc/argv and
 * QStringList, and holds them to the same window flag and configuration file name. The program
 * name is put in front of each list before the calls.
 */
#include "app/vykcmdline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* what;
  std::vector<std::string> args;  // without the program name
  bool window;
  const char* confFileName;
};

// A lone argument other than the exact text "-nw" is the file name, even "--conf". With more
// arguments the name comes from the follower of one that contains "-conf", and a later pair
// replaces an earlier one: "--conf --conf c.ini" first gives "--conf", then "c.ini".
const Case kCases[] = {
    {"no argument", {}, true, ""},
    {"-nw only", {"-nw"}, false, ""},
    {"upper-case switch is a file name", {"-NW"}, true, "-NW"},
    {"mixed-case switch is a file name", {"-Nw"}, true, "-Nw"},
    {"extra dash is a file name", {"--nw"}, true, "--nw"},
    {"single file name", {"vyk.ini"}, true, "vyk.ini"},
    {"--conf with file", {"--conf", "my.ini"}, true, "my.ini"},
    {"-conf with file", {"-conf", "my.ini"}, true, "my.ini"},
    {"-config with file", {"-config", "my.ini"}, true, "my.ini"},
    {"text containing -conf", {"x-confy", "my.ini"}, true, "my.ini"},
    {"-nw before the pair", {"-nw", "--conf", "my.ini"}, false, "my.ini"},
    {"-nw after the pair", {"--conf", "my.ini", "-nw"}, false, "my.ini"},
    {"--conf last has no follower", {"-nw", "--conf"}, false, ""},
    {"--conf last after a name", {"my.ini", "--conf"}, true, ""},
    {"--conf only is the file name", {"--conf"}, true, "--conf"},
    {"follower -nw is examined too", {"--conf", "-nw"}, false, "-nw"},
    {"second pair wins", {"--conf", "a.ini", "--conf", "b.ini"}, true, "b.ini"},
    {"follower is examined as option", {"--conf", "--conf", "c.ini"}, true, "c.ini"},
    {"empty follower gives the default", {"--conf", ""}, true, ""},
    {"-nw twice", {"-nw", "-nw"}, false, ""},
    {"two plain arguments", {"a.ini", "b.ini"}, true, ""},
    {"-nw with a plain argument", {"-nw", "a.ini"}, false, ""},
    {"path kept unchanged", {"-conf", "../dir/My File.ini"}, true, "../dir/My File.ini"},
};

TEST(ParseCommandLine, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // storage has to be complete before argv is filled: the pointers lead into its strings, and a
    // later insertion could move them.
    std::vector<std::string> storage = {"vyk"};
    storage.insert(storage.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& s : storage) argv.push_back(s.data());
    // Null end mark as in main's argv; the count passed is storage.size(), which leaves it out.
    argv.push_back(nullptr);
    const vykCommandLine cmd = parseCommandLine(static_cast<int>(storage.size()), argv.data());
    EXPECT_EQ(cmd.window, c.window);
    EXPECT_EQ(cmd.confFileName.toStdString(), c.confFileName);

    QStringList list;
    for (const std::string& s : storage) list << QString::fromStdString(s);
    const vykCommandLine fromList = parseCommandLine(list);
    EXPECT_EQ(fromList.window, c.window);
    EXPECT_EQ(fromList.confFileName.toStdString(), c.confFileName);
  }
}

}  // namespace
