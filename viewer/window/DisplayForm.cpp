/*
 * Builds the display settings dialog at fixed pixel positions: the grid spin boxes, two radio
 * groups, the image order list, three check boxes, the pixel budget spin box and OK/Cancel. The
 * owner reads and fills the controls through the accessors, while OK and Cancel only accept or
 * reject. Captions in the interface language are set by ApplyLanguage, which runs once at
 * construction and again on every show, so a language chosen while the dialog exists reaches it
 * the next time it opens.
 */
#include "viewer/window/DisplayForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include "viewer/settings/Texts.h"
#include "viewer/settings/ViewerSettings.h"

namespace lumora {

namespace {
// Turns LocalText's std::string for caption `number` into a QString; the second argument is passed
// along unchanged.
QString Text(int number, const char* hungarian) {
  return QString::fromStdString(LocalText(number, hungarian));
}
}  // namespace

TDisplayForm::TDisplayForm(QWidget* parent) : QDialog(parent) {
  setObjectName("DisplayForm");
  // Only a close button. With setFixedSize the dialog cannot be resized, so the absolute
  // geometries below stay valid.
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  setFixedSize(300, 249);

  layoutGroup_ = new QGroupBox(this);
  layoutGroup_->setGeometry(8, 4, 109, 65);
  rowsLabel_ = new QLabel(layoutGroup_);
  rowsLabel_->move(8, 16);
  rows_ = new QSpinBox(layoutGroup_);
  rows_->setObjectName("SorEdit");
  rows_->setGeometry(8, 32, 44, 21);
  // 1 to 4 rows and 1 to 8 columns; the 2 by 4 defaults hold only until the owner fills the
  // dialog.
  rows_->setRange(1, 4);
  rows_->setValue(2);
  columnsLabel_ = new QLabel(layoutGroup_);
  columnsLabel_->move(58, 16);
  columns_ = new QSpinBox(layoutGroup_);
  columns_->setObjectName("OszlopEdit");
  columns_->setGeometry(58, 32, 44, 21);
  columns_->setRange(1, 8);
  columns_->setValue(4);

  // Makes a titled box of radio buttons stacked 16 px apart from y = 16, with ids 0, 1, 2… in list
  // order. For VRT the three buttons sit at y 16, 32 and 48 with ids 0 to 2, which is the mapping
  // the header gives for Vrt().
  const auto radios = [this](const char* title, QRect at,
                             std::initializer_list<const char*> items) {
    auto* box = new QGroupBox(title, this);
    box->setGeometry(at);
    auto* group = new QButtonGroup(this);
    int id = 0, y = 16;
    for (const char* item : items) {
      auto* r = new QRadioButton(item, box);
      r->move(8, y);
      y += 16;
      group->addButton(r, id++);
    }
    // The first button starts checked, so the group never reports no choice; both calls pass at
    // least two items, so button 0 exists.
    group->button(0)->setChecked(true);
    return group;
  };
  monitor_ = radios(" Monitor: ", {128, 4, 101, 65}, {"Color", "Monochome"});
  vrt_ = radios(" VRT: ", {240, 4, 53, 65}, {"1:1", "1:2", "1:4"});

  orderGroup_ = new QGroupBox(this);
  orderGroup_->setGeometry(8, 75, 285, 54);
  order_ = new QComboBox(orderGroup_);
  order_->setObjectName("SorrendLista");
  order_->setGeometry(8, 20, 269, 24);
  // The index is what the owner reads. ApplyLanguage re-captions only items 1, 3 and 4, so items 0
  // and 2 keep these texts.
  order_->addItems({"UID", "Szelet pozíció", "NR", "Testrész", "Anatómiai régió"});
  order_->setCurrentIndex(2);

  lineEnds_ = new QCheckBox(this);
  lineEnds_->move(8, 135);
  jpeg_ = new QCheckBox("Jpeg Transfer syntax", this);
  jpeg_->move(8, 152);
  smoothZoom_ = new QCheckBox(this);
  smoothZoom_->setObjectName("SmoothZoom");
  smoothZoom_->move(8, 169);
  // Memory for decoded pixels; images past it are decoded again when shown.
  pixelBudgetLabel_ = new QLabel(this);
  pixelBudgetLabel_->move(8, 192);
  pixelBudget_ = new QSpinBox(this);
  pixelBudget_->setObjectName("PixelBudgetEdit");
  pixelBudget_->setGeometry(200, 188, 92, 21);
  pixelBudget_->setRange(kMinPixelBudgetMB, kMaxPixelBudgetMB);
  // The range comes from the shared budget limits, and each arrow click moves 256 MB.
  pixelBudget_->setSingleStep(256);
  pixelBudget_->setSuffix(" MB");
  ok_ = new QPushButton("OK", this);
  // Below both check boxes, whose texts run wider than the room beside the buttons.
  ok_->setGeometry(217, 217, 75, 25);
  // Enter in any field accepts the dialog.
  ok_->setDefault(true);
  cancel_ = new QPushButton("Cancel", this);
  cancel_->setGeometry(136, 217, 75, 25);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  // Captions are set before the first show as well.
  ApplyLanguage();
}

void TDisplayForm::ApplyLanguage() {
  setWindowTitle(Text(315, "Megjelenítés beállítása"));
  layoutGroup_->setTitle(Text(316, " Elrendezés: "));
  rowsLabel_->setText(Text(317, "Sor:"));
  columnsLabel_->setText(Text(318, "Oszlop:"));
  orderGroup_->setTitle(Text(376, "Képek sorrendje"));
  order_->setItemText(1, Text(377, "Szelet pozíció"));
  order_->setItemText(3, Text(452, "Testrész"));
  order_->setItemText(4, Text(453, "Anatómiai régió"));
  lineEnds_->setText(Text(432, "Vonalvég"));
  smoothZoom_->setText(Text(1310, "Sima nagyítás"));
  pixelBudgetLabel_->setText(Text(1311, "Képmemória:"));
  // These widgets are placed with move() and no layout, so nothing else would resize them to fit a
  // longer translated text.
  pixelBudgetLabel_->adjustSize();
  rowsLabel_->adjustSize();
  columnsLabel_->adjustSize();
  lineEnds_->adjustSize();
  smoothZoom_->adjustSize();
}

void TDisplayForm::showEvent(QShowEvent* event) {
  // Captions are refreshed before the base class shows the dialog, so the first frame already has
  // them.
  ApplyLanguage();
  QDialog::showEvent(event);
}

}  // namespace lumora
