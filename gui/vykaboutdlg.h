// About window: logo, title line and the about document.
#ifndef VYK_GUI_VYKABOUTDLG_H
#define VYK_GUI_VYKABOUTDLG_H

#include <QDialog>

class vykAboutDlg : public QDialog {
 public:
  // Builds and shows the dialog.
  explicit vykAboutDlg(QWidget* parent);
};

#endif  // VYK_GUI_VYKABOUTDLG_H
