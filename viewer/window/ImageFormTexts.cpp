// The image window: language and settings.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDockWidget>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "dicom/Counters.h"
#include "image/Captions.h"
#include "image/DibDcm.h"
#include "image/DisplaySettings.h"
#include "image/PixelCache.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/browser/StudyBrowser.h"
#include "viewer/catalogue/DM.h"
#include "viewer/catalogue/LoadRefusal.h"
#include "viewer/dialogs/CineControlForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/CellBox.h"
#include "viewer/window/DisplayForm.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/NumberedText.h"
#include "viewer/window/QtTranslations.h"
#include "viewer/window/ToolController.h"

namespace lumora {

namespace {

// The settings are read from and written to lumora.ini in the settings folder.
IniFile SettingsFile() {
  return IniFile(SettingsFolder() / "lumora.ini");
}

}  // namespace

namespace {
// A control built with a text number shows that text in the interface language. One
// without a number is looked up by the Hungarian caption it was built with, kept in a
// property so that switching languages back and forth always starts from it.
QString Translated(QObject* o, const char* numberKey, const char* key, const QString& current) {
  // A text number takes precedence, with the current text passed as the fallback.
  const QVariant number = o->property(numberKey);
  if (number.isValid())
    return QString::fromStdString(LocalText(number.toInt(), current.toStdString()));
  // On the first call the current caption is stored as the Hungarian one. Later calls reuse it, so
  // switching to English and then back looks up the stored Hungarian caption, not the English text
  // now shown.
  QVariant hu = o->property(key);
  if (!hu.isValid()) {
    o->setProperty(key, current);
    hu = current;
  }
  const std::string text = hu.toString().toStdString();
  return QString::fromStdString(LocalText(TextNumberOfHungarian(text), text));
}

// Submenus are translated recursively and separators are skipped. The title keeps its own
// "huTitle" property, apart from the actions' "huText".
void TranslateMenu(QMenu* menu) {
  menu->setTitle(Translated(menu, kTextNumberProperty, "huTitle", menu->title()));
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (a->menu()) {
      TranslateMenu(a->menu());
    } else {
      a->setText(Translated(a, kTextNumberProperty, "huText", a->text()));
    }
  }
}

// Property keys carry the tab index, so tab 2 uses kTextNumberProperty plus "2" and "huTab2". Each
// tab keeps its own stored caption on the shared widget.
void TranslateTabs(QTabWidget* tabs) {
  for (int i = 0; i < tabs->count(); ++i) {
    const std::string n = std::to_string(i);
    tabs->setTabText(i, Translated(tabs, (kTextNumberProperty + n).c_str(), ("huTab" + n).c_str(),
                                   tabs->tabText(i)));
  }
}
}  // namespace

// Covers menu-bar entries, every tab widget, every group box and the tooltips of buttons that have
// one. The control panel and refusal status are rebuilt afterwards, once the new texts are in
// place.
void TImageForm::ApplyLanguage() {
  for (QAction* a : menuBar()->actions()) {
    if (a->menu()) {
      TranslateMenu(a->menu());
    } else {
      a->setText(Translated(a, kTextNumberProperty, "huText", a->text()));
    }
  }
  // findChildren reaches nested widgets, so tab widgets inside docks or pages are included too.
  for (QTabWidget* tabs : findChildren<QTabWidget*>()) TranslateTabs(tabs);
  for (QGroupBox* g : findChildren<QGroupBox*>())
    g->setTitle(Translated(g, kTextNumberProperty, "huTitle", g->title()));
  for (QAbstractButton* b : findChildren<QAbstractButton*>())
    if (!b->toolTip().isEmpty())
      b->setToolTip(Translated(b, kHintNumberProperty, "huHint", b->toolTip()));
  ArrangeControlPanel();
  UpdateRefusalStatus();
  if (browser_) browser_->ApplyLanguage();  // its labels come from its own table of texts
}

// The language and Qt translations are set, and the measure options reapplied, before
// ApplyLanguage relabels the controls.
void TImageForm::SetLanguage(int code) {
  SetInterfaceLanguage(code);
  Display().hungarian = code == kLanguageHungarian;
  UseQtTranslations(code);
  ApplyMeasureOptions(settings_);
  ApplyLanguage();
}

// Every show relabels the window before the base class shows it.
void TImageForm::showEvent(QShowEvent* event) {
  ApplyLanguage();
  QMainWindow::showEvent(event);
}

void TImageForm::FillDisplayDialog(TDisplayForm& d) const {
  const std::string current = dm_.ImgCont.CurrentIndex();
  int order = TDM::kDefaultImageOrder;
  // The current order name is matched against the five order indexes, and the last match wins. An
  // unmatched name leaves the default order.
  for (int i = 0; i < 5; ++i)
    if (current == TDM::ImageOrderIndex(i)) order = i;
  d.RowsEdit()->setValue(rows_);
  d.ColumnsEdit()->setValue(columns_);
  d.Monitor()->button(settings_.colorDisplay ? 0 : 1)->setChecked(true);
  d.LineEnds()->setChecked(settings_.lineEnds);
  d.Jpeg()->setChecked(settings_.jpeg == 1);
  d.SmoothZoom()->setChecked(settings_.smoothZoom);
  // A divisor of 1 checks button 0, 2 checks button 1, and any other value checks button 2.
  d.Vrt()
      ->button(settings_.vrtDivisor == 1   ? 0
               : settings_.vrtDivisor == 2 ? 1
                                           : 2)
      ->setChecked(true);
  d.Order()->setCurrentIndex(order);
  d.PixelBudget()->setValue(settings_.pixelBudgetMB);
}

