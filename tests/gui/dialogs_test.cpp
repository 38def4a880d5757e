// Help, about and flow-chart windows, the embedded documents and pictures, and the custom
// transformation dialog.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QGridLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResource>
#include <QSet>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QUrl>
#include <QVBoxLayout>

#include "app/vyksettings.h"
#include "gui/vykaboutdlg.h"
#include "gui/vykcustomtrafo.h"
#include "gui/vykflowchartdlg.h"
#include "gui/vykhlpdlg.h"
#include "gui/vykhtml.h"
#include "gui/vykresources.h"
#include "gui/vykwindow.h"
#include "guitest.h"

using guitest::readConf;
using guitest::resetConf;
using guitest::setKeys;

namespace {

// Opens the help, about, flow-chart and transformation windows, finds their widgets by object name
// and works them with clicks and typed text. It compares what they show, their layout and the
// configuration file with fixed expectations, and also reads the embedded page and pictures
// directly. SetUp() prepares the resources and the configuration before each test, so tests do not
// depend on their order. Windows created with new are not deleted in the tests but left to
// TearDown(). Several tests also save a screenshot.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vykInitResources();
    resetConf();
  }
  void TearDown() override { guitest::deleteTopLevels(); }
};

// Window sizes are checked in units of this width, measured in the widget's own font, so the
// expectations follow whatever font the test machine has.
int widthW(const QWidget& w) {
  return QFontMetrics(w.font()).horizontalAdvance("w");
}

QByteArray resource(const char* name) {
  QFile file(name);
  // An ASSERT cannot be used in a function that returns a value. A resource that does not open is
  // therefore reported here, and the caller goes on with an empty array.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
  return file.readAll();
}

TEST_F(DialogTest, HelpLinksAllResolveToAnchorsOfThePage) {
  QTextDocument doc;
  doc.setHtml(QString::fromUtf8(resource(":vykhelp.html")));
  QSet<QString> anchors;
  QStringList links;
  int headings = 0;
  int headingsWithAnchor = 0;
  // The document is walked block by block, and within a block by fragments of equal format,
  // because Qt keeps anchor names and link targets in the character format of the text.
  for (QTextBlock block = doc.begin(); block.isValid(); block = block.next()) {
    bool blockHasAnchor = false;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextCharFormat format = it.fragment().charFormat();
      for (const QString& name : format.anchorNames()) anchors.insert(name);
      if (!format.anchorNames().isEmpty()) blockHasAnchor = true;
      // A named anchor also counts as an anchor in Qt. Just those with a target are links.
      if (format.isAnchor() && !format.anchorHref().isEmpty()) links << format.anchorHref();
    }
    if (block.blockFormat().headingLevel() > 0) {
      ++headings;
      if (blockHasAnchor) ++headingsWithAnchor;
    }
  }
  // A link may span several fragments: count the links in the source.
  const QString html = QString::fromUtf8(resource(":vykhelp.html"));
  // The two counts together show that no link leaves the page: one counts links to an anchor, the
  // other links of any kind. Adding a link to the help page means changing both numbers.
  EXPECT_EQ(html.count("<a href=\"#"), 49);
  EXPECT_EQ(html.count("<a href="), 49) << "every link is internal";
  for (const QString& href : links) {
    ASSERT_TRUE(href.startsWith('#')) << href.toStdString();
    // The name is compared without its leading #, so "#options" needs an anchor called "options".
    EXPECT_TRUE(anchors.contains(href.mid(1))) << href.toStdString();
  }
  // The lower bound keeps the next check from passing on a page in which no headings were
  // recognised, where 0 would equal 0.
  EXPECT_GE(headings, 47);
  EXPECT_EQ(headingsWithAnchor, headings);
  EXPECT_TRUE(doc.toPlainText().startsWith("Varnhold (VYK) Version 1.1"));
}

