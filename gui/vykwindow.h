// The main window: every option in ten tabs, Start and Stop, the log view and the byte counters.
#ifndef VYK_GUI_VYKWINDOW_H
#define VYK_GUI_VYKWINDOW_H

#include <QByteArray>
#include <QMainWindow>
#include <QMutex>
#include <QString>

class QAction;
class QCheckBox;
class QCloseEvent;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QSpinBox;
class QTabWidget;
class QTextBrowser;
class QWidget;
class t_vyk;

class vykWindow : public QMainWindow {
  Q_OBJECT

 public:
  // Number of correction streams and of byte counters.
  static constexpr int kStreams = 3;
  static constexpr int kCounters = 6;
  // Characters kept in the log view.
  static constexpr int kLogChars = 10000;

  vykWindow();
  ~vykWindow() override;

  // Text of a byte counter for a running total of bytes.
  static QString counterText(double totalBytes);

 public slots:
  void slotMessage(QByteArray msg);
  void slotError(QByteArray msg);
  void slotVykTextChanged();
  void customTrafo(const QString& text);

 private slots:
  void slotHelp();
  void slotAbout();
  void slotFlowchart();
  void slotFontSel();
  void slotSaveOptions();
  void slotWhatsThis();
  void slotStart();
  void slotStop();
  void slotEphBytes(int nBytes);
  void slotClkBytes(int nBytes);
  void slotOutBytes1(int nBytes);
  void slotOutBytes2(int nBytes);
  void slotOutBytes3(int nBytes);
  void slotOutEphBytes(int nBytes);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void CreateMenu();
  void AddToolbar();
  void deleteVyk();
  void updateStatus(int index, int nBytes);

  QMenu* helpMenu;
  QMenu* fileMenu;
  QAction* actHelp;
  QAction* actAbout;
  QAction* actFlowchart;
  QAction* actFontSel;
  QAction* actSaveOptions;
  QAction* actQuit;
  QAction* actWhatsThis;
  QAction* actStart;
  QAction* actStop;
  QWidget* canvas;

  // Option widgets, one per configuration key; stream n (1 to 3) at index n - 1.
  QLineEdit* proxyHost;
  QLineEdit* proxyPort;
  QLineEdit* logFile;
  QCheckBox* fileAppend;
  QCheckBox* autoStart;
  QLineEdit* ephHost;
  QLineEdit* ephPort;
  QLineEdit* ephEcho;
  QLineEdit* clkPort;
  QLineEdit* inpEcho;
  QLineEdit* outHost[kStreams];
  QLineEdit* outPort[kStreams];
  QLineEdit* mountpoint[kStreams];
  QLineEdit* password[kStreams];
  QComboBox* refSys[kStreams];
  QLineEdit* outFile[kStreams];
  QCheckBox* CoM[kStreams];
  QLineEdit* outHostEph;
  QLineEdit* outPortEph;
  QLineEdit* mountpointEph;
  QLineEdit* passwordEph;
  QSpinBox* samplEph;
  QLineEdit* rnxPath;
  QComboBox* rnxIntr;
  QSpinBox* rnxSampl;
  QLineEdit* sp3Path;
  QComboBox* sp3Intr;
  QSpinBox* sp3Sampl;

  QTextBrowser* logView;
  QTabWidget* tabs;
  QGroupBox* statusGroup;
  // Counter index: 0 incoming ephemeris, 1 incoming clocks and orbits, 2 to 4 correction
  // streams I to III, 5 outgoing ephemeris.
  QLabel* statusCounts[kCounters];
  QLabel* statusCaptions[kCounters];
  double byteTotals[kCounters];
  QMutex totalsMutex;
  t_vyk* engine;
};

#endif  // VYK_GUI_VYKWINDOW_H
