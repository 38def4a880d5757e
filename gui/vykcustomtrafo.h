// Editor of the custom 14-parameter Helmert transformation and its reference epoch.
#ifndef VYK_GUI_VYKCUSTOMTRAFO_H
#define VYK_GUI_VYKCUSTOMTRAFO_H

#include <QDialog>

class QLineEdit;
class QPushButton;

class vykCustomTrafo : public QDialog {
  Q_OBJECT

 public:
  // Number of stored values: 14 Helmert parameters and the reference epoch.
  static constexpr int kFields = 15;

  explicit vykCustomTrafo(QWidget* parent);
  ~vykCustomTrafo() override;

 private slots:
  // Stores the 15 values only when none is empty, then closes.
  void accept() override;
  void slotWhatsThis();

 private:
  QLineEdit* fields[kFields];
  QPushButton* cancelButton;
  QPushButton* okButton;
  QPushButton* helpButton;
};

#endif  // VYK_GUI_VYKCUSTOMTRAFO_H
