/*
 * Builds the main window and runs the engine from it. The constructor fills the option widgets
 * from the configuration file, lays them out on tabs above a log and a group of byte counters, and
 * may start the engine at once. Starting writes the widgets back to the configuration, creates an
 * engine and connects its signals to the log and counter slots. Stopping, whether asked for by the
 * user or caused by an engine error, goes through one routine that detaches the engine, waits for
 * it in a nested event loop and has it deleted. The engine pointer is null whenever no engine is
 * attached to the window.
 */
#include "gui/vykwindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QEventLoop>
#include <QFont>
#include <QFontDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMutexLocker>
#include <QPalette>
#include <QScrollBar>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/vyksettings.h"
#include "engine/vyk.h"
#include "gui/vykaboutdlg.h"
#include "gui/vykcustomtrafo.h"
#include "gui/vykflowchartdlg.h"
#include "gui/vykhlpdlg.h"
#include "gui/vykresources.h"
#include "time/vykutils.h"

namespace {

// Sizes are multiples of the width of "w" in the window's font.
const int kMinWidthW = 77;
// Heights are measured in widths of "w" as well: with a "w" of 9 pixels the window is at least 77
// * 9 = 693 wide and 65 * 9 = 585 high.
const int kMinHeightW = 65;
const int kTabsHeightW = 20;
const int kColumn0W = 9;
const int kShortFieldW = 9;
const int kMountpointW = 12;
const int kLogFileW = 40;
// Has to equal the number of addTab() calls in the constructor, because it bounds the stored start
// tab.
const int kTabCount = 10;

// How often the window looks whether a stopping engine has ended, ms.
const int kStopPollMs = 10;

// Comma-separated entries for comboBox(). The entry text itself is what gets stored, so a renamed
// entry no longer matches configurations saved before.
const char* const kRefSystems = "IGS05,ETRF2000,Custom";
const char* const kIntervals = "1 min,2 min,5 min,10 min,15 min,30 min,1 hour,1 day";
// Has to be spelled like the entry in kRefSystems, as customTrafo() compares the two texts.
const char* const kCustom = "Custom";

int widthW(const QFont& font) {
  return QFontMetrics(font).horizontalAdvance("w");
}

// The settings key of stream n, counted from 1: "outHost%1" with 2 gives "outHost2",
// "mountpoint_%1" gives "mountpoint_2". Whether a key has the underscore differs from option to
// option, so the pattern has to be the same where it is read and where it is saved.
QString streamKey(const char* pattern, int n) {
  return QString(pattern).arg(n);
}

// The settings key doubles as the object name, by which the widget can be found. The widget has no
// parent yet; it gets one when it is added to the grid of a tab. passwordEcho only changes how the
// text is displayed, not what text() returns.
QLineEdit* lineEdit(const vykSettings& settings, const QString& key, bool passwordEcho = false) {
  auto* edit = new QLineEdit(settings.value(key).toString());
  edit->setObjectName(key);
  if (passwordEcho) edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QCheckBox* checkBox(const vykSettings& settings, const QString& key) {
  auto* box = new QCheckBox();
  box->setObjectName(key);
  // Stored as the number of a Qt::CheckState, 0 for unchecked and 2 for checked; a missing value
  // reads as 0.
  box->setCheckState(Qt::CheckState(settings.value(key).toInt()));
  return box;
}

QComboBox* comboBox(const vykSettings& settings, const QString& key, const char* entries) {
  auto* box = new QComboBox();
  box->setObjectName(key);
  box->setEditable(false);
  box->addItems(QString(entries).split(","));
  const int found =
      box->findText(settings.value(key).toString(), Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A stored text that is not among the entries leaves the first entry selected, which is what
  // addItems() chose. The restored choice is set before any signal is connected, so a stored
  // "Custom" does not open the transformation dialog at start.
  if (found != -1) box->setCurrentIndex(found);
  return box;
}

// A spin box for seconds from 0 to maximum. The limits have to be set before the value, since
// QSpinBox holds a value to its current range: a stored 75 with a maximum of 60 shows as 60, and a
// missing value shows as 0.
QSpinBox* spinBox(const vykSettings& settings, const QString& key, int maximum, int step, int W) {
  auto* box = new QSpinBox();
  box->setObjectName(key);
  box->setMinimum(0);
  box->setMaximum(maximum);
  box->setSingleStep(step);
  box->setMaximumWidth(kShortFieldW * W);
  box->setValue(settings.value(key).toInt());
  box->setSuffix(" sec");
  return box;
}

QLabel* label(const QString& text) {
  return new QLabel(text);
}

// Adds a page and returns its grid for the caller to fill. The page owns the grid, and the tab
// widget owns the page. The minimum width of column 0 gives the captions the same least room on
// each tab.
QGridLayout* addTab(QTabWidget* tabs, const QString& title, int W) {
  auto* page = new QWidget();
  tabs->addTab(page, title);
  auto* grid = new QGridLayout();
  grid->setColumnMinimumWidth(0, kColumn0W * W);
  page->setLayout(grid);
  return grid;
}

}  // namespace

// The order of the steps matters: resources before the icon, the stored font before anything is
// measured, actions before the menu and toolbar that show them, widgets before the tabs that hold
// them. The rows are enabled or greyed and the engine is started last, once the log and the
// counters exist to take its reports.
vykWindow::vykWindow() : QMainWindow(nullptr), engine(nullptr) {
  vykInitResources();
  vykSettings settings;

  const QString fontText = settings.value("font").toString();
  QFont storedFont;
  // An empty or unreadable font text leaves the application font as it is.
  if (!fontText.isEmpty() && storedFont.fromString(fontText)) QApplication::setFont(storedFont);

  // The window has not yet seen a font change made just above: measure the application font.
  const int W = widthW(QApplication::font(this));
  setMinimumSize(kMinWidthW * W, kMinHeightW * W);

  setWindowTitle(tr("Varnhold (VYK) Version 1.1"));
  setWindowIcon(QIcon(":ntrip-logo.png"));

  // One row per action; a null slot means that the action closes the window. The texts are only
  // marked for translation in the table and translated when the action is created.
  struct ActionDef {
    QAction** action;
    const char* name;
    const char* text;
    void (vykWindow::*slot)();
  };
  const ActionDef actionDefs[] = {
      {&actHelp, "actHelp", QT_TR_NOOP("&Help Contents"), &vykWindow::slotHelp},
      {&actAbout, "actAbout", QT_TR_NOOP("&About VYK"), &vykWindow::slotAbout},
      {&actFlowchart, "actFlowchart", QT_TR_NOOP("&Flow Chart"), &vykWindow::slotFlowchart},
      {&actFontSel, "actFontSel", QT_TR_NOOP("Select &Font"), &vykWindow::slotFontSel},
      {&actSaveOptions, "actSaveOptions", QT_TR_NOOP("&Save Options"), &vykWindow::slotSaveOptions},
      {&actQuit, "actQuit", QT_TR_NOOP("&Quit"), nullptr},
      {&actWhatsThis, "actWhatsThis", QT_TR_NOOP("Help=Shift+F1"), &vykWindow::slotWhatsThis},
      {&actStart, "actStart", QT_TR_NOOP("Sta&rt"), &vykWindow::slotStart},
      {&actStop, "actStop", QT_TR_NOOP("Sto&p"), &vykWindow::slotStop},
  };
  for (const ActionDef& def : actionDefs) {
    *def.action = new QAction(tr(def.text), this);
    (*def.action)->setObjectName(def.name);
    if (def.slot)
      connect(*def.action, &QAction::triggered, this, def.slot);
    else
      connect(*def.action, &QAction::triggered, this, &QWidget::close);
  }
  // Stop is enabled by slotStart() and disabled again as soon as a stop begins.
  actStop->setEnabled(false);

  CreateMenu();
  AddToolbar();

  canvas = new QWidget();
  setCentralWidget(canvas);

  // Option widgets, filled from the configuration file.
  proxyHost = lineEdit(settings, "proxyHost");
  proxyPort = lineEdit(settings, "proxyPort");
  logFile = lineEdit(settings, "logFile");
  fileAppend = checkBox(settings, "fileAppend");
  autoStart = checkBox(settings, "autoStart");
  ephHost = lineEdit(settings, "ephHost");
  ephPort = lineEdit(settings, "ephPort");
  ephEcho = lineEdit(settings, "ephEcho");
  clkPort = lineEdit(settings, "clkPort");
  inpEcho = lineEdit(settings, "inpEcho");
  // Arrays count streams from 0, settings keys from 1: outHost[0] belongs to "outHost1".
  for (int i = 0; i < kStreams; ++i) {
    const int n = i + 1;
    outHost[i] = lineEdit(settings, streamKey("outHost%1", n));
    outPort[i] = lineEdit(settings, streamKey("outPort%1", n));
    password[i] = lineEdit(settings, streamKey("password%1", n), true);
    mountpoint[i] = lineEdit(settings, streamKey("mountpoint_%1", n));
    refSys[i] = comboBox(settings, streamKey("refSys_%1", n), kRefSystems);
    outFile[i] = lineEdit(settings, streamKey("outFile_%1", n));
    CoM[i] = checkBox(settings, streamKey("CoM_%1", n));
  }
  outHostEph = lineEdit(settings, "outHostEph");
  outPortEph = lineEdit(settings, "outPortEph");
  passwordEph = lineEdit(settings, "passwordEph", true);
  mountpointEph = lineEdit(settings, "mountpoint_Eph");
  samplEph = spinBox(settings, "samplEph", 60, 5, W);
  rnxPath = lineEdit(settings, "rnxPath");
  rnxIntr = comboBox(settings, "rnxIntr", kIntervals);
  rnxSampl = spinBox(settings, "rnxSampl", 60, 5, W);
  sp3Path = lineEdit(settings, "sp3Path");
  sp3Intr = comboBox(settings, "sp3Intr", kIntervals);
  sp3Sampl = spinBox(settings, "sp3Sampl", 900, 60, W);

  // What's-this texts.
  proxyHost->setWhatsThis(
      tr("<p>If you are running VYK within a protected Local Area Network (LAN), you might need to "
         "use a proxy server to access the Internet. Enter your proxy server IP and port number in "
         "case one is operated in front of VYK. If you don't know the IP and port of your proxy "
         "server, check the proxy server settings in your Internet browser or ask your network "
         "administrator.</p><p>Note that IP streaming is sometimes not allowed in a LAN. In this "
         "case, you need to ask your network administrator for an appropriate modification of the "
         "local security policy or for the installation of a TCP relay to the NTRIP broadcasters. "
         "If these are not possible, you might need to run VYK outside your LAN on a network that "
         "has unobstructed connection to the Internet.</p>"));
  proxyPort->setWhatsThis(
      tr("<p>Enter your proxy server port number in case one is operated in front of VYK.</p>"));
  logFile->setWhatsThis(
      tr("<p>Records of VYK activities are shown in the Log section on the bottom of this "
         "window. They can be saved into a file when a valid path is specified in the 'Logfile "
         "(full path)' field.</p>"));
  fileAppend->setWhatsThis(
      tr("<p>When VYK is started, new files are created by default and any existing files with "
         "the same name will be overwritten. However, users might want to append already "
         "existing files following a restart of VYK, a system crash or when VYK crashed. Tick "
         "'Append files' to continue with existing files and keep what has been recorded so "
         "far.</p>"));
  autoStart->setWhatsThis(
      tr("<p>Tick 'Auto start' for auto-start of VYK at startup time in window mode with "
         "preassigned processing options.</p>"));
  ephHost->setWhatsThis(
      tr("VYK reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP "
         "address. Specify the host IP e.g. of a JEQ installation providing this information."));
  ephPort->setWhatsThis(
      tr("VYK reads Broadcast Ephemeris in RINEX Version 3 Navigation file format from an IP "
         "address. Specify the IP port e.g. of a JEQ installation providing this information."));
  ephEcho->setWhatsThis(
      tr("Specify the full path to a file where incoming Broadcast Ephemeris are saved. Beware "
         "that the size of this file can rapidly increase. Default is an empty option field "
         "meaning that incoming Broadcast Ephemeris are not saved."));
  clkPort->setWhatsThis(
      tr("VYK reads Clocks & Orbits referring to the IGS system (X,Y,Z, ECEF) in SP3 format "
         "from an IP port. Specify a local IP port on which a real-time orbit engine is "
         "providing this information."));
  inpEcho->setWhatsThis(
      tr("Specify the full path to a file where incoming clocks and orbits are saved. Beware "
         "that the size of this file can rapidly increase. Default is an empty option field "
         "meaning that incoming clocks and orbits are not saved."));
  // Shared by the three correction streams and the ephemeris stream below.
  const QString portHelp =
      tr("Specify the IP port of an NTRIP Broadcaster to upload the stream. Default is port 80.");
  const QString mountpointHelp =
      tr("Specify the mounpoint for stream upload to an NTRIP Broadcaster.");
  const QString passwordHelp =
      tr("Specify the stream upload password protecting the mounpoint on an NTRIP Broadcaster.");
  for (int i = 0; i < kStreams; ++i) {
    outHost[i]->setWhatsThis(
        tr("VYK can stream clock and orbit corrections to Broadcast Ephemeris in RTCM Version 3 "
           "format. Specify the host IP of an NTRIP Broadcaster to upload the stream. An empty "
           "option field means that you don't want to upload corrections."));
    outPort[i]->setWhatsThis(portHelp);
    mountpoint[i]->setWhatsThis(mountpointHelp);
    password[i]->setWhatsThis(passwordHelp);
    refSys[i]->setWhatsThis(
        tr("Select the target reference system for outgoing clock and orbit corrections."));
    outFile[i]->setWhatsThis(
        tr("Specify the full path to a file where outgoing clock and orbit corrections to "
           "Broadcast Ephemeris are saved. Beware that the size of this file can rapidly "
           "increase. Default is an empty option field meaning that outgoing corrections are "
           "not saved."));
    CoM[i]->setWhatsThis(
        tr("<p>By default orbit and clock corrections refer to APC. Tick 'Center of Mass' to "
           "refer uploaded corrections to CoM.</p>"));
  }
  outHostEph->setWhatsThis(
      tr("VYK can upload a Broadcast Ephemeris stream in RTCM Version 3 format. Specify the "
         "host IP of an NTRIP Broadcaster to upload the stream. An empty option field means "
         "that you don't want to upload Broadcast Ephemeris."));
  outPortEph->setWhatsThis(portHelp);
  mountpointEph->setWhatsThis(mountpointHelp);
  passwordEph->setWhatsThis(passwordHelp);
  samplEph->setWhatsThis(
      tr("Select the Broadcast Ephemeris sampling interval in seconds. Defaut is '5' meaning "
         "that a complete set of Broadcast Ephemeris is uploaded every 5 seconds."));
  rnxPath->setWhatsThis(
      tr("Specify the path for saving the generated clock corrections as Clock RINEX files. If "
         "the specified directory does not exist, VYK will not create Clock RINEX files."));
  rnxIntr->setWhatsThis(tr("Select the length of the Clock RINEX file."));
  rnxSampl->setWhatsThis(
      tr("Select the Clock RINEX file sampling interval in seconds. A value of zero '0' tells "
         "VYK to store all available samples into Clock RINEX files."));
  sp3Path->setWhatsThis(
      tr("Specify the path for saving the generated orbit corrections as SP3 orbit files. If "
         "the specified directory does not exist, VYK will not create SP3 orbit files."));
  sp3Intr->setWhatsThis(tr("Select the length of the SP3 orbit file."));
  sp3Sampl->setWhatsThis(
      tr("Select the SP3 orbit file sampling interval in seconds. A value of zero '0' tells "
         "VYK to store all available samples into SP3 orbit files."));

  // The ten tabs.
  tabs = new QTabWidget();
  tabs->setObjectName("tabs");
  // Limits the tabs' height, so that in a taller window the extra room goes to the widgets below
  // them.
  tabs->setMaximumHeight(kTabsHeightW * W);

  QGridLayout* grid = addTab(tabs, "Proxy", W);
  proxyPort->setMaximumWidth(kShortFieldW * W);
  grid->addWidget(label("Host"), 0, 0);
  grid->addWidget(proxyHost, 0, 1, 1, 10);
  grid->addWidget(label("Port"), 1, 0);
  grid->addWidget(proxyPort, 1, 1);
  grid->addWidget(label("Settings for the proxy in protected networks, leave boxes blank if none."),
                  2, 0, 1, 50, Qt::AlignLeft);
  grid->addWidget(label("    "), 3, 0);
  // The first field of such a row switches the fields that depend on it on and off; see
  // slotVykTextChanged(). The tabs below connect their own trigger fields in the same way.
  connect(proxyHost, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  grid = addTab(tabs, "General", W);
  logFile->setMaximumWidth(kLogFileW * W);
  grid->addWidget(label("Logfile (full path)  "), 0, 0);
  grid->addWidget(logFile, 0, 1);
  grid->addWidget(label("Append files"), 1, 0);
  grid->addWidget(fileAppend, 1, 1);
  grid->addWidget(label("Auto start"), 2, 0);
  grid->addWidget(autoStart, 2, 1);
  grid->addWidget(label("General settings for logfile and file handling."), 3, 0, 1, 50,
                  Qt::AlignLeft);

  grid = addTab(tabs, "RINEX Ephemeris", W);
  ephPort->setMaximumWidth(kShortFieldW * W);
  grid->addWidget(label("Host"), 0, 0);
  grid->addWidget(ephHost, 0, 1, 1, 10);
  grid->addWidget(label("Port"), 1, 0);
  grid->addWidget(ephPort, 1, 1);
  grid->addWidget(label("Save (full path)"), 2, 0);
  grid->addWidget(ephEcho, 2, 1, 1, 26);
  grid->addWidget(label("Read broadcast ephemeris in RINEX Version 3 Navigation format."), 3, 0, 1,
                  50, Qt::AlignLeft);
  connect(ephHost, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  // A doubled ampersand shows as one; a single one would mark a shortcut letter.
  grid = addTab(tabs, "Clocks && Orbits", W);
  clkPort->setMaximumWidth(kShortFieldW * W);
  grid->addWidget(label("Listening port"), 0, 0);
  grid->addWidget(clkPort, 0, 1);
  grid->addWidget(label("Save (full path)  "), 1, 0);
  grid->addWidget(inpEcho, 1, 1);
  grid->addWidget(label("Read clocks and orbits in SP3 format."), 2, 0, 1, 50, Qt::AlignLeft);
  grid->addWidget(label(""), 3, 0);
  connect(clkPort, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  const char* const streamTitles[kStreams] = {"Broadcast Corrections I", "Broadcast Corrections II",
                                              "Broadcast Corrections III"};
  for (int i = 0; i < kStreams; ++i) {
    grid = addTab(tabs, streamTitles[i], W);
    outPort[i]->setMaximumWidth(kShortFieldW * W);
    password[i]->setMaximumWidth(kShortFieldW * W);
    mountpoint[i]->setMaximumWidth(kMountpointW * W);
    refSys[i]->setMaximumWidth(kMountpointW * W);
    grid->addWidget(label("Host"), 0, 0);
    grid->addWidget(outHost[i], 0, 1, 1, 3);
    grid->addWidget(label("  Port"), 0, 4, Qt::AlignRight);
    grid->addWidget(outPort[i], 0, 5, 1, 10);
    grid->addWidget(label("Mountpoint"), 1, 0);
    grid->addWidget(mountpoint[i], 1, 1);
    grid->addWidget(label("Password"), 1, 2, Qt::AlignRight);
    grid->addWidget(password[i], 1, 3);
    grid->addWidget(label(" "), 1, 4);
    grid->addWidget(label(" "), 1, 5);
    grid->addWidget(label("System"), 2, 0);
    grid->addWidget(refSys[i], 2, 1);
    grid->addWidget(label("  Save (full path)"), 2, 2, Qt::AlignRight);
    grid->addWidget(outFile[i], 2, 3, 1, 30);
    grid->addWidget(label("Center of Mass"), 3, 0);
    grid->addWidget(CoM[i], 3, 1);
    grid->addWidget(
        label("Produce broadcast ephemeris corrections, upload to caster, reference system, "
              "local storage."),
        4, 0, 1, 50);
    // Connected after the stored system was restored, so only later changes of the selection reach
    // customTrafo().
    connect(refSys[i], &QComboBox::currentTextChanged, this, &vykWindow::customTrafo);
    connect(outHost[i], &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);
  }

  grid = addTab(tabs, "Broadcast Ephemeris", W);
  outPortEph->setMaximumWidth(kShortFieldW * W);
  passwordEph->setMaximumWidth(kShortFieldW * W);
  mountpointEph->setMaximumWidth(kMountpointW * W);
  grid->addWidget(label("Host"), 0, 0);
  grid->addWidget(outHostEph, 0, 1, 1, 3);
  grid->addWidget(label("  Port"), 0, 4, Qt::AlignRight);
  grid->addWidget(outPortEph, 0, 5, 1, 10);
  grid->addWidget(label("Mountpoint           "), 1, 0);
  grid->addWidget(mountpointEph, 1, 1);
  grid->addWidget(label("          Password"), 1, 2, Qt::AlignRight);
  grid->addWidget(passwordEph, 1, 3);
  grid->addWidget(label("Sampling"), 2, 0);
  grid->addWidget(samplEph, 2, 1);
  grid->addWidget(label("Upload concatenated RTCMv3 Broadcast Ephemeris to caster."), 3, 0, 1, 50);
  connect(outHostEph, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  grid = addTab(tabs, "RINEX Clocks ", W);
  rnxIntr->setMaximumWidth(kShortFieldW * W);
  grid->addWidget(label("Directory"), 0, 0);
  grid->addWidget(rnxPath, 0, 1, 1, 27);
  grid->addWidget(label("Interval"), 1, 0);
  grid->addWidget(rnxIntr, 1, 1);
  grid->addWidget(label("Sampling"), 2, 0);
  grid->addWidget(rnxSampl, 2, 1);
  grid->addWidget(label("Save clock corrections in Clock RINEX file format."), 3, 0, 1, 50,
                  Qt::AlignLeft);
  grid->addWidget(label("    "), 3, 0);
  connect(rnxPath, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  grid = addTab(tabs, "SP3 Orbits", W);
  sp3Intr->setMaximumWidth(kShortFieldW * W);
  grid->addWidget(label("Directory"), 0, 0);
  grid->addWidget(sp3Path, 0, 1, 1, 27);
  grid->addWidget(label("Interval"), 1, 0);
  grid->addWidget(sp3Intr, 1, 1);
  grid->addWidget(label("Sampling"), 2, 0);
  grid->addWidget(sp3Sampl, 2, 1);
  grid->addWidget(label("Save orbit corrections in SP3 file format."), 3, 0, 1, 50, Qt::AlignLeft);
  grid->addWidget(label("    "), 3, 0);
  connect(sp3Path, &QLineEdit::textChanged, this, &vykWindow::slotVykTextChanged);

  const int startTab = settings.value("startTab").toInt();
  // A stored index outside 0 to 9 is ignored and the first tab stays in front.
  if (startTab >= 0 && startTab < kTabCount) tabs->setCurrentIndex(startTab);

  logView = new QTextBrowser();
  logView->setObjectName("logView");
  logView->setReadOnly(true);
  logView->setWhatsThis(tr("Records of VYK's activities are shown in the Log section."));

  // Status group.
  statusGroup = new QGroupBox(tr("Status"));
  auto* statusGrid = new QGridLayout();
  for (int i = 0; i < kCounters; ++i) {
    statusCounts[i] = new QLabel("0 byte(s)");
    statusCounts[i]->setObjectName(QString("statusCount%1").arg(i));
    // Totals are kept as double because a long run can exceed the range of int.
    byteTotals[i] = 0.0;
  }
  // The order defines the counter index used by the byte slots: 0 and 1 are the two inputs, 2 to 4
  // the correction streams, 5 the outgoing ephemeris. Captions, help texts and slots have to keep
  // the same order.
  const char* const captions[kCounters] = {
      "RINEX Ephemeris:",          "Clocks & Orbits:",           "Broadcast Corrections I:",
      "Broadcast Corrections II:", "Broadcast Corrections III:", "Broadcast Ephemeris:"};
  for (int i = 0; i < kCounters; ++i) {
    statusCaptions[i] = new QLabel(captions[i]);
    statusCaptions[i]->setObjectName(QString("statusCaption%1").arg(i));
  }
  const char* const countHelp[kCounters] = {
      QT_TR_NOOP("Status of incoming broadcast ephemeris."),
      QT_TR_NOOP("Status of incoming stream of clocks and orbits."),
      QT_TR_NOOP("Status of outgoing corrections stream to NTRIP broadcaster I."),
      QT_TR_NOOP("Status of outgoing corrections stream to NTRIP broadcaster II."),
      QT_TR_NOOP("Status of outgoing corrections stream to NTRIP broadcaster III."),
      QT_TR_NOOP("Status of outgoing Broadcast Ephemeris to NTRIP broadcaster")};
  for (int i = 0; i < kCounters; ++i) statusCounts[i]->setWhatsThis(tr(countHelp[i]));
  for (int i = 0; i < kCounters; ++i) {
    statusCaptions[i]->setWhatsThis(i == 1 ? tr("Status of incoming stream of clocks and orbits I.")
                                           : tr(countHelp[i]));
  }
  // Inputs stand in the left pair of columns and outputs in the right one, so the places in the
  // grid do not follow the counter index.
  statusGrid->addWidget(statusCaptions[0], 0, 0);
  statusGrid->addWidget(statusCounts[0], 0, 1);
  statusGrid->addWidget(statusCaptions[5], 0, 2);
  statusGrid->addWidget(statusCounts[5], 0, 3);
  statusGrid->addWidget(statusCaptions[1], 1, 0);
  statusGrid->addWidget(statusCounts[1], 1, 1);
  statusGrid->addWidget(statusCaptions[2], 1, 2);
  statusGrid->addWidget(statusCounts[2], 1, 3);
  statusGrid->addWidget(statusCaptions[3], 2, 2);
  statusGrid->addWidget(statusCounts[3], 2, 3);
  statusGrid->addWidget(statusCaptions[4], 3, 2);
  statusGrid->addWidget(statusCounts[4], 3, 3);
  statusGroup->setLayout(statusGrid);

  auto* canvasLayout = new QVBoxLayout();
  canvasLayout->addWidget(tabs);
  canvasLayout->addWidget(logView);
  canvasLayout->addWidget(statusGroup);
  canvas->setLayout(canvasLayout);

  // Called directly and not through a signal, so there is no sender and every row is brought in
  // line with the restored texts.
  slotVykTextChanged();
  // Decided by the stored option. slotStart() saves the options first, which writes back what was
  // just loaded.
  if (vykIsChecked(settings, "autoStart")) slotStart();
}

vykWindow::~vykWindow() {
  // The process normally ends with the window alive; a window deleted earlier (tests) must not
  // leave a running engine behind.
  if (engine) {
    // Waits a limited time only. Deletion is left to the engine, because its threads may still be
    // running when the wait gives up.
    engine->stop(t_vyk::kStopWaitMs);
    engine->deleteWhenStopped();
  }
}

// Menu and toolbar show the actions created in the constructor, so both have to be built after
// them. An action that is disabled is greyed wherever it appears.
void vykWindow::CreateMenu() {
  fileMenu = menuBar()->addMenu(tr("&File"));
  fileMenu->addAction(actFontSel);
  fileMenu->addSeparator();
  fileMenu->addAction(actSaveOptions);
  fileMenu->addSeparator();
  fileMenu->addAction(actQuit);

  helpMenu = menuBar()->addMenu(tr("&Help"));
  helpMenu->addAction(actHelp);
  helpMenu->addAction(actFlowchart);
  helpMenu->addAction(actAbout);
}

void vykWindow::AddToolbar() {
  auto* toolBar = new QToolBar();
  addToolBar(Qt::BottomToolBarArea, toolBar);
  toolBar->setMovable(false);
  toolBar->addAction(actStart);
  toolBar->addAction(actStop);
  // A label of 35 blanks keeps the help action apart from Start and Stop.
  toolBar->addWidget(new QLabel(QString(35, ' ')));
  toolBar->addAction(actWhatsThis);
}

// Also reached from the Quit action, which calls close(). Cancel ignores the event and the window
// stays open; No closes without saving, so changes made since the last save or start are lost.
void vykWindow::closeEvent(QCloseEvent* event) {
  const QMessageBox::StandardButton answer =
      QMessageBox::question(this, tr("Close"), tr("Save Options?"),
                            QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
  if (answer == QMessageBox::Cancel) {
    event->ignore();
    return;
  }
  if (answer == QMessageBox::Yes) slotSaveOptions();
  QMainWindow::closeEvent(event);
}

// Writes each option widget back under the key it was read from in the constructor; a new option
// needs a line in both places. The font is not among them, as slotFontSel() stores it when it is
// chosen.
void vykWindow::slotSaveOptions() {
  vykSettings settings;
  settings.setValue("proxyHost", proxyHost->text());
  settings.setValue("proxyPort", proxyPort->text());
  settings.setValue("logFile", logFile->text());
  // Stored as the number that checkBox() turns back into a check state.
  settings.setValue("fileAppend", int(fileAppend->checkState()));
  settings.setValue("autoStart", int(autoStart->checkState()));
  settings.setValue("ephHost", ephHost->text());
  settings.setValue("ephPort", ephPort->text());
  settings.setValue("ephEcho", ephEcho->text());
  settings.setValue("clkPort", clkPort->text());
  settings.setValue("inpEcho", inpEcho->text());
  for (int i = 0; i < kStreams; ++i) {
    const int n = i + 1;
    settings.setValue(streamKey("outHost%1", n), outHost[i]->text());
    settings.setValue(streamKey("outPort%1", n), outPort[i]->text());
    settings.setValue(streamKey("mountpoint_%1", n), mountpoint[i]->text());
    settings.setValue(streamKey("password%1", n), password[i]->text());
    // The text of the entry is stored, not its index, so entries can be reordered without changing
    // the meaning of a saved configuration.
    settings.setValue(streamKey("refSys_%1", n), refSys[i]->currentText());
    settings.setValue(streamKey("outFile_%1", n), outFile[i]->text());
    settings.setValue(streamKey("CoM_%1", n), int(CoM[i]->checkState()));
  }
  settings.setValue("outHostEph", outHostEph->text());
  settings.setValue("outPortEph", outPortEph->text());
  settings.setValue("mountpoint_Eph", mountpointEph->text());
  settings.setValue("passwordEph", passwordEph->text());
  settings.setValue("samplEph", samplEph->value());
  settings.setValue("rnxPath", rnxPath->text());
  settings.setValue("rnxIntr", rnxIntr->currentText());
  settings.setValue("rnxSampl", rnxSampl->value());
  settings.setValue("sp3Path", sp3Path->text());
  settings.setValue("sp3Intr", sp3Intr->currentText());
  settings.setValue("sp3Sampl", sp3Sampl->value());
  settings.setValue("startTab", tabs->currentIndex());
}

// Expects that no engine is attached. The action is disabled while one runs or winds down, and the
// constructor calls this before the user can.
void vykWindow::slotStart() {
  // Saved before the engine is created, because the ephemeris client, for one, takes its host,
  // port and copy file from the configuration and not from the widgets. Starting therefore also
  // keeps edits that were never saved by hand.
  slotSaveOptions();
  actStart->setEnabled(false);
  actStop->setEnabled(true);

  // Has no parent, so the window does not delete it as a child; deleteVyk() or the destructor
  // arranges that.
  engine = new t_vyk(nullptr);
  connect(engine, &t_vyk::newMessage, this, &vykWindow::slotMessage);
  connect(engine, &t_vyk::error, this, &vykWindow::slotError);
  connect(engine, &t_vyk::newEphBytes, this, &vykWindow::slotEphBytes);
  connect(engine, &t_vyk::newClkBytes, this, &vykWindow::slotClkBytes);
  connect(engine, &t_vyk::newOutBytes1, this, &vykWindow::slotOutBytes1);
  connect(engine, &t_vyk::newOutBytes2, this, &vykWindow::slotOutBytes2);
  connect(engine, &t_vyk::newOutBytes3, this, &vykWindow::slotOutBytes3);
  connect(engine, &t_vyk::newOutEphBytes, this, &vykWindow::slotOutEphBytes);
  // Started only after the connections are made, so that its first messages reach the log.
  engine->start(QThread::InheritPriority);
}

void vykWindow::slotStop() {
  const QMessageBox::StandardButton answer = QMessageBox::question(
      this, tr("Stop"), tr("Do you want to stop?"), QMessageBox::Yes | QMessageBox::No);
  if (answer == QMessageBox::Yes) deleteVyk();
}

// Asks the engine's threads to end and keeps painting and delivering the engine's last reports
// while they wind down (at most t_vyk::kStopWaitMs); input is held back and Start stays disabled
// until the engine is gone, so that no new Start overlaps the old engine.
void vykWindow::deleteVyk() {
  actStop->setEnabled(false);
  t_vyk* stopping = engine;
  // Detached before the nested event loop runs. An error delivered while the engine winds down
  // then finds no engine and cannot begin a second stop.
  engine = nullptr;
  if (!stopping) {
    // No engine is attached, so only the buttons are put back.
    actStart->setEnabled(true);
    return;
  }
  actStart->setEnabled(false);
  stopping->requestStop();
  // An engine that has already ended skips the nested loop.
  if (!stopping->hasStopped()) {
    QEventLoop loop;
    QTimer poll;
    // The local loop is the context of both timer connections, so neither can fire after it is
    // gone. Whichever comes first ends the wait: the engine reports its end, or the time limit
    // runs out.
    connect(&poll, &QTimer::timeout, &loop, [&] {
      if (stopping->hasStopped()) loop.quit();
    });
    QTimer::singleShot(t_vyk::kStopWaitMs, &loop, &QEventLoop::quit);
    poll.start(kStopPollMs);
    // Mouse and keyboard events are held back, while painting, timers and queued signals are still
    // handled.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
  // Connected before the deletion is asked for, so the signal is not missed if the engine goes at
  // once. If the time limit ran out, Start stays disabled until the engine is really destroyed.
  connect(stopping, &QObject::destroyed, this, [this] { actStart->setEnabled(true); });
  stopping->deleteWhenStopped();
}

// Logs the message like any other, then ends the engine. Stop is disabled at once, so the user
// cannot ask for a stop between the error and the deferred call.
void vykWindow::slotError(QByteArray msg) {
  slotMessage(msg);
  // The engine may emit this from inside one of its own slots: end it once control is back in
  // the event loop, not under its feet.
  if (engine) {
    actStop->setEnabled(false);
    QTimer::singleShot(0, this, [this, failed = engine] {
      // Several errors can each queue such a call. The first one detaches the engine, so the later
      // ones find another pointer and do nothing. The same holds if the engine was stopped in
      // another way in the meantime.
      if (engine == failed) deleteVyk();
    });
  }
}

// Adds a stamped line and rewrites the whole log. The text is held to the last kLogChars
// characters, so the oldest lines go first and the top line may start in the middle. Without the
// final step the view would not follow the newest line, because setting the text anew moves it
// back to the top.
void vykWindow::slotMessage(QByteArray msg) {
  QString text = logView->toPlainText() + "\n" + currentLogStamp() + QString::fromUtf8(msg);
  if (text.size() > kLogChars) text = text.right(kLogChars);
  logView->clear();
  logView->setPlainText(text);
  logView->verticalScrollBar()->setValue(logView->verticalScrollBar()->maximum());
}

// Uses decimal units with limits at 1000 and 1000000: 999 gives "999 byte(s)", 1500 gives 1.5 kb
// and 2500000 gives 2.5 Mb. The number is padded with blanks to five characters from kb on, so
// that the label changes its width less as the total grows.
QString vykWindow::counterText(double totalBytes) {
  if (totalBytes < 1000) return QString("%1 byte(s)").arg(int(totalBytes));
  if (totalBytes < 1000000) return QString("%1 kb").arg(totalBytes / 1000, 5, 'g', -1, ' ');
  return QString("%1 Mb").arg(totalBytes / 1000000, 5, 'g', -1, ' ');
}

// Adds to one counter and refreshes its label. The index is not checked; it has to be one of those
// set by the order of the captions. The mutex covers the sum and the label together, so the text
// shown belongs to the total just reached.
void vykWindow::updateStatus(int index, int nBytes) {
  QMutexLocker locker(&totalsMutex);
  byteTotals[index] += double(nBytes);
  statusCounts[index]->setText(counterText(byteTotals[index]));
}

// The engine has a separate signal for each stream, so each of these slots only supplies the index
// of its counter. Totals run on over a stop and a new start, as only the constructor sets them to
// zero.
void vykWindow::slotEphBytes(int nBytes) {
  updateStatus(0, nBytes);
}
void vykWindow::slotClkBytes(int nBytes) {
  updateStatus(1, nBytes);
}
void vykWindow::slotOutBytes1(int nBytes) {
  updateStatus(2, nBytes);
}
void vykWindow::slotOutBytes2(int nBytes) {
  updateStatus(3, nBytes);
}
void vykWindow::slotOutBytes3(int nBytes) {
  updateStatus(4, nBytes);
}
void vykWindow::slotOutEphBytes(int nBytes) {
  updateStatus(5, nBytes);
}

// Each row has a trigger field whose text decides whether its dependent widgets can be used. As
// the slot of a text change it updates only the row of the field that sent it; called without a
// sender it updates all rows. Typing a first letter into ephHost enables ephPort and ephEcho, and
// emptying the field greys them again.
void vykWindow::slotVykTextChanged() {
  const QPalette white(QColor(255, 255, 255, 255));
  const QPalette grey(QColor(230, 230, 230, 255));
  struct Row {
    QLineEdit* trigger;
    QList<QWidget*> dependents;
    // Kept apart from the dependents because a check box is coloured through its palette and not
    // by a style sheet; null when the row has none.
    QCheckBox* check;
  };
  QList<Row> rows = {
      {proxyHost, {proxyPort}, nullptr},
      {ephHost, {ephPort, ephEcho}, nullptr},
      {clkPort, {inpEcho}, nullptr},
  };
  for (int i = 0; i < kStreams; ++i) {
    rows.append(
        {outHost[i], {outPort[i], mountpoint[i], password[i], outFile[i], refSys[i]}, CoM[i]});
  }
  rows.append({outHostEph, {outPortEph, mountpointEph, passwordEph, samplEph}, nullptr});
  rows.append({rnxPath, {rnxIntr, rnxSampl}, nullptr});
  rows.append({sp3Path, {sp3Intr, sp3Sampl}, nullptr});

  const QObject* origin = sender();
  for (const Row& row : rows) {
    if (origin && origin != row.trigger) continue;
    // Only an empty text switches the row off; a blank counts as text.
    const bool on = !row.trigger->text().isEmpty();
    for (QWidget* w : row.dependents)
      w->setStyleSheet(on ? "background-color: white" : "background-color: lightGray");
    if (row.check) row.check->setPalette(on ? white : grey);
    // Disabled widgets keep their contents, so a row that is switched off is still saved and comes
    // back as it was.
    for (QWidget* w : row.dependents) w->setEnabled(on);
    if (row.check) row.check->setEnabled(on);
  }
}

// Opens the editor when a stream's system changes to "Custom". The signal reports changes only, so
// picking "Custom" again while it is selected does not reopen the dialog; another system has to be
// chosen in between. The call blocks until the dialog is closed, after which the dialog can be
// deleted. The three streams share this slot, and nothing tells the dialog which of them opened
// it.
void vykWindow::customTrafo(const QString& text) {
  if (text != kCustom) return;
  auto* dialog = new vykCustomTrafo(this);
  dialog->exec();
  delete dialog;
}

void vykWindow::slotFontSel() {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, font(), this);
  // Cancelling leaves both the stored font and the current one alone.
  if (!ok) return;
  vykSettings settings;
  // Stored at once, independent of Save Options, and read by the constructor at the next start.
  settings.setValue("font", chosen.toString());
  QApplication::setFont(chosen);
  // Measured from the chosen font itself, for the same reason as in the constructor. Only the
  // minimum size of the window is adapted here.
  const int W = widthW(chosen);
  setMinimumSize(kMinWidthW * W, kMinHeightW * W);
}

// The dialog shows itself from its constructor, so no call follows. Without a parent it is a
// separate top-level window, as are the two below.
void vykWindow::slotHelp() {
  new vykHlpDlg(nullptr, QUrl(vykHelpUrl));
}

void vykWindow::slotAbout() {
  new vykAboutDlg(nullptr);
}

void vykWindow::slotFlowchart() {
  new vykFlowchartDlg(nullptr);
}

// The next click on a widget shows the text that the constructor gave it with setWhatsThis().
void vykWindow::slotWhatsThis() {
  QWhatsThis::enterWhatsThisMode();
}
