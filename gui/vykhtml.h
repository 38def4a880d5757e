// Text browser of the help window.
#ifndef VYK_GUI_VYKHTML_H
#define VYK_GUI_VYKHTML_H

#include <QTextBrowser>
#include <QUrl>

class vykHtml : public QTextBrowser {
  Q_OBJECT

 public:
  vykHtml();

 public slots:
  // Links into the program's own resources are left to the browser's own handling; any other
  // link is shown in this browser.
  void slotAnchorClicked(const QUrl& url);
};

#endif  // VYK_GUI_VYKHTML_H
