/*
 * Builds a dialog of labelled text fields for the parameters of a Helmert transformation, driven
 * by a single table. The constructor fills the fields from the settings, and accept() writes them
 * back under the same keys. Table rows and fields are matched by index alone, so their order and
 * number have to agree. The values stay text all the way from the settings to the fields and back.
 */
#include "gui/vykcustomtrafo.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/vyksettings.h"

namespace {

// One table row: the settings key, which also names the field object, then the label and the help
// text. QT_TRANSLATE_NOOP only marks the texts for translation and leaves them unchanged; tr()
// looks them up in the constructor, which is why the context given in the table has to be the
// class name.
struct Parameter {
  const char* key;
  const char* label;
  const char* whatsThis;
};

// Translations in m, rates in m/y, rotations in arc seconds, rates in arc seconds per year,
// scale in parts per 10^9 (per year for the rate), reference epoch in years.
const Parameter kParameters[vykCustomTrafo::kFields] = {
    {"trafo_dx", QT_TRANSLATE_NOOP("vykCustomTrafo", "dX(t0) [m]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation in X at epoch t0.</p>")},
    {"trafo_dy", QT_TRANSLATE_NOOP("vykCustomTrafo", "dY(t0) [m]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation in Y at epoch t0.</p>")},
    {"trafo_dz", QT_TRANSLATE_NOOP("vykCustomTrafo", "dZ(t0) [m]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation in Z at epoch t0.</p>")},
    {"trafo_dxr", QT_TRANSLATE_NOOP("vykCustomTrafo", "dXr [m/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation rate in X.</p>")},
    {"trafo_dyr", QT_TRANSLATE_NOOP("vykCustomTrafo", "dYr [m/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation rate in Y.</p>")},
    {"trafo_dzr", QT_TRANSLATE_NOOP("vykCustomTrafo", "dZr [m/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set translation rate in Z.</p>")},
    {"trafo_ox", QT_TRANSLATE_NOOP("vykCustomTrafo", "   oX(t0) [as]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation in X at epoch t0.</p>")},
    {"trafo_oy", QT_TRANSLATE_NOOP("vykCustomTrafo", "   oY(t0) [as]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation in Y at epoch t0.</p>")},
    {"trafo_oz", QT_TRANSLATE_NOOP("vykCustomTrafo", "   oZ(t0) [as]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation in Z at epoch t0.</p>")},
    {"trafo_oxr", QT_TRANSLATE_NOOP("vykCustomTrafo", "oXr [as/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation rate in X.</p>")},
    {"trafo_oyr", QT_TRANSLATE_NOOP("vykCustomTrafo", "oYr [as/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation rate in Y.</p>")},
    {"trafo_ozr", QT_TRANSLATE_NOOP("vykCustomTrafo", "oZr [as/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set rotation rate in Z.</p>")},
    {"trafo_sc", QT_TRANSLATE_NOOP("vykCustomTrafo", "S(t0) [10^-9]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set scale at epoch t0.</p>")},
    {"trafo_scr", QT_TRANSLATE_NOOP("vykCustomTrafo", "Sr [10^-9/y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set scale rate.</p>")},
    {"trafo_t0", QT_TRANSLATE_NOOP("vykCustomTrafo", "t0 [y]"),
     QT_TRANSLATE_NOOP("vykCustomTrafo", "<p>Set reference epoch e.g. 2000.0</p>")},
};

const int kMinWidthPx = 400;
const int kMinHeightPx = 150;
// Counted in widths of the letter w, unlike the pixel sizes above.
const int kFieldW = 9;
// Parameters per row; each one takes two grid columns, one for the label and one for the field.
const int kColumnsPerRow = 3;

}  // namespace

