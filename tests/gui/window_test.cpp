// Main window: options read from and saved to the configuration file, counters, log view,
// dependent fields, the custom transformation trigger and closing.

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QWhatsThis>
#include <algorithm>
#include <memory>
#include <vector>

#include "gui/vykcustomtrafo.h"
#include "gui/vykwindow.h"
#include "guitest.h"

using guitest::readConf;
using guitest::resetConf;
using guitest::setKeys;

namespace {

// The keys the window writes, in the order it writes them.
const QStringList kWindowKeys = {
    "proxyHost",    "proxyPort",    "logFile",      "fileAppend",     "autoStart",   "ephHost",
    "ephPort",      "ephEcho",      "clkPort",      "inpEcho",        "outHost1",    "outPort1",
    "mountpoint_1", "password1",    "refSys_1",     "outFile_1",      "CoM_1",       "outHost2",
    "outPort2",     "mountpoint_2", "password2",    "refSys_2",       "outFile_2",   "CoM_2",
    "outHost3",     "outPort3",     "mountpoint_3", "password3",      "refSys_3",    "outFile_3",
    "CoM_3",        "outHostEph",   "outPortEph",   "mountpoint_Eph", "passwordEph", "samplEph",
    "rnxPath",      "rnxIntr",      "rnxSampl",     "sp3Path",        "sp3Intr",     "sp3Sampl",
    "startTab"};

// Looks a descendant up by object name and type, at any depth. A wrong name fails the test with
// that name in the output, but the null pointer is still returned, because EXPECT does not end the
// caller. T may be a base class: child<QWidget> finds a field of whatever kind.
template <class T>
T* child(QWidget& w, const QString& name) {
  T* found = w.findChild<T*>(name);
  EXPECT_NE(found, nullptr) << name.toStdString();
  return found;
}

QAction* action(QWidget& w, const char* name) {
  return child<QAction>(w, name);
}

// Gives each test the default configuration. The windows are locals of the test bodies, so they
// are gone before TearDown removes the parentless dialogs they may have left behind.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override { resetConf(); }
  void TearDown() override { guitest::deleteTopLevels(); }
};

// Fills the whole window, saves, and compares both the file and a second window with what was
// entered. The values differ from the stored ones wherever a mix-up of two keys should show: each
// text field gets its own key as part of its text.
TEST_F(WindowTest, SavesTheFortyThreeKeysAndReadsThemBack) {
  // Starts from a file with the single key font and no defaults. The other 43 keys found later
  // must therefore have been written by the window itself, and font must survive the save.
  guitest::writeOnly({{"font", ""}});
  {
    vykWindow w;
    for (QLineEdit* edit : w.findChildren<QLineEdit*>()) {
      // The name check skips the line edits that Qt creates inside spin boxes. Overwriting those
      // would disturb the numbers, and they have no key of their own.
      if (kWindowKeys.contains(edit->objectName())) edit->setText("v_" + edit->objectName());
    }
    for (QCheckBox* box : w.findChildren<QCheckBox*>()) {
      // autoStart is left out because a stored 2 (Qt::Checked) would start the engine as soon as
      // the second window below is built. It gets 1 (Qt::PartiallyChecked) instead, which still
      // proves that the value is saved.
      if (box->objectName() != "autoStart") box->setCheckState(Qt::Checked);
    }
    child<QCheckBox>(w, "autoStart")->setCheckState(Qt::PartiallyChecked);
    // Choosing Custom normally opens a modal dialog, and this test has no watcher to close it, so
    // the call would never return. Blocking the combo box's signals changes the text without that
    // reaction. refSys_3 stays untouched and shows the value used when the key is absent.
    child<QComboBox>(w, "refSys_1")->blockSignals(true);
    child<QComboBox>(w, "refSys_1")->setCurrentText("ETRF2000");
    child<QComboBox>(w, "refSys_2")->blockSignals(true);
    child<QComboBox>(w, "refSys_2")->setCurrentText("Custom");
    child<QComboBox>(w, "rnxIntr")->setCurrentText("1 hour");
    child<QComboBox>(w, "sp3Intr")->setCurrentText("1 day");
    child<QSpinBox>(w, "samplEph")->setValue(35);
    child<QSpinBox>(w, "rnxSampl")->setValue(7);
    // 840 is 14 steps of 60 and lies below the upper limit of 900, so the spin box takes it
    // unchanged.
    child<QSpinBox>(w, "sp3Sampl")->setValue(840);
    // The current tab is saved as startTab; index 7 is the tab Broadcast Ephemeris.
    child<QTabWidget>(w, "tabs")->setCurrentIndex(7);
    action(w, "actSaveOptions")->trigger();
  }

  const QMap<QString, QString> conf = readConf();
  // readConf returns a QMap, whose keys come out sorted, so the expected list is sorted too. The
  // order in which the window writes its keys is not checked here.
  QStringList expectedKeys = kWindowKeys;
  expectedKeys << "font";
  expectedKeys.sort();
  EXPECT_EQ(conf.keys(), expectedKeys) << "the window writes exactly its 43 keys";
  EXPECT_EQ(conf["proxyHost"], "v_proxyHost");
  EXPECT_EQ(conf["password2"], "v_password2");
  EXPECT_EQ(conf["mountpoint_Eph"], "v_mountpoint_Eph");
  EXPECT_EQ(conf["fileAppend"], "2");
  EXPECT_EQ(conf["autoStart"], "1");
  EXPECT_EQ(conf["CoM_3"], "2");
  EXPECT_EQ(conf["refSys_1"], "ETRF2000");
  EXPECT_EQ(conf["refSys_2"], "Custom");
  EXPECT_EQ(conf["refSys_3"], "IGS05");
  EXPECT_EQ(conf["rnxIntr"], "1 hour");
  EXPECT_EQ(conf["sp3Intr"], "1 day");
  EXPECT_EQ(conf["samplEph"], "35");
  EXPECT_EQ(conf["rnxSampl"], "7");
  EXPECT_EQ(conf["sp3Sampl"], "840");
  EXPECT_EQ(conf["startTab"], "7");

  // A second window shows every saved value (autoStart 1 does not start the engine).
  vykWindow again;
  // Finds out by trial which kind of widget carries the key and compares in the form in which that
  // kind is stored: text, check state as a number, current entry or number. The last branch makes
  // sure that startTab is the one key without a widget of that name.
  for (const QString& key : kWindowKeys) {
    if (auto* edit = again.findChild<QLineEdit*>(key)) {
      EXPECT_EQ(edit->text(), "v_" + key);
    } else if (auto* box = again.findChild<QCheckBox*>(key)) {
      EXPECT_EQ(QString::number(int(box->checkState())), conf[key]) << key.toStdString();
    } else if (auto* combo = again.findChild<QComboBox*>(key)) {
      EXPECT_EQ(combo->currentText(), conf[key]);
    } else if (auto* spin = again.findChild<QSpinBox*>(key)) {
      EXPECT_EQ(QString::number(spin->value()), conf[key]);
    } else {
      EXPECT_EQ(key, "startTab");
    }
  }
  EXPECT_EQ(child<QTabWidget>(again, "tabs")->currentIndex(), 7);
  EXPECT_TRUE(action(again, "actStart")->isEnabled());
  EXPECT_EQ(readConf(), conf) << "building the window writes nothing";
}

