#include "gui/vykhtml.h"

vykHtml::vykHtml() : QTextBrowser(nullptr) {
  connect(this, &QTextBrowser::anchorClicked, this, &vykHtml::slotAnchorClicked);
}

void vykHtml::slotAnchorClicked(const QUrl& url) {
  // Internal links of the help document resolve against its resource address.
  const bool resource = url.scheme() == "qrc" || url.toString().startsWith(':');
  if (!resource) setSource(url);
}