TEST_F(DialogTest, HelpConfigurationExampleIsTheFileTheProgramWrites) {
  // Without the old file, what is read back below must come from writeDefaultsIfEmpty().
  QFile::remove(guitest::confFile());
  ASSERT_TRUE(vykSettings::writeDefaultsIfEmpty());
  QFile written(guitest::confFile());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString file = QString::fromUtf8(written.readAll());

  const QString html = QString::fromUtf8(resource(":vykhelp.html"));
  const qsizetype section = html.indexOf("<a name=\"config\">");
  ASSERT_GE(section, 0);
  // The search starts at the section's anchor, so an earlier preformatted block is not picked up
  // by mistake.
  const qsizetype open = html.indexOf("<pre>\n", section);
  const qsizetype close = html.indexOf("</pre>", open);
  ASSERT_TRUE(open > 0 && close > open);
  // The opening tag with its line feed is 6 characters long, hence the 6 added to the start and
  // taken off the length.
  const QString example = html.mid(open + 6, close - open - 6);
  // Blank space at either end is ignored. Otherwise the page source is compared as it stands, so a
  // new or changed default has to be entered in the help page as well.
  EXPECT_EQ(example.trimmed(), file.trimmed());
}

// The help document, the largest resource, is stored zlib-compressed and unpacks to the page.
TEST_F(DialogTest, HelpDocumentStoredZlibCompressed) {
  const QResource help(":vykhelp.html");
  ASSERT_TRUE(help.isValid());
  EXPECT_EQ(help.compressionAlgorithm(), QResource::ZlibCompression);
  // size() is the number of bytes stored, which for a compressed resource is the packed length.
  EXPECT_LT(help.size(), help.uncompressedSize());
  // QFile unpacks a compressed resource by itself, so both ways of reading must give the same
  // bytes.
  EXPECT_EQ(help.uncompressedData(), resource(":vykhelp.html"));
  EXPECT_TRUE(help.uncompressedData().contains("Varnhold (VYK) Version 1.1"));
}

TEST_F(DialogTest, EmbeddedPictures) {
  const struct {
    const char* name;
    int width;
    int height;
    bool interlaced;
  } pictures[] = {{":vykflowchart.png", 960, 720, false}, {":ntrip-logo.png", 64, 64, true}};
  for (const auto& p : pictures) {
    const QByteArray png = resource(p.name);
    // A PNG file begins with an 8-byte signature and the 25-byte IHDR chunk, so beyond 33 bytes
    // the indexes used below exist. The chunk type is at 12, and its data starts at 16 with 4
    // bytes each for width and height. That puts the bit depth at 24, the colour type at 25 and
    // the interlace method at 28.
    ASSERT_GT(png.size(), 33) << p.name;
    // IHDR: width, height, bit depth, colour type (3: palette), ..., interlace method.
    EXPECT_EQ(png.mid(12, 4), "IHDR");
    EXPECT_EQ(quint8(png[24]), 8) << p.name;
    EXPECT_EQ(quint8(png[25]), 3) << p.name;
    EXPECT_EQ(quint8(png[28]) == 1, p.interlaced) << p.name;
    const QImage image(p.name);
    EXPECT_EQ(image.size(), QSize(p.width, p.height)) << p.name;
    EXPECT_EQ(image.format(), QImage::Format_Indexed8) << p.name;
  }
  EXPECT_FALSE(resource(":vykabout.html").isEmpty());
}

