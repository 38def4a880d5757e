/*
 * Shows a picture from the program's resources above a Close button, in a window that displays
 * itself from its own constructor.
 */
#include "gui/vykflowchartdlg.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "gui/vykresources.h"

namespace {
const int kButtonW = 10;
}  // namespace

vykFlowchartDlg::vykFlowchartDlg(QWidget* parent) : QDialog(parent) {
  // The picture name used below refers to a compiled-in resource, so registration has to come
  // first.
  vykInitResources();
  const int W = QFontMetrics(font()).horizontalAdvance("w");
  auto* closeButton = new QPushButton("Close");
  closeButton->setObjectName("closeButton");
  closeButton->setMaximumWidth(kButtonW * W);
  connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

  auto* grid = new QGridLayout();
  auto* chart = new QLabel();
  chart->setObjectName("chart");
  chart->setPixmap(QPixmap(vykFlowchartPicture));
  grid->addWidget(chart, 0, 0);
  grid->addWidget(closeButton, 1, 0, Qt::AlignLeft);
  setLayout(grid);
  show();
}