// Each case feeds its reports to a fresh window, because the counter adds them up over the
// window's life.
TEST_F(WindowTest, CounterTexts) {
  struct Case {
    QList<int> reports;
    const char* text;
  };
  // The unit follows the running sum: plain bytes below 1000, kb from 1000, Mb from 1000000.
  // Scaled numbers have six significant digits and are padded on the left to five characters:
  // 1234567 gives 1.23457 Mb, and 1000 gives four blanks and a 1. Two reports of 600 make 1200
  // bytes, shown as 1.2 kb, while a report of 0 after 999 changes nothing.
  const Case cases[] = {
      {{0}, "0 byte(s)"},       {{999}, "999 byte(s)"},    {{1000}, "    1 kb"},
      {{1500}, "  1.5 kb"},     {{123456}, "123.456 kb"},  {{999999}, "999.999 kb"},
      {{1000000}, "    1 Mb"},  {{1234567}, "1.23457 Mb"}, {{600}, "600 byte(s)"},
      {{600, 600}, "  1.2 kb"}, {{999, 0}, "999 byte(s)"},
  };
  for (const Case& c : cases) {
    vykWindow w;
    // The slot is called by name through the meta-object. Window and test share a thread, so the
    // call is direct and the label can be read right after it, without running the event loop.
    for (int n : c.reports) QMetaObject::invokeMethod(&w, "slotClkBytes", Q_ARG(int, n));
    EXPECT_EQ(child<QLabel>(w, "statusCount1")->text(), c.text) << c.reports.last();
    // The neighbouring counter has to stay at zero, which shows that the report went to one label.
    EXPECT_EQ(child<QLabel>(w, "statusCount0")->text(), "0 byte(s)");
  }
}

// Checks the wiring of six slots to six labels. A slot connected to the wrong counter would give
// two wrong sums, as the amounts 100 to 600 are all different and stay below the change to kb.
TEST_F(WindowTest, EachByteSignalFeedsItsOwnCounter) {
  const struct {
    const char* slot;
    int index;
    const char* caption;
  } feeds[] = {{"slotEphBytes", 0, "RINEX Ephemeris:"},
               {"slotClkBytes", 1, "Clocks & Orbits:"},
               {"slotOutBytes1", 2, "Broadcast Corrections I:"},
               {"slotOutBytes2", 3, "Broadcast Corrections II:"},
               {"slotOutBytes3", 4, "Broadcast Corrections III:"},
               {"slotOutEphBytes", 5, "Broadcast Ephemeris:"}};
  vykWindow w;
  for (int k = 0; k < 6; ++k) {
    // Counter k receives (k + 1) * 100 bytes.
    QMetaObject::invokeMethod(&w, feeds[k].slot, Q_ARG(int, (feeds[k].index + 1) * 100));
  }
  // Read in a second loop, after all reports have been sent, so that a later slot that overwrites
  // an earlier counter is noticed as well.
  for (const auto& s : feeds) {
    EXPECT_EQ(child<QLabel>(w, QString("statusCount%1").arg(s.index))->text(),
              QString("%1 byte(s)").arg((s.index + 1) * 100))
        << s.slot;
    EXPECT_EQ(child<QLabel>(w, QString("statusCaption%1").arg(s.index))->text(), s.caption);
  }
}

TEST_F(WindowTest, LogViewStartsWithAnEmptyLineAndKeepsTheLastTenThousandCharacters) {
  vykWindow w;
  auto* log = child<QTextBrowser>(w, "logView");
  w.slotMessage("first message");
  const QString text = log->toPlainText();
  const QStringList lines = text.split('\n');
  // One message gives two lines, since the text begins with a line break; the second line holds
  // the time stamp and the message.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0], "");
  const QRegularExpression stamped("^\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d first message$");
  EXPECT_TRUE(stamped.match(lines[1]).hasMatch()) << lines[1].toStdString();

  w.slotMessage("second");
  // Three lines after two messages: the empty first line appears once, not once per message.
  EXPECT_EQ(log->toPlainText().split('\n').size(), 3);
  EXPECT_TRUE(log->toPlainText().endsWith(" second"));

  // Messages are UTF-8 text; markup is shown as plain text.
  w.slotMessage("/data/j\xc3\xbcrgen/vyk.log <b>bold</b>");
  EXPECT_TRUE(log->toPlainText().endsWith(QStringLiteral("/data/j\u00fcrgen/vyk.log <b>bold</b>")));

  // The letters repeat every 26 places, so the comparison shows which part of the message was kept
  // and not just how much. Of 12000 characters the first 2000 must go; as 2000 % 26 is 24, the
  // kept text begins with y.
  QByteArray big(12000, 'x');
  for (int i = 0; i < big.size(); ++i) big[i] = char('a' + i % 26);
  w.slotMessage(big);
  // The message alone is longer than the limit, so the earlier lines and even its own time stamp
  // fall off the front.
  EXPECT_EQ(log->toPlainText(), QString::fromLatin1(big.right(10000)));
}

// Follows a stored value through the window and back into the file: what the widget makes of it is
// also what the next save writes. An unusable value is thus replaced in the file by the one shown.
TEST_F(WindowTest, StoredValuesOutsideListsAndLimits) {
  struct Case {
    const char* key;
    QVariant stored;
    QString shown;
    QString saved;
  };
  // Lists match with regard to case, so etrf2000 is unknown and becomes IGS05, and an interval not
  // in the list becomes 1 min. Spin boxes pull numbers into their range: 1000 becomes 900 and -5
  // becomes 0. Text that is no number counts as 0, for spin boxes and check boxes alike.
  const Case cases[] = {
      {"refSys_2", "ETRF2000", "ETRF2000", "ETRF2000"},
      {"refSys_2", "etrf2000", "IGS05", "IGS05"},
      {"refSys_3", "WGS84", "IGS05", "IGS05"},
      {"refSys_1", "Custom", "Custom", "Custom"},
      {"rnxIntr", "1 day", "1 day", "1 day"},
      {"rnxIntr", "3 min", "1 min", "1 min"},
      {"sp3Intr", "", "1 min", "1 min"},
      {"sp3Sampl", 1000, "900", "900"},
      {"samplEph", -5, "0", "0"},
      {"rnxSampl", 7, "7", "7"},
      {"rnxSampl", "abc", "0", "0"},
      // Check boxes take the stored integer as their check state; any value other than 0 and
      // 1 ticks the box, as the check box itself treats it.
      {"fileAppend", 2, "2", "2"},
      {"CoM_2", 1, "1", "1"},
      {"CoM_3", "x", "0", "0"},
      {"fileAppend", 7, "2", "2"},
      {"CoM_1", -1, "2", "2"},
  };
  for (const Case& c : cases) {
    // The defaults are restored for each case, so a single key differs from them and the previous
    // case leaves no trace.
    resetConf();
    setKeys({{c.key, c.stored}});
    // Must exist before the window: a stored Custom could open the transformation dialog during
    // construction, and without someone to close it the test would hang instead of failing.
    guitest::ModalWatcher noDialog([](QWidget* modal) { modal->close(); });
    vykWindow w;
    QString shown;
    if (auto* combo = w.findChild<QComboBox*>(c.key))
      shown = combo->currentText();
    else if (auto* spin = w.findChild<QSpinBox*>(c.key))
      shown = QString::number(spin->value());
    else if (auto* box = w.findChild<QCheckBox*>(c.key))
      shown = QString::number(int(box->checkState()));
    EXPECT_EQ(shown, c.shown) << c.key << " " << c.stored.toString().toStdString();
    QMetaObject::invokeMethod(&w, "slotSaveOptions");
    EXPECT_EQ(readConf()[c.key], c.saved) << c.key;
    // Gives queued calls and due timers a turn, so that a dialog opened only after construction
    // could still be noticed before the count is read.
    QApplication::processEvents();
    EXPECT_EQ(noDialog.seen(), 0) << "building the window opens no dialog";
  }
}