TEST_F(DialogTest, HelpButtonsFollowTheHistory) {
  // The window is not shown by the test: visibility right after construction is part of what is
  // checked.
  auto* help = new vykHlpDlg(nullptr, QUrl(vykHelpUrl));
  auto* browser = help->findChild<QTextBrowser*>("browser");
  auto* backward = help->findChild<QPushButton*>("backwardButton");
  auto* forward = help->findChild<QPushButton*>("forwardButton");
  ASSERT_TRUE(browser && backward && forward);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->windowTitle(), "Help Contents");
  const int W = widthW(*help);
  EXPECT_EQ(help->size(), QSize(60 * W, 60 * W));
  EXPECT_TRUE(browser->toPlainText().startsWith("Varnhold (VYK) Version 1.1"));
  EXPECT_FALSE(backward->isEnabled());
  EXPECT_FALSE(forward->isEnabled());
  // The click further down needs a window that is on screen and laid out, or the link's position
  // would not be final.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(help));

  // Click the contents link to "4. Options".
  QTextCursor link = browser->document()->find("4. Options");
  // find() returns a null cursor when the text does not occur. It searches from the start of the
  // page, so it meets the contents list before the chapter itself.
  ASSERT_FALSE(link.isNull());
  ASSERT_TRUE(link.charFormat().isAnchor());
  // The cursor is moved two characters into the link, so the click lands on its text and not on
  // its edge.
  link.setPosition(link.selectionStart() + 2);
  const QPoint at = browser->cursorRect(link).center();
  // cursorRect() is given in the coordinates of the viewport, so the click has to go to the
  // viewport and not to the browser.
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QApplication::processEvents();
  EXPECT_EQ(browser->source().fragment(), "options");
  EXPECT_TRUE(backward->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  backward->click();
  QApplication::processEvents();
  // The page was first opened without a fragment, so going back must clear it. The forward button
  // now becomes usable and the backward button is disabled again.
  EXPECT_EQ(browser->source().fragment(), "");
  EXPECT_FALSE(backward->isEnabled());
  EXPECT_TRUE(forward->isEnabled());

  forward->click();
  QApplication::processEvents();
  EXPECT_EQ(browser->source().fragment(), "options");
  EXPECT_TRUE(backward->isEnabled());
  EXPECT_FALSE(forward->isEnabled());

  // A second help window has its own history.
  auto* second = new vykHlpDlg(nullptr, QUrl(vykHelpUrl));
  // The first window has moved through its history by now, so a history shared between windows
  // would enable this button.
  EXPECT_FALSE(second->findChild<QPushButton*>("backwardButton")->isEnabled());
  EXPECT_TRUE(backward->isEnabled());

  // Closing one help window must leave the other open.
  help->findChild<QPushButton*>("closeButton")->click();
  EXPECT_FALSE(help->isVisible());
  EXPECT_TRUE(second->isVisible());
  EXPECT_TRUE(second->grab().save(guitest::screenshotDir() + "/help.png"));
}

TEST_F(DialogTest, BrowserLeavesResourceLinksToItsOwnHandling) {
  vykHtml browser;
  browser.setSource(QUrl(vykHelpUrl));
  // A link into the resources is not shown a second time by the slot.
  browser.slotAnchorClicked(QUrl("qrc:/vykhelp.html#limits"));
  // For a link into the resources the slot must neither change the page nor add a history entry.
  // Otherwise one click would be recorded twice, and going back would seem to do nothing the first
  // time.
  EXPECT_EQ(browser.source(), QUrl(vykHelpUrl));
  EXPECT_FALSE(browser.isBackwardAvailable());
  // Any other link is shown in the same browser.
  browser.slotAnchorClicked(QUrl("#limits"));
  // "#limits" is a relative address and is resolved against the page being shown, so the same
  // document stays open at another place.
  EXPECT_EQ(browser.source().fragment(), "limits");
  EXPECT_TRUE(browser.isBackwardAvailable());
}

TEST_F(DialogTest, MenuOpensIndependentWindows) {
  vykWindow w;
  // The help action is triggered twice on purpose: it must open a second window, not bring the
  // first one to the front.
  for (const char* name : {"actHelp", "actHelp", "actAbout", "actFlowchart"})
    w.findChild<QAction*>(name)->trigger();
  int helps = 0, abouts = 0, charts = 0;
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The main window is never shown here, so it is skipped, as is any other hidden top-level
    // widget.
    if (!top->isVisible()) continue;
    // The comparison adds 1 for a match and 0 otherwise.
    helps += qobject_cast<vykHlpDlg*>(top) != nullptr;
    abouts += dynamic_cast<vykAboutDlg*>(top) != nullptr;
    charts += dynamic_cast<vykFlowchartDlg*>(top) != nullptr;
    // A window without a parent is not deleted or hidden together with the main window.
    EXPECT_EQ(top->parentWidget(), nullptr);
  }
  EXPECT_EQ(helps, 2);
  EXPECT_EQ(abouts, 1);
  EXPECT_EQ(charts, 1);
}