vykCustomTrafo::vykCustomTrafo(QWidget* parent) : QDialog(parent) {
  setMinimumSize(kMinWidthPx, kMinHeightPx);
  // Given the dialog as parent, this becomes its layout, and the widgets placed in the nested
  // layouts become children of the dialog.
  auto* mainLayout = new QVBoxLayout(this);
  auto* grid = new QGridLayout();
  setWindowTitle(tr("Custom Transformation Parameters"));

  {
    vykSettings settings;
    for (int i = 0; i < kFields; ++i) {
      fields[i] = new QLineEdit(settings.value(kParameters[i].key).toString());
      fields[i]->setObjectName(kParameters[i].key);
    }
  }
  for (int i = 0; i < kFields; ++i) fields[i]->setWhatsThis(tr(kParameters[i].whatsThis));

  const int W = QFontMetrics(font()).horizontalAdvance("w");
  for (int i = 0; i < kFields; ++i) fields[i]->setMaximumWidth(kFieldW * W);

  for (int i = 0; i < kFields; ++i) {
    const int row = i / kColumnsPerRow;
    // Index 7 (trafo_oy), for example, goes to row 2, with its label in column 2 and its field in
    // column 3.
    const int column = 2 * (i % kColumnsPerRow);
    grid->addWidget(new QLabel(tr(kParameters[i].label)), row, column, Qt::AlignRight);
    grid->addWidget(fields[i], row, column + 1);
  }
  // First row below the fields, provided kFields is a multiple of kColumnsPerRow: 15 parameters
  // fill rows 0 to 4 and the text starts in row 5. A sixteenth would land in row 5 too. The text
  // spans 6 columns, the width of three label and field pairs, and has to change with
  // kColumnsPerRow.
  const int textRow = kFields / kColumnsPerRow;
  grid->addWidget(
      new QLabel("Specify up to 14 Helmert Transformation Parameters for transformation from "
                 "IGS05"),
      textRow, 0, 1, 6, Qt::AlignCenter);
  grid->addWidget(new QLabel("into target reference system."), textRow + 1, 0, 1, 6,
                  Qt::AlignCenter);
  mainLayout->addLayout(grid);

  helpButton = new QPushButton(tr("Help=Shift+F1"), this);
  helpButton->setObjectName("helpButton");
  connect(helpButton, &QPushButton::clicked, this, &vykCustomTrafo::slotWhatsThis);
  cancelButton = new QPushButton(tr("Cancel"), this);
  cancelButton->setObjectName("cancelButton");
  // Cancelling leaves the stored parameters as they were, since only accept() writes them.
  connect(cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  okButton = new QPushButton(tr("OK"), this);
  okButton->setObjectName("okButton");
  connect(okButton, &QPushButton::clicked, this, &vykCustomTrafo::accept);
  // Pressing Enter in a field then triggers this button.
  okButton->setDefault(true);

  auto* buttons = new QHBoxLayout();
  buttons->addWidget(helpButton);
  buttons->addStretch(1);
  buttons->addWidget(cancelButton);
  buttons->addWidget(okButton);
  mainLayout->addLayout(buttons);
}

vykCustomTrafo::~vykCustomTrafo() {
  // A deleted child removes itself from its parent, so the dialog does not delete the buttons a
  // second time. The fields and labels are left to the parent.
  delete cancelButton;
  delete okButton;
  delete helpButton;
}

void vykCustomTrafo::accept() {
  // A single empty field keeps the whole set from being written, so new values are never mixed
  // with older ones.
  bool complete = true;
  for (const QLineEdit* field : fields) {
    if (field->text().isEmpty()) complete = false;
  }
  if (complete) {
    vykSettings settings;
    for (int i = 0; i < kFields; ++i) settings.setValue(kParameters[i].key, fields[i]->text());
  } else {
    QMessageBox::warning(this, tr("Warning"), tr("Incomplete settings"), QMessageBox::Ok,
                         QMessageBox::NoButton);
  }
  QDialog::accept();
}

void vykCustomTrafo::slotWhatsThis() {
  // The next click on a field then shows the help text set in the constructor instead of acting on
  // the field.
  QWhatsThis::enterWhatsThisMode();
}