// There are ten tabs, so 9 is the last valid index. 10 and -1 are out of range and text is no
// number; each of these falls back to the first tab.
TEST_F(WindowTest, StartTab) {
  const struct {
    QVariant stored;
    int index;
    const char* title;
  } cases[] = {{9, 9, "SP3 Orbits"},
               {10, 0, "Proxy"},
               {-1, 0, "Proxy"},
               {3, 3, "Clocks && Orbits"},
               {"x", 0, "Proxy"}};
  for (const auto& c : cases) {
    resetConf();
    setKeys({{"startTab", c.stored}});
    vykWindow w;
    auto* tabs = child<QTabWidget>(w, "tabs");
    EXPECT_EQ(tabs->currentIndex(), c.index) << c.stored.toString().toStdString();
    // Tab texts use & to mark a shortcut letter, so a visible ampersand is written twice, as in
    // Clocks && Orbits.
    EXPECT_EQ(tabs->tabText(tabs->currentIndex()), c.title);
  }
}

TEST_F(WindowTest, TabsAndSizesInMultiplesOfW) {
  vykWindow w;
  // The layout's unit of length is the width of the letter w in the window's own font. The sizes
  // are therefore compared as multiples, and the test holds for whatever font the platform
  // supplies.
  const int W = QFontMetrics(w.font()).horizontalAdvance("w");
  EXPECT_EQ(w.minimumSize(), QSize(77 * W, 65 * W));
  EXPECT_EQ(w.windowTitle(), "Varnhold (VYK) Version 1.1");
  auto* tabs = child<QTabWidget>(w, "tabs");
  EXPECT_EQ(tabs->maximumHeight(), 20 * W);
  // The order matters beyond looks: startTab stores an index into it, so a tab inserted in the
  // middle would make old configuration files open a different one. The blank at the end of RINEX
  // Clocks is part of the title.
  const QStringList titles = {"Proxy",
                              "General",
                              "RINEX Ephemeris",
                              "Clocks && Orbits",
                              "Broadcast Corrections I",
                              "Broadcast Corrections II",
                              "Broadcast Corrections III",
                              "Broadcast Ephemeris",
                              "RINEX Clocks ",
                              "SP3 Orbits"};
  ASSERT_EQ(tabs->count(), titles.size());
  for (int i = 0; i < titles.size(); ++i) EXPECT_EQ(tabs->tabText(i), titles[i]);
  const struct {
    const char* name;
    int widthW;
  } widths[] = {{"proxyPort", 9},  {"logFile", 40},    {"ephPort", 9},         {"clkPort", 9},
                {"outPort2", 9},   {"password3", 9},   {"mountpoint_1", 12},   {"refSys_1", 12},
                {"outPortEph", 9}, {"passwordEph", 9}, {"mountpoint_Eph", 12}, {"samplEph", 9},
                {"rnxIntr", 9},    {"rnxSampl", 9},    {"sp3Intr", 9},         {"sp3Sampl", 9}};
  // These are maximum widths, the limit up to which a field may grow; the actual width depends on
  // the layout.
  for (const auto& x : widths)
    EXPECT_EQ(child<QWidget>(w, x.name)->maximumWidth(), x.widthW * W) << x.name;
  EXPECT_EQ(child<QLineEdit>(w, "password1")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(child<QLineEdit>(w, "passwordEph")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(child<QSpinBox>(w, "sp3Sampl")->singleStep(), 60);
  EXPECT_EQ(child<QSpinBox>(w, "samplEph")->suffix(), " sec");
  for (const QString& key : kWindowKeys) {
    // startTab has no widget of its own, and child would report it as missing.
    if (key == "startTab") continue;
    EXPECT_FALSE(child<QWidget>(w, key)->whatsThis().isEmpty()) << key.toStdString();
  }
  EXPECT_FALSE(action(w, "actStop")->isEnabled());
  // shortcut() returns what was set explicitly. The letters marked with & in the menu texts are
  // not included, so they may exist without failing this check.
  for (QAction* a : w.findChildren<QAction*>()) EXPECT_TRUE(a->shortcut().isEmpty());
}

// Item kinds of the expected tab layouts: a plain label with its text, or an option widget by
// its key.
struct Cell {
  // Position and spans in the terms of QGridLayout::getItemPosition. For a label, what is its
  // text; for an option widget, it is the object name. The alignment is compared for labels only.
  int row, column, rowSpan, columnSpan;
  bool isLabel;
  QString what;
  Qt::Alignment alignment;
};

// Short form for a label that takes up a single grid cell; without an alignment it fills the cell.
Cell L(int r, int c, const QString& text, Qt::Alignment a = {}) {
  return {r, c, 1, 1, true, text, a};
}
// Form with spans. The type of the third argument tells the two apart: a number is a row span, a
// string is the text.
Cell L(int r, int c, int rs, int cs, const QString& text, Qt::Alignment a = {}) {
  return {r, c, rs, cs, true, text, a};
}
// An option widget leaves the alignment empty, as the comparison never looks at it.
Cell K(int r, int c, const QString& key) {
  return {r, c, 1, 1, false, key, {}};
}
Cell K(int r, int c, int rs, int cs, const QString& key) {
  return {r, c, rs, cs, false, key, {}};
}

// Cells of one of the three correction streams, listed in the order in which the window adds them
// to the grid, since the test compares item by item. The number is appended to each key: "2" gives
// outHost2 and mountpoint_2. The blank labels count as items too and cannot be dropped from the
// list.
QList<Cell> streamCells(const QString& n) {
  return {L(0, 0, "Host"),
          K(0, 1, 1, 3, "outHost" + n),
          L(0, 4, "  Port", Qt::AlignRight),
          K(0, 5, 1, 10, "outPort" + n),
          L(1, 0, "Mountpoint"),
          K(1, 1, "mountpoint_" + n),
          L(1, 2, "Password", Qt::AlignRight),
          K(1, 3, "password" + n),
          L(1, 4, " "),
          L(1, 5, " "),
          L(2, 0, "System"),
          K(2, 1, "refSys_" + n),
          L(2, 2, "  Save (full path)", Qt::AlignRight),
          K(2, 3, 1, 30, "outFile_" + n),
          L(3, 0, "Center of Mass"),
          K(3, 1, "CoM_" + n),
          L(4, 0, 1, 50,
            "Produce broadcast ephemeris corrections, upload to caster, reference system, local "
            "storage.")};
}

// Cells shared by the two file tabs: the prefix rnx gives rnxPath, rnxIntr and rnxSampl, and sp3
// the same three. The last two labels both start at row 3, column 0, one across 50 columns and one
// in a single cell; a grid layout accepts this and counts them as two items.
QList<Cell> fileCells(const QString& prefix, const QString& text) {
  return {L(0, 0, "Directory"),
          K(0, 1, 1, 27, prefix + "Path"),
          L(1, 0, "Interval"),
          K(1, 1, prefix + "Intr"),
          L(2, 0, "Sampling"),
          K(2, 1, prefix + "Sampl"),
          L(3, 0, 1, 50, text, Qt::AlignLeft),
          L(3, 0, "    ")};
}

TEST_F(WindowTest, TabCellsLabelsAndAlignments) {
  // The outer index is the tab index, and the inner index is the position within that tab's grid
  // layout.
  const QList<QList<Cell>> tabsCells = {
      {L(0, 0, "Host"), K(0, 1, 1, 10, "proxyHost"), L(1, 0, "Port"), K(1, 1, "proxyPort"),
       L(2, 0, 1, 50, "Settings for the proxy in protected networks, leave boxes blank if none.",
         Qt::AlignLeft),
       L(3, 0, "    ")},
      {L(0, 0, "Logfile (full path)  "), K(0, 1, "logFile"), L(1, 0, "Append files"),
       K(1, 1, "fileAppend"), L(2, 0, "Auto start"), K(2, 1, "autoStart"),
       L(3, 0, 1, 50, "General settings for logfile and file handling.", Qt::AlignLeft)},
      {L(0, 0, "Host"), K(0, 1, 1, 10, "ephHost"), L(1, 0, "Port"), K(1, 1, "ephPort"),
       L(2, 0, "Save (full path)"), K(2, 1, 1, 26, "ephEcho"),
       L(3, 0, 1, 50, "Read broadcast ephemeris in RINEX Version 3 Navigation format.",
         Qt::AlignLeft)},
      {L(0, 0, "Listening port"), K(0, 1, "clkPort"), L(1, 0, "Save (full path)  "),
       K(1, 1, "inpEcho"), L(2, 0, 1, 50, "Read clocks and orbits in SP3 format.", Qt::AlignLeft),
       L(3, 0, "")},
      streamCells("1"),
      streamCells("2"),
      streamCells("3"),
      {L(0, 0, "Host"), K(0, 1, 1, 3, "outHostEph"), L(0, 4, "  Port", Qt::AlignRight),
       K(0, 5, 1, 10, "outPortEph"), L(1, 0, "Mountpoint           "), K(1, 1, "mountpoint_Eph"),
       L(1, 2, "          Password", Qt::AlignRight), K(1, 3, "passwordEph"), L(2, 0, "Sampling"),
       K(2, 1, "samplEph"),
       L(3, 0, 1, 50, "Upload concatenated RTCMv3 Broadcast Ephemeris to caster.")},
      fileCells("rnx", "Save clock corrections in Clock RINEX file format."),
      fileCells("sp3", "Save orbit corrections in SP3 file format."),
  };
  // Stream widgets carry the key with the stream number; the fixture names them so.
  vykWindow w;
  const int W = QFontMetrics(w.font()).horizontalAdvance("w");
  auto* tabs = child<QTabWidget>(w, "tabs");
  ASSERT_EQ(tabs->count(), tabsCells.size());
  for (int t = 0; t < tabs->count(); ++t) {
    auto* grid = qobject_cast<QGridLayout*>(tabs->widget(t)->layout());
    ASSERT_NE(grid, nullptr) << t;
    EXPECT_EQ(grid->columnMinimumWidth(0), 9 * W) << t;
    const QList<Cell>& cells = tabsCells[t];
    // A hard stop, because the loop below uses the grid's index to read the expected cells and
    // would run past their end if the grid held more items.
    ASSERT_EQ(grid->count(), cells.size()) << "tab " << t;
    for (int i = 0; i < grid->count(); ++i) {
      int r, c, rs, cs;
      // Items come in the order in which they were added, not sorted by row and column. Moving a
      // call in the window's code therefore fails this test even when the picture stays the same.
      grid->getItemPosition(i, &r, &c, &rs, &cs);
      const Cell& e = cells[i];
      const QString where = QString("tab %1 item %2 (%3)").arg(t).arg(i).arg(e.what);
      EXPECT_EQ(QList<int>({r, c, rs, cs}), QList<int>({e.row, e.column, e.rowSpan, e.columnSpan}))
          << where.toStdString();
      // Null for spacers and nested layouts, so each item has to be a real widget.
      QWidget* widget = grid->itemAt(i)->widget();
      ASSERT_NE(widget, nullptr) << where.toStdString();
      if (e.isLabel) {
        auto* label = qobject_cast<QLabel*>(widget);
        ASSERT_NE(label, nullptr) << where.toStdString();
        EXPECT_EQ(label->text(), e.what) << where.toStdString();
        // An empty alignment means that the label fills its cell, which is different from an
        // explicit Qt::AlignLeft; that is why some expected labels name it and others do not.
        EXPECT_EQ(grid->itemAt(i)->alignment(), e.alignment) << where.toStdString();
      } else {
        EXPECT_EQ(widget->objectName(), e.what) << where.toStdString();
      }
    }
  }
}

// Compares the help texts character by character, so a change of wording in the window has to be
// repeated here. Together the two maps cover each saved key except startTab: 18 entries written
// out, 21 from the loop over the streams and 3 with a fixed opening make 42.
TEST_F(WindowTest, WhatsThisTexts) {
  // Some texts are wrapped in a paragraph tag and others are bare; the template is applied one by
  // one to those that have it.
  const QString p = "<p>%1</p>";
  const QString port =
      "Specify the IP port of an NTRIP Broadcaster to upload the stream. Default is port 80.";
  const QString mount = "Specify the mounpoint for stream upload to an NTRIP Broadcaster.";
  const QString pass =
      "Specify the stream upload password protecting the mounpoint on an NTRIP Broadcaster.";
  const QString host =
      "VYK can stream clock and orbit corrections to Broadcast Ephemeris in RTCM Version 3 "
      "format. Specify the host IP of an NTRIP Broadcaster to upload the stream. An empty option "
      "field means that you don't want to upload corrections.";
  const QString refSys =
      "Select the target reference system for outgoing clock and orbit corrections.";
  const QString outFile =
      "Specify the full path to a file where outgoing clock and orbit corrections to Broadcast "
      "Ephemeris are saved. Beware that the size of this file can rapidly increase. Default is an "
      "empty option field meaning that outgoing corrections are not saved.";
  const QString com = p.arg(
      "By default orbit and clock corrections refer to APC. Tick 'Center of Mass' to refer "
      "uploaded corrections to CoM.");
  QMap<QString, QString> exact = {
      {"proxyPort",
       p.arg("Enter your proxy server port number in case one is operated in front of VYK.")},
      {"logFile",
       p.arg("Records of VYK activities are shown in the Log section on the bottom of this window. "
             "They can be saved into a file when a valid path is specified in the 'Logfile (full "
             "path)' field.")},
      {"autoStart", p.arg("Tick 'Auto start' for auto-start of VYK at startup time in window "
                          "mode with preassigned processing options.")},
      {"ephHost",
       "VYK reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP "
       "address. Specify the host IP e.g. of a JEQ installation providing this information."},
      {"ephPort",
       "VYK reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP "
       "address. Specify the IP port e.g. of a JEQ installation providing this information."},
      {"ephEcho",
       "Specify the full path to a file where incoming Broadcast Ephemeris are saved. Beware that "
       "the size of this file can rapidly increase. Default is an empty option field meaning that "
       "incoming Broadcast Ephemeris are not saved."},
      {"inpEcho",
       "Specify the full path to a file where incoming clocks and orbits are saved. Beware that "
       "the size of this file can rapidly increase. Default is an empty option field meaning that "
       "incoming clocks and orbits are not saved."},
      {"outHostEph",
       "VYK can upload a Broadcast Ephemeris stream in RTCM Version 3 format. Specify the host IP "
       "of an NTRIP Broadcaster to upload the stream. An empty option field means that you don't "
       "want to upload Broadcast Ephemeris."},
      {"outPortEph", port},
      {"mountpoint_Eph", mount},
      {"passwordEph", pass},
      {"samplEph",
       "Select the Broadcast Ephemeris sampling interval in seconds. Defaut is '5' meaning that a "
       "complete set of Broadcast Ephemeris is uploaded every 5 seconds."},
      {"rnxPath",
       "Specify the path for saving the generated clock corrections as Clock RINEX files. If the "
       "specified directory does not exist, VYK will not create Clock RINEX files."},
      {"rnxIntr", "Select the length of the Clock RINEX file."},
      {"rnxSampl",
       "Select the Clock RINEX file sampling interval in seconds. A value of zero '0' tells VYK to "
       "store all available samples into Clock RINEX files."},
      {"sp3Path",
       "Specify the path for saving the generated orbit corrections as SP3 orbit files. If the "
       "specified directory does not exist, VYK will not create SP3 orbit files."},
      {"sp3Intr", "Select the length of the SP3 orbit file."},
      {"sp3Sampl",
       "Select the SP3 orbit file sampling interval in seconds. A value of zero '0' tells VYK to "
       "store all available samples into SP3 orbit files."},
  };
  // The three streams share their texts, so seven keys are filled in for each stream number. The
  // key patterns differ: outHost, outPort and password take the number directly, the others after
  // an underscore.
  for (const char* n : {"1", "2", "3"}) {
    exact[QString("outHost") + n] = host;
    exact[QString("outPort") + n] = port;
    exact[QString("mountpoint_") + n] = mount;
    exact[QString("password") + n] = pass;
    exact[QString("refSys_") + n] = refSys;
    exact[QString("outFile_") + n] = outFile;
    exact[QString("CoM_") + n] = com;
  }
  // Texts of which only the opening is fixed.
  const QMap<QString, QString> opening = {
      {"proxyHost",
       "<p>If you are running VYK within a protected Local Area Network (LAN), you might need to "
       "use a proxy server to access the Internet. "},
      {"fileAppend",
       "<p>When VYK is started, new files are created by default and any existing files with the "
       "same name will be overwritten. "},
      {"clkPort",
       "VYK reads Clocks & Orbits referring to the IGS system (X,Y,Z, ECEF) in SP3 format from an "
       "IP port. "},
  };
  vykWindow w;
  for (auto it = exact.begin(); it != exact.end(); ++it)
    EXPECT_EQ(child<QWidget>(w, it.key())->whatsThis(), it.value()) << it.key().toStdString();
  for (auto it = opening.begin(); it != opening.end(); ++it)
    EXPECT_TRUE(child<QWidget>(w, it.key())->whatsThis().startsWith(it.value()))
        << it.key().toStdString();
  // The length and the number of paragraphs stand in for the rest of this long text, of which only
  // the opening is compared above.
  EXPECT_EQ(child<QWidget>(w, "proxyHost")->whatsThis().size(), 748);
  EXPECT_EQ(child<QWidget>(w, "proxyHost")->whatsThis().count("<p>"), 2);
  EXPECT_EQ(child<QWidget>(w, "logView")->whatsThis(),
            "Records of VYK's activities are shown in the Log section.");

  const char* const counts[] = {"Status of incoming broadcast ephemeris.",
                                "Status of incoming stream of clocks and orbits.",
                                "Status of outgoing corrections stream to NTRIP broadcaster I.",
                                "Status of outgoing corrections stream to NTRIP broadcaster II.",
                                "Status of outgoing corrections stream to NTRIP broadcaster III.",
                                "Status of outgoing Broadcast Ephemeris to NTRIP broadcaster"};
  // A counter and its caption carry the same help text, except for number 1, whose caption ends in
  // I.
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(child<QLabel>(w, QString("statusCount%1").arg(i))->whatsThis(), counts[i]);
    EXPECT_EQ(child<QLabel>(w, QString("statusCaption%1").arg(i))->whatsThis(),
              i == 1 ? "Status of incoming stream of clocks and orbits I." : counts[i]);
  }
}

TEST_F(WindowTest, MenusToolBarAndStatusGroup) {
  vykWindow w;
  QStringList menus;
  for (QAction* menu : w.menuBar()->actions()) {
    QStringList entries;
    // A separator has no text of its own, so it is written as a bar; its position between the
    // entries then becomes part of the compared string.
    for (QAction* a : menu->menu()->actions()) entries << (a->isSeparator() ? "|" : a->text());
    menus << menu->text() + ": " + entries.join(", ");
  }
  EXPECT_EQ(menus, QStringList({"&File: Select &Font, |, &Save Options, |, &Quit",
                                "&Help: &Help Contents, &Flow Chart, &About VYK"}));

  auto* toolBar = w.findChild<QToolBar*>();
  ASSERT_NE(toolBar, nullptr);
  EXPECT_EQ(w.toolBarArea(toolBar), Qt::BottomToolBarArea);
  EXPECT_FALSE(toolBar->isMovable());
  QStringList tools;
  for (QAction* a : toolBar->actions()) {
    // The tool bar returns the widget that stands for an action. An ordinary action gets a tool
    // button and fails the cast, while an inserted label passes it; square brackets mark the label
    // in the list. The one expected here is a spacer of 35 blanks.
    if (auto* label = qobject_cast<QLabel*>(toolBar->widgetForAction(a)))
      tools << "[" + label->text() + "]";
    else
      tools << a->text();
  }
  EXPECT_EQ(tools, QStringList({"Sta&rt", "Sto&p", "[" + QString(35, ' ') + "]", "Help=Shift+F1"}));

  auto* group = w.findChild<QGroupBox*>();
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->title(), "Status");
  auto* grid = qobject_cast<QGridLayout*>(group->layout());
  ASSERT_NE(grid, nullptr);
  // (row, column) of caption i and of counter i.
  const int at[6][2] = {{0, 0}, {1, 0}, {1, 2}, {2, 2}, {3, 2}, {0, 2}};
  // A counter sits one column to the right of its caption: caption 2 is at row 1, column 2, and
  // its counter at row 1, column 3. The numbers do not follow the rows, since caption 5 stands in
  // row 0.
  for (int i = 0; i < 6; ++i) {
    const QLayoutItem* caption = grid->itemAtPosition(at[i][0], at[i][1]);
    const QLayoutItem* count = grid->itemAtPosition(at[i][0], at[i][1] + 1);
    ASSERT_TRUE(caption && count) << i;
    EXPECT_EQ(caption->widget()->objectName(), QString("statusCaption%1").arg(i));
    EXPECT_EQ(count->widget()->objectName(), QString("statusCount%1").arg(i));
  }
  // Six captions and six counters; anything further in the group would raise the count.
  EXPECT_EQ(grid->count(), 12);
  // Tabs, log view and status group, top to bottom.
  QStringList order;
  QLayout* canvas = w.centralWidget()->layout();
  for (int i = 0; i < canvas->count(); ++i) order << canvas->itemAt(i)->widget()->objectName();
  EXPECT_EQ(order.mid(0, 2), QStringList({"tabs", "logView"}));
  // The group box is compared by pointer, because the check does not rely on it having an object
  // name.
  EXPECT_EQ(canvas->itemAt(2)->widget(), group);
}

