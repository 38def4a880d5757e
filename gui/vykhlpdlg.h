// Help window: the manual in a browser with Backward, Forward and Close.
#ifndef VYK_GUI_VYKHLPDLG_H
#define VYK_GUI_VYKHLPDLG_H

#include <QDialog>
#include <QUrl>

class QPushButton;
class vykHtml;

class vykHlpDlg : public QDialog {
  Q_OBJECT

 public:
  // Builds and shows the window on the document url.
  vykHlpDlg(QWidget* parent, const QUrl& url);
  ~vykHlpDlg() override;

 public slots:
  void backwardAvailable(bool available);
  void forwardAvailable(bool available);

 private:
  vykHtml* browser;
  QPushButton* backwardButton;
  QPushButton* forwardButton;
  QPushButton* closeButton;
};

#endif  // VYK_GUI_VYKHLPDLG_H