TEST_F(DialogTest, AboutAndFlowChart) {
  auto* about = new vykAboutDlg(nullptr);
  const int W = widthW(*about);
  EXPECT_EQ(about->size(), QSize(60 * W, 60 * W));
  EXPECT_TRUE(about->isVisible());
  // The geometry compared below is settled only after the window has been laid out and shown.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(about));
  auto* logo = about->findChild<QLabel*>("logo");
  auto* close = about->findChild<QPushButton*>("closeButton");
  auto* browser = about->findChild<QTextBrowser*>("browser");
  ASSERT_TRUE(logo && close && browser);
  EXPECT_EQ(logo->pixmap().size(), QSize(64, 64));
  // The logo belongs in the top left corner, within two letter widths of both edges. The close
  // button belongs in the right half, below the text.
  EXPECT_LT(logo->geometry().left(), W * 2);
  EXPECT_LT(logo->geometry().top(), W * 2);
  EXPECT_GT(close->geometry().left(), about->width() / 2);
  EXPECT_GT(close->geometry().top(), browser->geometry().bottom());
  EXPECT_LE(close->maximumWidth(), 10 * W);
  EXPECT_TRUE(browser->toPlainText().contains("NTRIP"));
  EXPECT_TRUE(about->grab().save(guitest::screenshotDir() + "/about.png"));

  auto* chart = new vykFlowchartDlg(nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(chart));
  EXPECT_EQ(chart->findChild<QLabel*>("chart")->pixmap().size(), QSize(960, 720));
  // The window must be at least as wide as the picture, or part of the chart would be cut off.
  EXPECT_GE(chart->width(), 960);
  EXPECT_TRUE(chart->grab().save(guitest::screenshotDir() + "/flowchart.png"));
  chart->findChild<QPushButton*>("closeButton")->click();
  EXPECT_FALSE(chart->isVisible());
}

// These names serve both as object names of the input fields and as keys in the configuration
// file.
const char* const kTrafoKeys[] = {"trafo_dx",  "trafo_dy",  "trafo_dz", "trafo_dxr", "trafo_dyr",
                                  "trafo_dzr", "trafo_ox",  "trafo_oy", "trafo_oz",  "trafo_oxr",
                                  "trafo_oyr", "trafo_ozr", "trafo_sc", "trafo_scr", "trafo_t0"};

TEST_F(DialogTest, CustomTrafoShowsTheStoredSet) {
  vykCustomTrafo dialog(nullptr);
  EXPECT_EQ(dialog.windowTitle(), "Custom Transformation Parameters");
  // The texts are compared as strings, so the digits must appear as stored: "0.40" keeps its
  // trailing zero and does not become "0.4".
  EXPECT_EQ(dialog.findChild<QLineEdit*>("trafo_dx")->text(), "0.0541");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("trafo_oy")->text(), "0.005390");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("trafo_sc")->text(), "0.40");
  EXPECT_EQ(dialog.findChild<QLineEdit*>("trafo_t0")->text(), "2000.0");
  const int W = widthW(dialog);
  for (const char* key : kTrafoKeys) {
    auto* field = dialog.findChild<QLineEdit*>(key);
    ASSERT_NE(field, nullptr) << key;
    EXPECT_EQ(field->maximumWidth(), 9 * W);
    EXPECT_TRUE(field->whatsThis().startsWith("<p>Set "));
  }
  // As the default button, OK is what the Return key presses.
  EXPECT_TRUE(dialog.findChild<QPushButton*>("okButton")->isDefault());
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_TRUE(dialog.grab().save(guitest::screenshotDir() + "/customtrafo.png"));
}