// Follows the fields that depend on another one through three states: greyed when the window is
// built, enabled as their trigger is filled, greyed again when it is cleared. At the end a save
// must still write their values, so greying a field never loses what was stored.
TEST_F(WindowTest, DependentFieldsAreGreyedAndStillSaved) {
  // trigger is the line edit whose text enables the dependents. check names a check box that
  // follows the same trigger but is coloured through its palette instead of a style sheet; it is
  // null where a row has none.
  struct Row {
    const char* trigger;
    QStringList dependents;
    const char* check;
  };
  const Row rows[] = {
      {"proxyHost", {"proxyPort"}, nullptr},
      {"ephHost", {"ephPort", "ephEcho"}, nullptr},
      {"clkPort", {"inpEcho"}, nullptr},
      {"outHost1", {"outPort1", "mountpoint_1", "password1", "outFile_1", "refSys_1"}, "CoM_1"},
      {"outHost2", {"outPort2", "mountpoint_2", "password2", "outFile_2", "refSys_2"}, "CoM_2"},
      {"outHost3", {"outPort3", "mountpoint_3", "password3", "outFile_3", "refSys_3"}, "CoM_3"},
      {"outHostEph", {"outPortEph", "mountpoint_Eph", "passwordEph", "samplEph"}, nullptr},
      {"rnxPath", {"rnxIntr", "rnxSampl"}, nullptr},
      {"sp3Path", {"sp3Intr", "sp3Sampl"}, nullptr},
  };
  // Every trigger empty, every dependent field filled.
  QMap<QString, QVariant> keys;
  for (const Row& row : rows) {
    for (const QString& d : row.dependents) keys[d] = "kept_" + d;
    // 2 is the stored form of a ticked box.
    if (row.check) keys[row.check] = 2;
  }
  // Replaces the invented texts for combo boxes and spin boxes. A combo box would fall back to
  // another entry and a spin box to 0, and the comparison after saving would then fail for a
  // reason unrelated to greying.
  for (const char* k : {"refSys_1", "refSys_2", "refSys_3"}) keys[k] = "ETRF2000";
  for (const char* k : {"rnxIntr", "sp3Intr"}) keys[k] = "1 hour";
  for (const char* k : {"samplEph", "rnxSampl", "sp3Sampl"}) keys[k] = 0;
  // The triggers are not among these keys, so they keep the values of the default table, which
  // have to be empty for the first round of checks.
  setKeys(keys);

  vykWindow w;
  // Nothing has been typed yet: the greying seen here comes from building the window with the
  // stored values.
  for (const Row& row : rows) {
    for (const QString& d : row.dependents) {
      EXPECT_FALSE(child<QWidget>(w, d)->isEnabled()) << d.toStdString();
      EXPECT_EQ(child<QWidget>(w, d)->styleSheet(), "background-color: lightGray");
    }
    if (row.check) {
      EXPECT_FALSE(child<QCheckBox>(w, row.check)->isEnabled());
      EXPECT_EQ(child<QCheckBox>(w, row.check)->palette().color(QPalette::Button),
                QColor(230, 230, 230));
    }
    EXPECT_TRUE(child<QWidget>(w, row.trigger)->isEnabled());
  }

  // Filling one trigger enables its own row only.
  for (int r = 0; r < int(std::size(rows)); ++r) {
    child<QLineEdit>(w, rows[r].trigger)->setText("x");
    for (int other = 0; other < int(std::size(rows)); ++other) {
      // Triggers stay filled as the loop goes on, so after step r the rows 0 to r are on and the
      // later ones off. With r = 3, for example, the fields of outHost1 are enabled while those of
      // outHost2 are still grey.
      const bool on = other <= r;
      for (const QString& d : rows[other].dependents)
        EXPECT_EQ(child<QWidget>(w, d)->isEnabled(), on)
            << rows[r].trigger << " " << d.toStdString();
      if (rows[other].check) {
        EXPECT_EQ(child<QCheckBox>(w, rows[other].check)->isEnabled(), on);
      }
    }
    // The colour is looked at on the first dependent only, as a sample for the row; the enabled
    // state was checked for each of them above.
    EXPECT_EQ(child<QWidget>(w, rows[r].dependents[0])->styleSheet(), "background-color: white");
    if (rows[r].check) {
      EXPECT_EQ(child<QCheckBox>(w, rows[r].check)->palette().color(QPalette::Button),
                QColor(Qt::white));
    }
  }
  for (const Row& row : rows) child<QLineEdit>(w, row.trigger)->clear();
  EXPECT_FALSE(child<QWidget>(w, "outPort1")->isEnabled());

  // Saves while the dependents are greyed again. The values must equal those stored at the start,
  // even though the fields were disabled, enabled and disabled in between.
  QMetaObject::invokeMethod(&w, "slotSaveOptions");
  const QMap<QString, QString> conf = readConf();
  for (auto it = keys.begin(); it != keys.end(); ++it)
    EXPECT_EQ(conf[it.key()], it.value().toString()) << it.key().toStdString();
}

