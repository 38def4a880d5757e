#ifndef VYK_APP_VYKAPP_H
#define VYK_APP_VYKAPP_H

#include <QApplication>
#include <QString>

// The application object; knows the configuration file name.
// With the window flag off it runs without any display: unless the user chose a platform
// (QT_QPA_PLATFORM or -platform), the "offscreen" platform is selected before Qt starts.
class vykApp : public QApplication {
  Q_OBJECT
 public:
  vykApp(int& argc, char** argv, bool GUIenabled);
  ~vykApp() override;

  // A non-empty name is kept unchanged (relative to the working directory); an empty name
  // becomes <home>/.config/<organization name>/<application name>.ini. The settings store is
  // handed the name too (vykSettings::setConfFileName).
  void setConfFileName(const QString& confFileName);
  QString confFileName() const { return _confFileName; }

 private:
  QString _confFileName;
};

#endif