// The settings take effect even when writing the file fails. The return value only reports whether
// every write succeeded.
bool TImageForm::ApplyDisplayDialog(const TDisplayForm& d) {
  const std::string before = dm_.ImgCont.CurrentIndex();
  settings_.colorDisplay = d.Monitor()->checkedId() == 0;
  settings_.lineEnds = d.LineEnds()->isChecked();
  ApplyMeasureOptions(settings_);
  settings_.jpeg = d.Jpeg()->isChecked() ? 1 : 0;
  settings_.smoothZoom = d.SmoothZoom()->isChecked();
  // Only a change of the smooth setting relayouts the pixel maps of this window's images.
  if (Display().smoothMagnification != settings_.smoothZoom) {
    Display().smoothMagnification = settings_.smoothZoom;
    // The view buffers were resampled the other way.
    dm_.ForEachImageInWindow(window_, [](TDibBase& image) {
      if (image.pixelMap) image.pixelMap->Layout();
    });
  }
  // Button 0 maps to 1, button 1 to 2, and any other button to 4, the inverse of the mapping in
  // FillDisplayDialog.
  settings_.vrtDivisor = d.Vrt()->checkedId() == 0 ? 1 : d.Vrt()->checkedId() == 1 ? 2 : 4;
  settings_.pixelBudgetMB = d.PixelBudget()->value();
  // Megabytes are shifted by 20 into bytes, so 512 becomes 536870912.
  TPixelCache::Shared().SetBudget(std::size_t(settings_.pixelBudgetMB) << 20);
  // The grid is rebuilt first, so CellCount, cells_, columns_ and rows_ written below describe the
  // new grid.
  BuildGrid(d.ColumnsEdit()->value(), d.RowsEdit()->value());

  IniFile ini = SettingsFile();
  bool ok = ini.WriteBool("Display", "ColorDisp", settings_.colorDisplay);
  // Because ok comes after &&, every write still runs after an earlier one fails.
  ok = ini.WriteBool("Display", "CelzoKocka", settings_.lineEnds) && ok;
  ok = ini.WriteInteger("Display", "VrtOsztas", settings_.vrtDivisor) && ok;
  ok = ini.WriteInteger("Display", "DefIndex", d.Order()->currentIndex()) && ok;
  ok = ini.WriteInteger("Dicom", "JPEG", settings_.jpeg) && ok;
  ok = ini.WriteBool("Display", "SmoothZoom", settings_.smoothZoom) && ok;
  ok = ini.WriteInteger("Memory", "PixelBudgetMB", settings_.pixelBudgetMB) && ok;
  LayoutSettings l;
  l.cellCount = CellCount();
  l.cells = cells_;
  l.columns = columns_;
  l.rows = rows_;
  l.left = x();
  l.top = y();
  // The stored edges come from position and size: x 100 with width 800 gives right 900.
  l.right = x() + width();
  l.bottom = y() + height();
  ok = WriteLayoutSettings(ini, window_, l) && ok;
  if (!ok) DebugLog("Write inifile error!");
  // The catalogue is reordered only when the chosen order's name differs from the one in use
  // before.
  if (TDM::ImageOrderIndex(d.Order()->currentIndex()) != before)
    dm_.SetImageOrder(d.Order()->currentIndex());
  // The zooms are refitted after BuildGrid, because the cell sizes from Target() have changed.
  FitAllToCells();
  Navigate(kRefresh);
  return ok;
}

void TImageForm::ShowDisplayDialog() {
  TDisplayForm dialog(this);
  FillDisplayDialog(dialog);
  if (dialog.exec() == QDialog::Accepted) ApplyDisplayDialog(dialog);
}

// Each image is fitted as min((w-4)/width, (h-4)/(height*aspect)). A 404x304 cell with a 512x512
// image of aspect 1 gives min(0.781, 0.586) = 0.586. Sizes of 4 or less, or an empty map, keep the
// current zoom. Images without a pixelMap are skipped.
void TImageForm::FitAllToCells() {
  const LoadTarget t = Target();
  const auto fit = [](int w, int h, const TPixelMap& map, double current) {
    if (w <= 4 || h <= 4 || map.Width() <= 0 || map.Height() <= 0) return current;
    return std::min(double(w - 4) / map.Width(), double(h - 4) / (map.Height() * map.Aspect()));
  };
  dm_.ForEachImageInWindow(window_, [&](TDibBase& image) {
    if (!image.pixelMap) return;
    TPixelMap& map = *image.pixelMap;
    map.SetRememberedZooms(fit(t.singleWidth, t.singleHeight, map, map.SingleModeZoom()),
                           fit(t.cellWidth, t.cellHeight, map, map.GridModeZoom()));
  });
}

}  // namespace lumora