// The dialog belongs to the change to Custom, not to the entry being selected. The running count
// goes 1 at the first switch, stays 1 for repeated selection and for leaving Custom, and reaches 2
// and 3 with the next two switches.
TEST_F(WindowTest, CustomOpensTheDialogOncePerSwitch) {
  vykWindow w;
  int opened = 0;
  // Closing the dialog from the watcher lets setCurrentText return. The counts can be read
  // straight after each selection because the dialog is run from within it.
  guitest::ModalWatcher watcher([&opened](QWidget* modal) {
    if (qobject_cast<vykCustomTrafo*>(modal)) {
      ++opened;
      modal->close();
    }
  });
  auto* combo = child<QComboBox>(w, "refSys_1");
  combo->setCurrentText("Custom");
  EXPECT_EQ(opened, 1);
  combo->setCurrentText("Custom");
  // Index 2 is the entry Custom, so this selects the same entry by another route.
  combo->setCurrentIndex(2);
  EXPECT_EQ(opened, 1) << "selecting Custom again opens nothing";
  combo->setCurrentText("ETRF2000");
  EXPECT_EQ(opened, 1);
  combo->setCurrentText("Custom");
  EXPECT_EQ(opened, 2);
  child<QComboBox>(w, "refSys_3")->setCurrentText("Custom");
  EXPECT_EQ(opened, 3);
  // A dialog that was closed but kept would stay a child of the window and add up with each
  // switch.
  EXPECT_EQ(w.findChildren<vykCustomTrafo*>().size(), 0) << "the dialog is deleted";
}

