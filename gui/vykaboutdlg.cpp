/*
 * Builds and shows the about window entirely in its constructor, with the logo and title above a
 * text browser and the close button below.
 */
#include "gui/vykaboutdlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include "gui/vykresources.h"

namespace {
// Both sizes count widths of the letter w, so they follow the font: at 8 px the button is at most
// 80 px wide and the window 480 by 480.
const int kButtonW = 10;
const int kSizeW = 60;
}  // namespace

vykAboutDlg::vykAboutDlg(QWidget* parent) : QDialog(parent) {
  vykInitResources();
  auto* browser = new QTextBrowser();
  browser->setObjectName("browser");
  browser->setSource(QUrl(vykAboutUrl));
  browser->setReadOnly(true);

  const int W = QFontMetrics(font()).horizontalAdvance("w");
  auto* closeButton = new QPushButton("Close");
  closeButton->setObjectName("closeButton");
  closeButton->setMaximumWidth(kButtonW * W);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

  auto* grid = new QGridLayout();
  auto* logo = new QLabel();
  logo->setObjectName("logo");
  logo->setPixmap(QPixmap(vykLogoPicture));
  grid->addWidget(logo, 0, 0);
  grid->addWidget(new QLabel("Varnhold (VYK) Version 1.1"), 0, 1);
  grid->addWidget(browser, 1, 0, 1, 2);
  grid->addWidget(closeButton, 2, 1, Qt::AlignRight);
  // Makes the dialog the parent of the widgets created without one, so they are deleted with it.
  setLayout(grid);
  resize(kSizeW * W, kSizeW * W);
  show();
}
