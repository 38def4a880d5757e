// Flow-chart window: the picture of how the server fits into a real-time service.
#ifndef VYK_GUI_VYKFLOWCHARTDLG_H
#define VYK_GUI_VYKFLOWCHARTDLG_H

#include <QDialog>

class vykFlowchartDlg : public QDialog {
 public:
  // Builds and shows the dialog at the size of the picture.
  explicit vykFlowchartDlg(QWidget* parent);
};

#endif  // VYK_GUI_VYKFLOWCHARTDLG_H