// Yes saves and closes, No closes without saving, Cancel does neither.
TEST_F(WindowTest, CloseAnswers) {
  const struct {
    QMessageBox::StandardButton answer;
    bool closed;
    bool saved;
  } cases[] = {{QMessageBox::Yes, true, true},
               {QMessageBox::No, true, false},
               {QMessageBox::Cancel, false, false}};
  for (const auto& c : cases) {
    resetConf();
    setKeys({});
    const QMap<QString, QString> before = readConf();
    vykWindow w;
    // The window has to be visible first, or isVisible() could not tell a closed window from one
    // that stayed open.
    w.show();
    child<QLineEdit>(w, "proxyHost")->setText("proxy.example");
    // Created before close(), which does not return until the box has been answered. The answer
    // arrives through the timer of the watcher, in the box's own event loop.
    guitest::MessageBoxAnswer answer(c.answer);
    // close() returns false if the window refused the close event, as it must after Cancel.
    const bool closed = w.close();
    EXPECT_EQ(answer.count, 1);
    EXPECT_EQ(answer.title, "Close");
    EXPECT_EQ(answer.text, "Save Options?");
    EXPECT_EQ(closed, c.closed);
    EXPECT_EQ(w.isVisible(), !c.closed);
    const QMap<QString, QString> after = readConf();
    EXPECT_EQ(after["proxyHost"], c.saved ? "proxy.example" : "");
    if (!c.saved) {
      // Compares the whole file and not just the edited key, so that a partial save would be
      // noticed too. After Yes this cannot hold, because the edited key has changed.
      EXPECT_EQ(after, before);
    }
  }
}

