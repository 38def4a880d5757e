/*
 * Shows an HTML document in a vykHtml browser above Backward, Forward and Close buttons. The
 * buttons drive the browser, and the browser's availability signals come back through two slots
 * that enable or disable the history buttons. The window shows itself at the end of its
 * constructor.
 */
#include "gui/vykhlpdlg.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/vykhtml.h"
#include "gui/vykresources.h"

namespace {
const int kButtonW = 10;
// Used for both sides: with a "w" 10 pixels wide the window opens at 600 by 600.
const int kSizeW = 60;
}  // namespace

vykHlpDlg::vykHlpDlg(QWidget* parent, const QUrl& url) : QDialog(parent) {
  vykInitResources();
  const int W = QFontMetrics(font()).horizontalAdvance("w");

  browser = new vykHtml();
  browser->setObjectName("browser");
  setWindowTitle("Help Contents");
  browser->setSource(url);
  browser->setReadOnly(true);
  // setSource can emit these signals at once, and the slots use buttons that do not exist yet, so
  // the connections come after it.
  connect(browser, &QTextBrowser::backwardAvailable, this, &vykHlpDlg::backwardAvailable);
  connect(browser, &QTextBrowser::forwardAvailable, this, &vykHlpDlg::forwardAvailable);

  auto* buttons = new QHBoxLayout();
  backwardButton = new QPushButton("Backward");
  backwardButton->setObjectName("backwardButton");
  backwardButton->setMaximumWidth(kButtonW * W);
  backwardButton->setEnabled(false);
  connect(backwardButton, &QPushButton::clicked, browser, &QTextBrowser::backward);
  buttons->addWidget(backwardButton);

  forwardButton = new QPushButton("Forward");
  forwardButton->setObjectName("forwardButton");
  forwardButton->setMaximumWidth(kButtonW * W);
  forwardButton->setEnabled(false);
  connect(forwardButton, &QPushButton::clicked, browser, &QTextBrowser::forward);
  buttons->addWidget(forwardButton);

  closeButton = new QPushButton("Close");
  closeButton->setObjectName("closeButton");
  closeButton->setMaximumWidth(kButtonW * W);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
  buttons->addWidget(closeButton);

  auto* layout = new QVBoxLayout();
  layout->addWidget(browser);
  layout->addLayout(buttons);
  setLayout(layout);
  resize(kSizeW * W, kSizeW * W);
  show();
}

// Deleting a child widget takes it off its parent's list, so the base class does not delete these
// four again.
vykHlpDlg::~vykHlpDlg() {
  delete browser;
  delete backwardButton;
  delete forwardButton;
  delete closeButton;
}

void vykHlpDlg::backwardAvailable(bool available) {
  backwardButton->setEnabled(available);
}

void vykHlpDlg::forwardAvailable(bool available) {
  forwardButton->setEnabled(available);
}