TEST_F(DialogTest, CustomTrafoLabelsCellsAndWhatsThis) {
  // The order of this table matters, because the position of a row in it gives the cell in the
  // grid that is checked below.
  const struct {
    const char* key;
    const char* label;
    const char* whatsThis;
  } params[] = {
      {"trafo_dx", "dX(t0) [m]", "<p>Set translation in X at epoch t0.</p>"},
      {"trafo_dy", "dY(t0) [m]", "<p>Set translation in Y at epoch t0.</p>"},
      {"trafo_dz", "dZ(t0) [m]", "<p>Set translation in Z at epoch t0.</p>"},
      {"trafo_dxr", "dXr [m/y]", "<p>Set translation rate in X.</p>"},
      {"trafo_dyr", "dYr [m/y]", "<p>Set translation rate in Y.</p>"},
      {"trafo_dzr", "dZr [m/y]", "<p>Set translation rate in Z.</p>"},
      {"trafo_ox", "   oX(t0) [as]", "<p>Set rotation in X at epoch t0.</p>"},
      {"trafo_oy", "   oY(t0) [as]", "<p>Set rotation in Y at epoch t0.</p>"},
      {"trafo_oz", "   oZ(t0) [as]", "<p>Set rotation in Z at epoch t0.</p>"},
      {"trafo_oxr", "oXr [as/y]", "<p>Set rotation rate in X.</p>"},
      {"trafo_oyr", "oYr [as/y]", "<p>Set rotation rate in Y.</p>"},
      {"trafo_ozr", "oZr [as/y]", "<p>Set rotation rate in Z.</p>"},
      {"trafo_sc", "S(t0) [10^-9]", "<p>Set scale at epoch t0.</p>"},
      {"trafo_scr", "Sr [10^-9/y]", "<p>Set scale rate.</p>"},
      {"trafo_t0", "t0 [y]", "<p>Set reference epoch e.g. 2000.0</p>"},
  };
  vykCustomTrafo dialog(nullptr);
  EXPECT_EQ(dialog.minimumSize(), QSize(400, 150));
  auto* grid = dialog.findChild<QGridLayout*>();
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 15; ++i) {
    // Three parameters share a row, and each takes two columns, label and field. For example
    // trafo_oy has i = 7: row 7 / 3 = 2, label in column 2 * 1 = 2 and field in column 3.
    const int row = i / 3;
    const int column = 2 * (i % 3);
    QLayoutItem* labelItem = grid->itemAtPosition(row, column);
    QLayoutItem* fieldItem = grid->itemAtPosition(row, column + 1);
    ASSERT_TRUE(labelItem && fieldItem) << params[i].key;
    auto* label = qobject_cast<QLabel*>(labelItem->widget());
    ASSERT_NE(label, nullptr) << params[i].key;
    EXPECT_EQ(label->text(), params[i].label);
    // The alignment checked is that of the cell in the grid, not that of the text inside the
    // label.
    EXPECT_EQ(labelItem->alignment(), Qt::AlignRight) << params[i].key;
    EXPECT_EQ(fieldItem->widget()->objectName(), params[i].key);
    EXPECT_EQ(fieldItem->widget()->whatsThis(), params[i].whatsThis) << params[i].key;
  }
  const char* const notes[] = {
      "Specify up to 14 Helmert Transformation Parameters for transformation from IGS05",
      "into target reference system."};
  // Fifteen parameters fill rows 0 to 4, so the notes follow in rows 5 and 6.
  for (int k = 0; k < 2; ++k) {
    QLayoutItem* item = grid->itemAtPosition(5 + k, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(qobject_cast<QLabel*>(item->widget())->text(), notes[k]);
    EXPECT_EQ(item->alignment(), Qt::AlignCenter);
    const int index = grid->indexOf(item->widget());
    int r, c, rs, cs;
    grid->getItemPosition(index, &r, &c, &rs, &cs);
    // A note starts in column 0 and spans one row and six columns, the full width of three pairs
    // of label and field.
    EXPECT_EQ(QList<int>({r, c, rs, cs}), QList<int>({5 + k, 0, 1, 6}));
  }
  // 15 labels, 15 fields and 2 notes make 32, so nothing else may be in the grid.
  EXPECT_EQ(grid->count(), 32);

  // Help, a stretch, Cancel and OK in one row below the grid.
  auto* outer = qobject_cast<QVBoxLayout*>(dialog.layout());
  ASSERT_NE(outer, nullptr);
  ASSERT_EQ(outer->count(), 2);
  EXPECT_EQ(outer->itemAt(0)->layout(), grid);
  QLayout* buttons = outer->itemAt(1)->layout();
  ASSERT_NE(buttons, nullptr);
  ASSERT_EQ(buttons->count(), 4);
  EXPECT_EQ(qobject_cast<QPushButton*>(buttons->itemAt(0)->widget())->text(), "Help=Shift+F1");
  // An item that holds no widget but a spacer is the stretch that pushes Cancel and OK to the
  // right.
  EXPECT_NE(buttons->itemAt(1)->spacerItem(), nullptr);
  EXPECT_EQ(qobject_cast<QPushButton*>(buttons->itemAt(2)->widget())->text(), "Cancel");
  EXPECT_EQ(qobject_cast<QPushButton*>(buttons->itemAt(3)->widget())->text(), "OK");
  // The button's text names Shift+F1, but the button itself must not claim a shortcut.
  EXPECT_TRUE(dialog.findChild<QPushButton*>("helpButton")->shortcut().isEmpty());
}