// Quit must ask the same question as closing the window; answering Cancel shows that the action
// does not leave the program on a path of its own.
TEST_F(WindowTest, QuitAsksLikeClosing) {
  vykWindow w;
  w.show();
  guitest::MessageBoxAnswer answer(QMessageBox::Cancel);
  action(w, "actQuit")->trigger();
  EXPECT_EQ(answer.count, 1);
  EXPECT_TRUE(w.isVisible());
}

TEST_F(WindowTest, WhatsThisMode) {
  vykWindow w;
  EXPECT_FALSE(QWhatsThis::inWhatsThisMode());
  action(w, "actWhatsThis")->trigger();
  EXPECT_TRUE(QWhatsThis::inWhatsThisMode());
  // The mode belongs to the application, not to the window. Left on, it would carry over into the
  // tests that follow.
  QWhatsThis::leaveWhatsThisMode();
}

// With no engine running there is nothing to stop: the message still goes to the log and Start
// stays available.
TEST_F(WindowTest, ErrorWithoutEngineIsLogged) {
  vykWindow w;
  w.slotError("broken");
  EXPECT_TRUE(child<QTextBrowser>(w, "logView")->toPlainText().endsWith(" broken"));
  EXPECT_TRUE(action(w, "actStart")->isEnabled());
}

TEST_F(WindowTest, StoredFontIsApplied) {
  const QFont original = QApplication::font();
  QFont big = original;
  big.setPointSize(original.pointSize() + 7);
  // A text that is no font description, here an x followed by 20 commas (character 44), must leave
  // the application font alone. A text made by QFont::toString replaces it.
  const struct {
    QString stored;
    QFont expected;
  } cases[] = {{"", original}, {"x" + QString(20, QChar(44)), original}, {big.toString(), big}};
  for (const auto& c : cases) {
    resetConf();
    setKeys({{"font", c.stored}});
    vykWindow w;
    EXPECT_EQ(QApplication::font().toString(), c.expected.toString()) << c.stored.toStdString();
    // The window's sizes have to follow the font that was loaded. If they were computed before the
    // stored font is applied, the case with the larger font would fail.
    const int W = QFontMetrics(c.expected).horizontalAdvance("w");
    EXPECT_EQ(w.minimumSize(), QSize(77 * W, 65 * W));
    // The font is a setting of the whole application and outlives the window, so it is put back
    // before the next case and the next test.
    QApplication::setFont(original);
  }
}

