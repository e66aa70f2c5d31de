/*
 * Implements the windowing dialog: a gamma curve preview painted by hand on the left, and a column
 * of controls on the right. Prepare copies the target and fills the controls from the active
 * image's pixel map. From then on, every control change writes straight into that map and repaints
 * through the target's callback, so the image changes live. OpenWindowingDialog snapshots the
 * display values first and restores them unless the dialog is accepted. OK also copies the values
 * to other images by the chosen scope. Presets are read from the filters file on each show,
 * dropped on hide, and written back after every add, remove or edit.
 */
#include "viewer/dialogs/WindowingForm.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>

#include "image/DibBase.h"
#include "image/FiltersFile.h"
#include "image/Palettes.h"
#include "image/PixelMap.h"
#include "platform/IniFile.h"
#include "viewer/catalogue/DM.h"
#include "viewer/settings/Layout.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"

namespace lumora {

namespace {

QString Text(int number, const char* fallback) {
  return QString::fromStdString(LocalText(number, fallback));
}

// The preview square is 256 pixels wide so that each of the 256 curve entries gets exactly one
// column in paintEvent.
constexpr int kPreviewLeft = 10, kPreviewTop = 10, kPreviewSide = 256;

// The scope items: text number and default, in radio-group order.
constexpr struct {
  int number;
  const char* text;
} kScopes[] = {{451, "Aktív képre"},
               {273, "Aktív sorozatra"},
               {272, "Kijelölt képekre"},
               {271, "Minden képre"}};

}  // namespace

// An image without a pixel map yields the struct's default values.
SavedDisplay SavedDisplay::Of(const TDibBase& image) {
  SavedDisplay s;
  if (const TPixelMap* m = image.pixelMap.get()) {
    s.width = m->WindowWidth();
    s.centre = m->WindowCenter();
    s.palette = m->PaletteMode();
    s.gamma = m->Gamma();
    s.sCurve = m->SCurve();
  }
  return s;
}

// Does nothing for an image without a pixel map, which pairs with Of returning defaults for such
// an image.
void SavedDisplay::RestoreTo(TDibBase& image) const {
  TPixelMap* m = image.pixelMap.get();
  if (!m) return;
  m->SetWindowWidth(width);
  m->SetWindowCenter(centre);
  m->SetPaletteMode(palette);
  m->SetGamma(gamma);
  m->SetSCurve(sCurve);
}

TWindowingForm::TWindowingForm(QWidget* parent) : QDialog(parent) {
  setObjectName("WindowingForm");
  setWindowTitle("Window választás");

  gammaBar_ = new QScrollBar(Qt::Horizontal, this);
  gammaBar_->setObjectName("GammaBar");
  gammaBar_->setRange(kGammaBarMin, kGammaBarMax);
  gammaBar_->setValue(kGammaBarMiddle);
  // The bar, reset button and S-curve box sit below the preview by absolute position: the bar's
  // top is at 10 + 256 + 8 = 274.
  gammaBar_->setGeometry(kPreviewLeft, kPreviewTop + kPreviewSide + 8, kPreviewSide, 18);
  resetButton_ = new QPushButton("Reset", this);
  resetButton_->setObjectName("ResetButton");
  resetButton_->setGeometry(kPreviewLeft, kPreviewTop + kPreviewSide + 32, 80, 26);
  sGorbeBox_ = new QCheckBox("'S' görbe", this);
  sGorbeBox_->setObjectName("SGorbeBox");
  sGorbeBox_->setChecked(true);
  sGorbeBox_->setGeometry(kPreviewLeft + 100, kPreviewTop + kPreviewSide + 32, 150, 26);

  auto* panel = new QWidget(this);
  auto* column = new QVBoxLayout(panel);
  column->setContentsMargins(0, 0, 0, 0);

  auto* choice = new QGroupBox("Window választás");
  choice->setObjectName("ChoiceGroup");
  auto* choiceLayout = new QVBoxLayout(choice);
  auto* own = new QGroupBox("Saját Window");
  own->setObjectName("SajatGroup");
  auto* ownLayout = new QVBoxLayout(own);
  windowBox_ = new QListWidget;
  windowBox_->setObjectName("WindowBox");
  windowBox_->setMinimumHeight(90);
  ownLayout->addWidget(windowBox_);
  auto* fresh = new QGroupBox("Új Window:");
  fresh->setObjectName("UjGroup");
  auto* freshLayout = new QHBoxLayout(fresh);
  nevEdit_ = new QLineEdit;
  nevEdit_->setObjectName("NevEdit");
  pluszGomb_ = new QPushButton("+");
  pluszGomb_->setObjectName("PluszGomb");
  minusGomb_ = new QPushButton("-");
  minusGomb_->setObjectName("MinusGomb");
  javitGomb_ = new QPushButton("Javít");
  javitGomb_->setObjectName("JavitGomb");
  for (QPushButton* b : {pluszGomb_, minusGomb_}) b->setFixedWidth(28);
  freshLayout->addWidget(nevEdit_, 1);
  freshLayout->addWidget(pluszGomb_);
  freshLayout->addWidget(minusGomb_);
  freshLayout->addWidget(javitGomb_);
  ownLayout->addWidget(fresh);
  choiceLayout->addWidget(own);
  auto* stored = new QGroupBox("Eredeti Window");
  stored->setObjectName("EredetiGroup");
  auto* storedLayout = new QVBoxLayout(stored);
  fenyeroCombo_ = new QComboBox;
  fenyeroCombo_->setObjectName("FenyeroCombo");
  fenyeroCombo_->setToolTip("Ablak értékek");
  storedLayout->addWidget(fenyeroCombo_);
  choiceLayout->addWidget(stored);
  column->addWidget(choice);

  auto* values = new QGridLayout;
  wEdit_ = new QLineEdit("255");
  wEdit_->setObjectName("WEdit");
  cEdit_ = new QLineEdit("127");
  cEdit_->setObjectName("CEdit");
  gammaEdit_ = new QLineEdit("1.7");
  gammaEdit_->setObjectName("GammaEdit");
  values->addWidget(new QLabel("W:"), 0, 0);
  values->addWidget(wEdit_, 0, 1);
  values->addWidget(new QLabel("C:"), 0, 2);
  values->addWidget(cEdit_, 0, 3);
  values->addWidget(new QLabel("Gamma:"), 0, 4);
  values->addWidget(gammaEdit_, 0, 5);
  column->addLayout(values);

  auto* scope = new QGroupBox;
  scope->setObjectName("SelectGroup");
  auto* scopeLayout = new QGridLayout(scope);
  selectGroup_ = new QButtonGroup(this);
  // Button ids 0..3 follow kScopes' order and are cast directly to WindowScope in Scope(), so that
  // order must match the enum.
  for (int i = 0; i < 4; ++i) {
    auto* radio = new QRadioButton(kScopes[i].text);
    selectGroup_->addButton(radio, i);
    scopeLayout->addWidget(radio, i / 2, i % 2);
  }
  selectGroup_->button(0)->setChecked(true);
  column->addWidget(scope);

  auto* paletteGroup = new QGroupBox("Paletta szinezés:");
  paletteGroup->setObjectName("PalettaGroup");
  auto* paletteLayout = new QVBoxLayout(paletteGroup);
  colorBox_ = new QComboBox;
  colorBox_->setObjectName("ColorBox");
  for (int i = 0; i < kPaletteCount; ++i) colorBox_->addItem(PaletteName(i));
  paletteLayout->addWidget(colorBox_);
  column->addWidget(paletteGroup);

  auto* buttons = new QHBoxLayout;
  okGomb_ = new QPushButton("OK");
  okGomb_->setObjectName("OkGomb");
  okGomb_->setDefault(true);
  cancelGomb_ = new QPushButton("Elvet");
  cancelGomb_->setObjectName("CancelGomb");
  buttons->addStretch(1);
  buttons->addWidget(okGomb_);
  buttons->addWidget(cancelGomb_);
  column->addLayout(buttons);
  column->addStretch(1);

  // The column is as tall as its controls need in the current style and font, never less
  // than the preview side; a fixed height would squeeze the lowest buttons out of sight.
  const int columnHeight = std::max(420, column->sizeHint().height());
  panel->setGeometry(kPreviewLeft + kPreviewSide + 10, 4, 340, columnHeight);
  // Example with a column hint under 420: width 10 + 256 + 10 + 340 + 8 = 624, height max(430,
  // 332) = 430.
  setFixedSize(kPreviewLeft + kPreviewSide + 10 + 340 + 8,
               std::max(columnHeight + 10, kPreviewTop + kPreviewSide + 32 + 26 + 8));

  // The bar fires on every position change, set by hand or by code, as a scroll bar's
  // change event does; the lists only on the user's choice.
  connect(gammaBar_, &QScrollBar::valueChanged, this, [this] { GammaBarChange(); });
  // `clicked` fires only on the user's toggle, so the setChecked calls in Prepare and ShowPreset
  // neither push the S-curve to the image nor redraw the preview.
  connect(sGorbeBox_, &QCheckBox::clicked, this, [this] { GammaBarChange(); });
  connect(resetButton_, &QPushButton::clicked, this, [this] { ResetButtonClick(); });
  // `activated` fires only on a user pick, so Prepare's setCurrentIndex does not apply a stored
  // window to the image.
  connect(fenyeroCombo_, &QComboBox::activated, this, [this](int i) { FenyeroComboChange(i); });
  connect(colorBox_, &QComboBox::activated, this, [this](int i) { ColorBoxChange(i); });
  connect(windowBox_, &QListWidget::itemClicked, this,
          [this](QListWidgetItem* item) { WindowBoxClick(windowBox_->row(item)); });
  connect(pluszGomb_, &QPushButton::clicked, this, [this] { PluszGombClick(); });
  connect(minusGomb_, &QPushButton::clicked, this, [this] { MinusGombClick(); });
  connect(javitGomb_, &QPushButton::clicked, this, [this] { JavitGombClick(); });
  connect(okGomb_, &QPushButton::clicked, this, [this] { OkGombClick(); });
  connect(cancelGomb_, &QPushButton::clicked, this, &QDialog::reject);
  // Until Prepare runs, the preview shows the curve for gamma 1.0 with the S-curve on.
  preview_ = MakeGammaCurve(1.0, true);
}

int TWindowingForm::Execute(TImageForm& viewer, TDibBase& image) {
  Target t;
  t.image = &image;
  // The lambdas hold the viewer by reference and read the catalogue at each call, so the Target is
  // valid only while the viewer lives.
  t.images = [&viewer] {
    std::vector<TDibBase*> out;
    TDM& dm = viewer.Catalogue();
    const int n = dm.ImageCount(viewer.WindowNumber(), false);
    for (int i = 0; i < n; ++i)
      if (TDibBase* img = dm.ImageInWindow(viewer.WindowNumber(), i, false)) out.push_back(img);
    return out;
  };
  t.repaint = [&viewer] { viewer.Navigate(kRefresh); };
  return Execute(t);
}

int TWindowingForm::Execute(const Target& target) {
  Prepare(target);
  return exec();
}

// With no image or no pixel map, the edits keep their previous text and gamma_ keeps its value.
// Only the stored-window list is emptied.
void TWindowingForm::Prepare(const Target& target) {
  target_ = target;
  TPixelMap* map = target_.image ? target_.image->pixelMap.get() : nullptr;
  fenyeroCombo_->clear();
  if (map) {
    const auto& w = map->WindowWidths();
    const auto& c = map->WindowCenters();
    // Widths and centres are paired by index up to the shorter list: 3 widths and 2 centres give 2
    // entries.
    for (std::size_t i = 0; i < std::min(w.size(), c.size()); ++i)
      fenyeroCombo_->addItem(
          QString("%1/%2").arg(QString::fromStdString(w[i]), QString::fromStdString(c[i])));
    fenyeroCombo_->setCurrentIndex(fenyeroCombo_->count() > 0 ? 0 : -1);
    wEdit_->setText(QString::number(map->WindowWidth()));
    cEdit_->setText(QString::number(map->WindowCenter()));
    colorBox_->setCurrentIndex(map->PaletteMode());
    sGorbeBox_->setChecked(map->SCurve());
    gamma_ = map->Gamma();
  }
  // The bar's change runs once even when the position stays.
  const QSignalBlocker quiet(gammaBar_);
  // The blocker stops valueChanged from running GammaBarChange a second time when the position
  // does move.
  gammaBar_->setValue(BarOfGamma(gamma_));
  GammaBarChange();
}

void TWindowingForm::Repaint() {
  if (target_.repaint) target_.repaint();
}

// Derives gamma_ from the bar, shows it with 5 decimals, and rebuilds the preview. It then pushes
// gamma and the S-curve to the pixel map and repaints the viewer, overwriting any gamma_ set
// before the bar moved.
void TWindowingForm::GammaBarChange() {
  gamma_ = GammaOfBar(gammaBar_->value());
  gammaEdit_->setText(QString::number(gamma_, 'f', 5));
  preview_ = MakeGammaCurve(gamma_, sGorbeBox_->isChecked());
  // Only the preview square is invalidated; the rest of the dialog is not redrawn.
  update(kPreviewLeft, kPreviewTop, kPreviewSide, kPreviewSide);
  if (TPixelMap* map = target_.image ? target_.image->pixelMap.get() : nullptr) {
    map->SetGamma(gamma_);
    // The box shows on the image at once, like every other change here.
    map->SetSCurve(sGorbeBox_->isChecked());
  }
  Repaint();
}

void TWindowingForm::ResetButtonClick() {
  // Goes through valueChanged; if the bar is already in the middle, no signal fires and nothing is
  // reapplied.
  gammaBar_->setValue(kGammaBarMiddle);
}

void TWindowingForm::FenyeroComboChange(int index) {
  TPixelMap* map = target_.image ? target_.image->pixelMap.get() : nullptr;
  if (!map || index < 0 || std::size_t(index) >= map->WindowWidths().size() ||
      std::size_t(index) >= map->WindowCenters().size())
    return;
  wEdit_->setText(QString::fromStdString(map->WindowWidths()[std::size_t(index)]));
  cEdit_->setText(QString::fromStdString(map->WindowCenters()[std::size_t(index)]));
  // The stored strings are parsed with atoi: "40.5" applies 40, and text that is not a number
  // applies 0. The edits still show the raw string.
  map->SetWindowWidth(std::atoi(map->WindowWidths()[std::size_t(index)].c_str()));
  map->SetWindowCenter(std::atoi(map->WindowCenters()[std::size_t(index)].c_str()));
  // A stored window also reapplies the palette chosen in the colour box.
  map->SetPaletteMode(colorBox_->currentIndex());
  Repaint();
}

void TWindowingForm::ColorBoxChange(int index) {
  if (TPixelMap* map = target_.image ? target_.image->pixelMap.get() : nullptr)
    map->SetPaletteMode(index);
  Repaint();
}

void TWindowingForm::ShowPreset(const WindowProfile& p) {
  nevEdit_->setText(QString::fromStdString(p.name));
  wEdit_->setText(QString::number(p.width));
  cEdit_->setText(QString::number(p.centre));
  sGorbeBox_->setChecked(p.sCurve);
  // A palette outside the known range clears the box's selection rather than picking a wrong
  // entry.
  colorBox_->setCurrentIndex(p.palette >= 0 && p.palette < kPaletteCount ? p.palette : -1);
  // ShowPreset fills the edits only; the bar, gamma_ and the pixel map are left to the caller.
  gammaEdit_->setText(QString::fromStdString(ShortestDecimal(p.gamma)));
}

void TWindowingForm::WindowBoxClick(int row) {
  if (row < 0 || std::size_t(row) >= presets_.size()) return;
  const WindowProfile p = presets_[std::size_t(row)];
  ShowPreset(p);
  gamma_ = p.gamma;
  // If the bar moves, GammaBarChange resets gamma_ and the gamma edit from the bar position. The
  // map still ends up with the preset's exact gamma, set below.
  gammaBar_->setValue(BarOfGamma(p.gamma));  // runs the bar's change when it moves
  if (TPixelMap* map = target_.image ? target_.image->pixelMap.get() : nullptr) {
    map->SetWindowWidth(p.width);
    map->SetWindowCenter(p.centre);
    map->SetPaletteMode(p.palette);
    map->SetGamma(p.gamma);
    map->SetSCurve(p.sCurve);
  }
  Repaint();
}

// Selects the first preset and shows its name, but does not apply it to the image.
void TWindowingForm::LoadPresets() {
  presets_ = ReadWindowProfiles(IniFile(FiltersFileToRead()));
  windowBox_->clear();
  for (const WindowProfile& p : presets_) windowBox_->addItem(QString::fromStdString(p.name));
  if (!presets_.empty()) {
    windowBox_->setCurrentRow(0);
    nevEdit_->setText(QString::fromStdString(presets_[0].name));
  }
}

void TWindowingForm::SavePresets() {
  const std::filesystem::path path = FiltersFileToWrite();
  // Falls back to the read path when there is no writable copy. The whole list is rewritten each
  // time.
  IniFile ini(path.empty() ? FiltersFileToRead() : path);
  WriteWindowProfiles(ini, presets_);
}

// The width and centre fall back to 255 and 127, the dialog's starting values. Unreadable gamma
// text stores 0. Empty and duplicate names are appended as they are.
void TWindowingForm::PluszGombClick() {
  WindowProfile p;
  p.name = nevEdit_->text().toStdString();
  p.width = TextToInt(wEdit_->text().toStdString(), 255);
  p.centre = TextToInt(cEdit_->text().toStdString(), 127);
  p.gamma = TextToDouble(gammaEdit_->text().toStdString(), 0);
  p.sCurve = sGorbeBox_->isChecked();
  p.palette = colorBox_->currentIndex();
  presets_.push_back(p);
  windowBox_->addItem(QString::fromStdString(p.name));
  SavePresets();
  // The new entry is not selected; row 0 is selected only when no row was current.
  if (windowBox_->currentRow() < 0) windowBox_->setCurrentRow(0);
}

void TWindowingForm::MinusGombClick() {
  if (presets_.empty()) return;
  const int row = windowBox_->currentRow();
  if (row < 0 || std::size_t(row) >= presets_.size()) return;
  // The vector and the list widget are erased at the same row so their indices stay aligned.
  presets_.erase(presets_.begin() + row);
  delete windowBox_->takeItem(row);
  SavePresets();
  if (!presets_.empty()) {
    windowBox_->setCurrentRow(0);
    // Shows the first remaining preset in the edits without applying it to the image.
    ShowPreset(presets_[0]);
  } else {
    nevEdit_->clear();
    wEdit_->clear();
    cEdit_->clear();
    gammaEdit_->clear();
    sGorbeBox_->setChecked(false);
  }
}

// Updates the current preset in place. Its name stays as it was, and its gamma comes from gamma_
// (the bar), not from the gamma edit that PluszGombClick reads.
void TWindowingForm::JavitGombClick() {
  const int row = windowBox_->currentRow();
  if (row < 0 || std::size_t(row) >= presets_.size()) return;
  WindowProfile& p = presets_[std::size_t(row)];
  p.width = TextToInt(wEdit_->text().toStdString(), 255);
  p.centre = TextToInt(cEdit_->text().toStdString(), 127);
  p.gamma = gamma_;
  p.sCurve = sGorbeBox_->isChecked();
  p.palette = colorBox_->currentIndex();
  SavePresets();
}

WindowScope TWindowingForm::Scope() const {
  const int id = selectGroup_->checkedId();
  // No checked button gives id -1, which falls back to the active image.
  return id >= 0 && id <= 3 ? WindowScope(id) : WindowScope::kActiveImage;
}

void TWindowingForm::OkGombClick() {
  const WindowScope scope = Scope();
  // For the active image alone nothing more is needed, since every change was already applied
  // live.
  if (scope != WindowScope::kActiveImage && target_.images) {
    const int width = TextToInt(wEdit_->text().toStdString(), 255);
    const int centre = TextToInt(cEdit_->text().toStdString(), 127);
    // Without an image the series is empty, so the series scope then matches only images whose
    // series UID is empty.
    const std::string series = target_.image ? target_.image->seriesUid : std::string();
    for (TDibBase* image : target_.images()) {
      if (!image || !image->pixelMap) continue;
      if ((scope == WindowScope::kActiveSeries && image->seriesUid != series) ||
          (scope == WindowScope::kSelectedImages && !image->selected))
        continue;
      // The active image is included whenever it matches. Its width and centre are reset from the
      // edits, so text the edits cannot parse becomes 255 or 127.
      TPixelMap& m = *image->pixelMap;
      m.SetWindowWidth(width);
      m.SetWindowCenter(centre);
      m.SetPaletteMode(colorBox_->currentIndex());
      m.SetGamma(gamma_);
      m.SetSCurve(sGorbeBox_->isChecked());
    }
  }
  accept();
}

void TWindowingForm::showEvent(QShowEvent* event) {
  // Presets are reloaded on every show, and the fixed texts are replaced by their localised
  // versions.
  LoadPresets();
  setWindowTitle(Text(337, "Window választás"));
  const struct {
    const char* name;
    int number;
    const char* text;
  } groups[] = {{"ChoiceGroup", 267, "Window választás"},
                {"SajatGroup", 456, "Saját Window"},
                {"UjGroup", 495, "Új Window:"},
                {"EredetiGroup", 268, "Eredeti Window"},
                {"PalettaGroup", 476, "Paletta szinezés:"}};
  for (const auto& g : groups)
    if (auto* box = findChild<QGroupBox*>(g.name)) box->setTitle(Text(g.number, g.text).trimmed());
  for (int i = 0; i < 4; ++i)
    selectGroup_->button(i)->setText(Text(kScopes[i].number, kScopes[i].text));
  sGorbeBox_->setText(Text(496, "'S' görbe"));
  cancelGomb_->setText(Text(424, "Elvet"));
  javitGomb_->setText(Text(943, "Javít"));
  QDialog::showEvent(event);
}

void TWindowingForm::hideEvent(QHideEvent* event) {
  // Dropping the presets here makes the next show read them fresh from the file.
  presets_.clear();
  windowBox_->clear();
  QDialog::hideEvent(event);
}

void TWindowingForm::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  QPainter p(this);
  p.fillRect(kPreviewLeft, kPreviewTop, kPreviewSide, kPreviewSide, Qt::black);
  p.setPen(Qt::red);
  for (int i = 0; i < 256; ++i)
    p.drawPoint(i + kPreviewLeft, kPreviewTop + kPreviewSide - 1 - preview_[std::size_t(i)]);
}

void OpenWindowingDialog(TImageForm& viewer) {
  TDibBase* image = viewer.ActiveImage();
  // Does nothing without an active image that has a pixel map.
  if (!image || !image->pixelMap) return;
  const SavedDisplay saved = SavedDisplay::Of(*image);
  TWindowingForm form(&viewer);
  // Only the active image is restored. Other images are changed only by OK, so a rejected dialog
  // leaves them as they were.
  if (form.Execute(viewer, *image) != QDialog::Accepted) saved.RestoreTo(*image);
  viewer.Navigate(kRefresh);
}

}  // namespace lumora