TEST_F(DialogTest, CustomTrafoStoresAllOrNothing) {
  struct Case {
    const char* what;
    // Maps a field's name to the text typed into it. Fields not listed keep the value loaded from
    // the configuration.
    QMap<QString, QString> edits;
    const char* button;
    bool warning;
    bool stored;
  };
  const Case cases[] = {
      {"complete set", {{"trafo_dx", "1.5"}, {"trafo_t0", "2005.0"}}, "okButton", false, true},
      {"exponent kept as typed", {{"trafo_sc", "1.5e-3"}}, "okButton", false, true},
      {"blank counts as filled", {{"trafo_oz", " "}}, "okButton", false, true},
      {"text counts as filled", {{"trafo_dy", "abc"}}, "okButton", false, true},
      {"one empty field", {{"trafo_dx", "9.9"}, {"trafo_t0", ""}}, "okButton", true, false},
      {"cancel", {{"trafo_dx", "7.7"}}, "cancelButton", false, false},
  };
  for (const Case& c : cases) {
    // A case that stores its values changes the configuration file, so every case starts from a
    // reset one.
    resetConf();
    setKeys({});
    const QMap<QString, QString> before = readConf();
    // click() does not return while a modal warning is open, so the object that answers it has to
    // exist before the button is pressed.
    guitest::MessageBoxAnswer answer(QMessageBox::Ok);
    vykCustomTrafo dialog(nullptr);
    dialog.show();
    for (auto it = c.edits.begin(); it != c.edits.end(); ++it)
      dialog.findChild<QLineEdit*>(it.key())->setText(it.value());
    dialog.findChild<QPushButton*>(c.button)->click();
    EXPECT_FALSE(dialog.isVisible()) << c.what;
    // The result depends only on the button: OK with an empty field warns and stores nothing, yet
    // still closes the dialog as accepted.
    EXPECT_EQ(dialog.result(),
              c.button == QString("okButton") ? QDialog::Accepted : QDialog::Rejected)
        << c.what;
    EXPECT_EQ(answer.count, c.warning ? 1 : 0) << c.what;
    if (c.warning) {
      EXPECT_EQ(answer.title, "Warning");
      EXPECT_EQ(answer.text, "Incomplete settings");
    }
    // The whole configuration is compared, so a change to any other key would show as well. In the
    // case with an empty trafo_t0 the valid 9.9 for trafo_dx must not be stored either.
    QMap<QString, QString> expected = before;
    if (c.stored) {
      // The text is expected exactly as typed, so "1.5e-3", a single blank and "abc" reach the
      // file without being turned into numbers.
      for (auto it = c.edits.begin(); it != c.edits.end(); ++it) expected[it.key()] = it.value();
    }
    EXPECT_EQ(readConf(), expected) << c.what;
  }
}

}  // namespace