TEST_F(WindowTest, FontSelection) {
  const QFont original = QApplication::font();
  QFont big = original;
  big.setPointSize(original.pointSize() + 5);
  for (bool confirm : {false, true}) {
    resetConf();
    setKeys({});
    vykWindow w;
    const QSize minimum = w.minimumSize();
    // Picks the larger font in the dialog in both rounds. The answer is put off by a zero timer so
    // that the dialog can take in the choice first; with the dialog as the timer's context,
    // nothing is called if it has been destroyed by then.
    guitest::ModalWatcher answer([&](QWidget* modal) {
      auto* dialog = qobject_cast<QFontDialog*>(modal);
      if (!dialog) return;
      dialog->setCurrentFont(big);
      QTimer::singleShot(0, dialog, [dialog, confirm] {
        if (confirm)
          dialog->accept();
        else
          dialog->reject();
      });
    });
    action(w, "actFontSel")->trigger();
    // trigger() returns after the dialog has closed, so its count and effects can be checked at
    // once.
    EXPECT_EQ(answer.seen(), 1);
    if (confirm) {
      // The font reaches the file as soon as it is confirmed, without Save Options. The saved text
      // must equal the applied font in full, whereas only the point size is compared with the font
      // asked for.
      EXPECT_EQ(readConf()["font"], QApplication::font().toString());
      EXPECT_EQ(QApplication::font().pointSize(), big.pointSize());
      const int W = QFontMetrics(QApplication::font()).horizontalAdvance("w");
      EXPECT_EQ(w.minimumSize(), QSize(77 * W, 65 * W));
    } else {
      // Rejecting must not even create the key. The default table holds no font, so its absence
      // shows that nothing was written.
      EXPECT_FALSE(readConf().contains("font"));
      EXPECT_EQ(QApplication::font().toString(), original.toString());
      EXPECT_EQ(w.minimumSize(), minimum);
    }
    QApplication::setFont(original);
  }
}

// Pixels of a picture area that stand out from its most frequent colour (the background).
int markedPixels(const QImage& picture, const QRect& area) {
  // Counts how often each colour occurs. The largest count is taken as background and the rest as
  // drawn: an area of 100 pixels with 95 of one colour gives 5, and a plain area gives 0. The area
  // has to lie inside the picture.
  QHash<QRgb, int> counts;
  // bottom() and right() of a QRect are the last row and column inside it, hence the comparison
  // with <=.
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
  int background = 0;
  for (int n : counts) background = std::max(background, n);
  return area.width() * area.height() - background;
}

// At the minimum size, the picture of each tab shows the tab's every label and field whole, with
// the log view and the status group below, and the texts are drawn: each field shows its key (a
// port field the largest port). The pictures are kept for a look by eye.
TEST_F(WindowTest, ScreenshotsOfEveryTab) {
  // Cuts off a field's frame before its pixels are counted. The frame differs from the background,
  // so an empty field would otherwise pass as one with text.
  constexpr int kFrameInset = 4;  // pixels
  vykWindow w;
  for (QLineEdit* edit : w.findChildren<QLineEdit*>()) {
    const QString key = edit->objectName();
    // Filling the fields also fills the triggers, so the dependent fields are pictured enabled.
    // The name check leaves out the inner line edits of the spin boxes.
    if (kWindowKeys.contains(key)) edit->setText(key.contains("Port") ? "65535" : key);
  }
  w.show();
  // The minimum size is the tightest case: if the labels and fields fit here, a larger window
  // gives them no less room.
  w.resize(w.minimumSize());
  auto* tabs = child<QTabWidget>(w, "tabs");
  QImage previousPage;
  for (int i = 0; i < tabs->count(); ++i) {
    SCOPED_TRACE(tabs->tabText(i).toStdString());
    tabs->setCurrentIndex(i);
    // Lets the change of tab and the new layout take effect before the picture is taken.
    QApplication::processEvents();
    const QPixmap grabbed = w.grab();
    const QString file = QString("%1/window_tab%2.png").arg(guitest::screenshotDir()).arg(i);
    EXPECT_TRUE(grabbed.save(file)) << file.toStdString();
    const QImage picture = grabbed.toImage();
    // On a scaled display the picture has more pixels than the window has units: at a ratio of 2,
    // a window 500 wide gives 1000 pixels. Positions from widgets are multiplied by this ratio
    // before they are used in the picture.
    const qreal ratio = picture.devicePixelRatio();
    ASSERT_EQ(picture.size(), w.size() * ratio);
    // A widget's area in the picture, less an inset in pixels (a field's frame).
    const auto inPicture = [&](QWidget* c, int inset = 0) {
      const QRect r = c->rect().adjusted(inset, inset, -inset, -inset);
      return QRect(c->mapTo(&w, r.topLeft()) * ratio, r.size() * ratio);
    };

    QWidget* page = tabs->widget(i);
    std::vector<QWidget*> shown = {tabs->tabBar(), page, child<QWidget>(w, "logView"),
                                   w.findChild<QGroupBox*>()};
    // Takes direct children only, so the inner parts of a spin box or combo box are not held to
    // these rules separately.
    for (QWidget* c : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) shown.push_back(c);
    for (QWidget* c : shown) {
      SCOPED_TRACE(
          (c->objectName().isEmpty() ? QString(c->metaObject()->className()) : c->objectName())
              .toStdString());
      ASSERT_TRUE(c->isVisible());
      EXPECT_TRUE(QRect(QPoint(0, 0), picture.size()).contains(inPicture(c)));
      // The visible region is cut by parents and covering widgets. If its bounding rectangle is
      // smaller than the widget, an edge is hidden.
      EXPECT_EQ(c->visibleRegion().boundingRect(), c->rect()) << "partly hidden";
      // A layout with too little room can make widgets smaller than they need; their own minimum
      // hint shows whether that happened.
      EXPECT_GE(c->width(), c->minimumSizeHint().width()) << "squeezed";
      EXPECT_GE(c->height(), c->minimumSizeHint().height()) << "squeezed";
      auto* label = qobject_cast<QLabel*>(c);
      auto* edit = qobject_cast<QLineEdit*>(c);
      // Some labels hold nothing but blanks to keep columns apart, and these rightly draw no
      // pixels.
      if (label != nullptr && !label->text().trimmed().isEmpty()) {
        EXPECT_GT(markedPixels(picture, inPicture(c)), 0) << "text not drawn";
      }
      if (edit != nullptr) {
        EXPECT_GT(markedPixels(picture, inPicture(c, kFrameInset)), 0) << "text not drawn";
      }
      if (label != nullptr) {
        // A label's size hint has room for its whole text, so a narrower label would cut it.
        EXPECT_GE(label->width(), label->sizeHint().width()) << "text cut";
      }
      // Password fields draw masking characters, whose width says nothing about the text they
      // hold, so they are left out.
      if (edit != nullptr && edit->echoMode() == QLineEdit::Normal) {
        EXPECT_GE(edit->width(), edit->fontMetrics().horizontalAdvance(edit->text())) << "text cut";
      }
    }
    const QImage pageImage = picture.copy(inPicture(page));
    // previousPage is still a null image for the first tab, which differs from any real picture.
    // Only the page area is compared, because the tab bar changes with the selection anyway and
    // would hide a page that was not redrawn.
    EXPECT_NE(pageImage, previousPage) << "the picture shows the tab before";
    previousPage = pageImage;
  }
}

}  // namespace
