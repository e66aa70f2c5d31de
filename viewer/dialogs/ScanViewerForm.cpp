/*
 * Floating, always-on-top window that shows a scout image and draws on it the lines where slices
 * of a viewer window cut it. TScanImageBox only forwards painting, presses and resizes to the
 * form. Open picks the scout (the image the slice references, else the catalogue's first image
 * with an instance UID), loads it and sets the slice. picture_ caches the scout rendered at the
 * box's size; each paint draws it, then the lines for the current mode, then the red highlight. A
 * click selects the nearest slice in the viewer. CopyScout saves the scout with its lines as a BMP
 * and loads that into the viewer.
 */
#include "viewer/dialogs/ScanViewerForm.h"

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "image/DibDcm.h"
#include "platform/DebugLog.h"
#include "viewer/catalogue/DM.h"
#include "viewer/dialogs/ImagePickerForm.h"
#include "viewer/settings/Texts.h"
#include "viewer/window/ImageForm.h"
#include "viewer/window/NumberedText.h"

namespace lumora {

// The paint box: the form paints, takes the presses and follows the size.
class TScanImageBox : public QWidget {
 public:
  explicit TScanImageBox(TScanViewerForm& form) : QWidget(&form), form_(form) {
    setObjectName("ScanImageBox");
    // Opaque because PaintBox fills the whole rectangle first.
    setAttribute(Qt::WA_OpaquePaintEvent);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    form_.PaintBox(painter);
  }
  void mousePressEvent(QMouseEvent* event) override { form_.ClickAt(event->position().toPoint()); }
  void resizeEvent(QResizeEvent*) override { form_.BoxResized(); }

 private:
  TScanViewerForm& form_;
};

namespace {

// Button, hint text number and its Hungarian text, label on the button.
struct ButtonDef {
  const char* name;
  int text;
  const char* hint;
  const char* label;
};
// The order is used by index: entries 0 to 2 are the exclusive line-mode buttons, 3 chooses the
// scout and 4 copies it.
constexpr ButtonDef kButtons[] = {
    {"SliceFullGomb", 348, "A sorozat összes szelete", "≡"},
    {"SliceGomb", 349, "Aktív szelet", "—"},
    {"SliceEVGomb", 350, "A sorozat első és utolsó szelete", "⇕"},
    {"ScanoChangeGomb", 351, "A scout kép kiválasztása", "…"},
    {"ScanCopyGomb", 720, "A scout kép másolása", "▣"},
};

// Empty or non-numeric text gives 0, and DrawLines draws no label for 0.
int InstanceNumberOf(const TDibBase& image) {
  bool ok = false;
  const int n = QString::fromStdString(image.instanceNumberText).trimmed().toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

TScanViewerForm::TScanViewerForm(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("ScanViewerForm");
  setWindowTitle("Scout");
  QFont f("Tahoma");
  f.setPixelSize(11);
  setFont(f);
  setMinimumSize(256, 304);
  resize(639, 651);

  auto* panel = new QWidget(this);
  panel->setFixedHeight(48);
  auto* row = new QHBoxLayout(panel);
  row->setContentsMargins(4, 4, 4, 4);
  auto* group = new QButtonGroup(this);
  for (int i = 0; i < 5; ++i) {
    auto* b = new QToolButton(panel);
    b->setObjectName(kButtons[i].name);
    b->setText(QString::fromUtf8(kButtons[i].label));
    b->setFixedSize(39, 39);
    // Only the three line-mode buttons are checkable, and the group makes them exclusive.
    if (i < 3) {
      b->setCheckable(true);
      group->addButton(b);
    }
    row->addWidget(b);
    buttons_[i] = b;
  }
  row->addStretch();
  buttons_[0]->setChecked(true);
  // Same order as the first three entries of kButtons.
  const LineMode modes[] = {LineMode::kSeries, LineMode::kActive, LineMode::kFirstAndLast};
  for (int i = 0; i < 3; ++i)
    connect(buttons_[i], &QToolButton::clicked, this, [this, m = modes[i]] { SetLineMode(m); });
  connect(buttons_[3], &QToolButton::clicked, this, [this] { ChooseScout(); });
  connect(buttons_[4], &QToolButton::clicked, this, [this] { CopyScout(); });

  box_ = new TScanImageBox(*this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(panel);
  column->addWidget(box_, 1);
}

TScanViewerForm::~TScanViewerForm() = default;

TDibBase* TScanViewerForm::Scout() const {
  // The scout stays owned by the form; the pointer is valid until the next load or reset.
  return scout_.get();
}

void TScanViewerForm::showEvent(QShowEvent* event) {
  // Captions and hints are set on every show, so a language change applies the next time the
  // window opens.
  setWindowTitle(QString::fromStdString(LocalText(347, "Scout")));
  for (int i = 0; i < 5; ++i) SetHintNumber(buttons_[i], kButtons[i].text);
  QWidget::showEvent(event);
}

void TScanViewerForm::Open(TDibBase* image, TImageForm* viewer) {
  // The viewer and its window number are kept even when the checks below end Open early.
  viewer_ = viewer;
  windowNumber_ = viewer ? viewer->WindowNumber() : 0;
  // Nothing is shown without an image, a viewer, or any image in that window.
  if (!image || !viewer || RowCount() == 0) return;
  TDibBase* chosen = nullptr;
  if (!image->imageReferenceUid.empty()) {
    TDM& dm = viewer_->Catalogue();
    // Searches the catalogue row by row until ImageByRow returns null, for the image whose
    // instance UID the slice references.
    for (int n = 0; TDibBase* candidate = dm.ImageByRow(n); ++n)
      if (candidate->sopInstanceUid == image->imageReferenceUid) {
        chosen = candidate;
        break;
      }
  }
  if (!chosen) chosen = viewer_->Catalogue().FirstImageWithInstanceUID();
  // The old scout is released first, so with no candidate the box paints plain black.
  scout_.reset();
  if (chosen) LoadScout(chosen->fileName);
  SetSlice(image);
  show();
  raise();
  update();
  // Processes pending events so the window appears painted at once.
  QApplication::processEvents();
}

void TScanViewerForm::SetSlice(TDibBase* image) {
  slice_ = image;
  // A new slice drops the red highlight of the last click.
  highlight_.reset();
  box_->update();
}

bool TScanViewerForm::LoadScout(const std::string& fileName) {
  auto scout = std::make_unique<TDibDcm>();
  // Loads frame 0; the returned text is empty on success and otherwise gives the reason.
  if (const std::string why = LoadImageFrame(*scout, fileName, 0); !why.empty()) {
    DebugLogf("Scout not loaded: %s: %s", fileName.c_str(), why.c_str());
    scout_.reset();
    // The cached picture is emptied too, so no stale scout is drawn.
    picture_.Resize(0, 0);
    box_->update();
    return false;
  }
  scout_ = std::move(scout);
  RenderPicture(box_->width(), box_->height(), true);
  box_->update();
  return true;
}

void TScanViewerForm::RenderPicture(int width, int height, bool rulers) {
  picture_.Resize(width, height);
  // The buffer is sized and cleared even when there is nothing to render, so a failed load leaves
  // it blank.
  picture_.Clear();
  if (!scout_ || !scout_->pixelMap || width <= 0 || height <= 0) return;
  TPixelMap& map = *scout_->pixelMap;
  map.SetViewport(width, height, 2);
  map.FitToViewport(width, height);
  map.Render(picture_, scout_->sourceKind, rulers);
}

void TScanViewerForm::BoxResized() {
  RenderPicture(box_->width(), box_->height(), true);
  box_->update();
}

void TScanViewerForm::SetLineMode(LineMode mode) {
  mode_ = mode;
  // Checks the matching button also when the mode is set from code; the group unchecks the others.
  buttons_[mode == LineMode::kSeries ? 0 : mode == LineMode::kActive ? 1 : 2]->setChecked(true);
  box_->update();
}

int TScanViewerForm::RowCount() {
  // Without a viewer the count is 0, so every row lookup fails.
  return viewer_ ? viewer_->Catalogue().ImageCount(windowNumber_, false) : 0;
}

TDibBase* TScanViewerForm::ImageAtRow(int row) {
  if (!viewer_ || row < 0 || row >= RowCount()) return nullptr;
  return viewer_->Catalogue().ImageInWindow(windowNumber_, row, false);
}

std::optional<ScoutLine> TScanViewerForm::LineOf(const TDibBase* slice) {
  if (!scout_) return std::nullopt;
  if (!slice) {
    DebugLog("Sliceproc ImPtr=NULL");
    return std::nullopt;
  }
  PixelDuplication dup;
  if (viewer_) {
    // Each duplication flag is on only when the viewer setting equals 1.
    dup.mr = viewer_->Settings().mrPixelDup == 1;
    dup.ct = viewer_->Settings().ctPixelDup == 1;
  }
  return SliceCuttingLine(*scout_, slice, dup);
}

// Rows of the viewer window in the current slice's series, each with its row, instance number and
// cut line, which may be absent.
std::vector<SeriesSlice> TScanViewerForm::SeriesOfSlice() {
  std::vector<SeriesSlice> series;
  if (!slice_) return series;
  const int count = RowCount();
  for (int row = 0; row < count; ++row) {
    TDibBase* image = ImageAtRow(row);
    if (!image || image->seriesUid != slice_->seriesUid) continue;
    series.push_back({row, InstanceNumberOf(*image), LineOf(image)});
  }
  return series;
}

std::vector<TScanViewerForm::DrawnLine> TScanViewerForm::LinesToDraw() {
  std::vector<DrawnLine> lines;
  if (!scout_ || !slice_) return lines;
  auto add = [&lines](const std::optional<ScoutLine>& line, QColor colour, int label) {
    // Absent lines and lines that reduce to a point are not drawn.
    if (line && !line->IsPoint()) lines.push_back({*line, colour, label});
  };
  // Series mode draws every slice of the series in white; first-and-last draws two of them; active
  // mode adds only the yellow one. The yellow line is added last so it is drawn over the white
  // ones.
  if (mode_ == LineMode::kSeries) {
    for (const SeriesSlice& s : SeriesOfSlice()) add(s.line, Qt::white, s.instanceNumber);
  } else if (mode_ == LineMode::kFirstAndLast) {
    const auto [largest, smallest] = FirstAndLastRows(SeriesOfSlice());
    // A row that yields no image is skipped.
    for (int row : {largest, smallest})
      if (TDibBase* image = ImageAtRow(row))
        add(LineOf(image), Qt::white, InstanceNumberOf(*image));
  }
  add(LineOf(slice_), Qt::yellow, InstanceNumberOf(*slice_));
  return lines;
}

void TScanViewerForm::DrawLines(QPainter& painter, const std::vector<DrawnLine>& lines,
                                const TPixelMap& map) {
  // Scout pixels to the picture: across and down by the map's two zooms (the scout's pixels
  // need not be square).
  const double zx = map.Zoom(), zy = map.ZoomY();
  const int mx = map.MarginX(), my = map.MarginY();
  // The labels get an opaque black background so they stay readable over the image.
  painter.setBackgroundMode(Qt::OpaqueMode);
  painter.setBackground(Qt::black);
  for (const DrawnLine& d : lines) {
    painter.setPen(d.colour);
    // Example: zoom 2 and margin 10 place scout x 30 at picture x 70.
    const QPoint a(int(d.line.x1 * zx + mx), int(d.line.y1 * zy + my));
    const QPoint b(int(d.line.x2 * zx + mx), int(d.line.y2 * zy + my));
    painter.drawLine(a, b);
    // The label is drawn at the line's first end.
    if (d.label > 0) painter.drawText(a, QString::number(d.label));
  }
}

void TScanViewerForm::PaintBox(QPainter& painter) {
  painter.fillRect(box_->rect(), Qt::black);
  if (!scout_ || !scout_->pixelMap) return;
  // Re-rendered when the cache does not match the box, e.g. before the first resize reaches the
  // form.
  if (picture_.Width() != box_->width() || picture_.Height() != box_->height())
    RenderPicture(box_->width(), box_->height(), true);
  // The QImage wraps picture_'s bytes without copying, which holds only while picture_ is
  // unchanged during this paint.
  const QImage view(picture_.Bytes(), picture_.Width(), picture_.Height(),
                    qsizetype(picture_.Stride()), QImage::Format_BGR888);
  painter.drawImage(0, 0, view);
  const TPixelMap& map = *scout_->pixelMap;
  DrawLines(painter, LinesToDraw(), map);
  // Drawn last so the red line lies over the rest.
  if (highlight_) DrawLines(painter, {*highlight_}, map);
}

QImage TScanViewerForm::Picture() {
  // What the box shows, lines included, taken from a fresh render of the widget.
  return box_->grab().toImage();
}

int TScanViewerForm::ClickAt(QPoint point) {
  box_->update();
  // Returns -1 when there is no scout, pixel map or slice.
  if (!scout_ || !scout_->pixelMap || !slice_) return -1;
  const TPixelMap& map = *scout_->pixelMap;
  // A non-positive zoom is treated as 1 to avoid dividing by zero.
  const double zx = map.Zoom() > 0 ? map.Zoom() : 1.0, zy = map.ZoomY() > 0 ? map.ZoomY() : 1.0;
  // The inverse of DrawLines' mapping: click x 70 with margin 10 and zoom 2 gives scout x 30.
  const double px = (point.x() - map.MarginX()) / zx, py = (point.y() - map.MarginY()) / zy;
  const std::vector<SeriesSlice> series = SeriesOfSlice();
  const int row = NearestSliceRow(series, px, py);
  TDibBase* chosen = ImageAtRow(row);
  // 0 when no image was found, which draws no label.
  labelNumber_ = chosen ? InstanceNumberOf(*chosen) : 0;
  // The viewer is only driven when a window number of at least 1 is set.
  if (windowNumber_ >= 1 && viewer_ && chosen) {
    if (viewer_->SeriesMode()) {
      // The window pages through series here: show the slice in its series' cell and make
      // that series active.
      TDM& dm = viewer_->Catalogue();
      dm.IndexInWindow(windowNumber_, chosen, true);
      const SeriesList& list = dm.SeriesLists(windowNumber_);
      // If several series entries match, the last one stays active.
      for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i]->seriesUid == chosen->seriesUid) viewer_->SetActiveIndex(int(i));
    } else {
      // The row is clamped into the window's range before it becomes the active index.
      viewer_->SetActiveIndex(std::clamp(row, 0, std::max(RowCount() - 1, 0)));
    }
    viewer_->Navigate(kRefresh);
  }
  // After Navigate handed the slice back, which clears the last choice.
  highlight_.reset();
  if (chosen)
    if (const auto line = LineOf(chosen)) highlight_ = DrawnLine{*line, Qt::red, labelNumber_};
  box_->update();
  return row;
}

void TScanViewerForm::ChooseScout() {
  // A picker function, when set, takes precedence over the picker dialog; an empty name means
  // nothing was chosen.
  const std::string name =
      picker_ ? picker_() : (viewer_ ? TImagePickerForm::Pick(viewer_->Catalogue(), this) : "");
  if (!name.empty()) LoadScout(name);
  box_->update();
}

std::string TScanViewerForm::CopyScout() {
  // An empty path means nothing was written.
  if (windowNumber_ < 1 || !viewer_ || !scout_ || !scout_->pixelMap) return "";
  namespace fs = std::filesystem;
  // The active image is kept so the viewer can return to it once the copy is loaded.
  TDibBase* remembered = viewer_->ActiveImage();
  TPixelMap& map = *scout_->pixelMap;
  // One picture pixel a scout column, rows in the scout's proportions.
  const int w = map.Width(), h = std::max(1, int(std::lround(map.Height() * map.Aspect())));
  RenderPicture(w, h, false);
  // The conversion makes a copy that does not share picture_'s buffer, which is re-rendered at the
  // end.
  QImage copy = QImage(picture_.Bytes(), w, h, qsizetype(picture_.Stride()), QImage::Format_BGR888)
                    .convertToFormat(QImage::Format_RGB888);
  {
    QPainter painter(&copy);
    DrawLines(painter, LinesToDraw(), map);
  }
  std::string path;
  std::error_code ec;
  // The system temporary folder is used unless a temporary folder has been set.
  const fs::path folder = tempFolder_.empty() ? fs::temp_directory_path(ec) : fs::path(tempFolder_);
  fs::create_directories(folder, ec);
  // The first unused name among numbers 0 to 9999; if all exist, the path stays empty and the copy
  // fails.
  for (int k = 0; k <= 9999 && path.empty(); ++k) {
    const fs::path candidate = folder / ("t1$$$" + std::to_string(k) + ".bmp");
    if (!fs::exists(candidate, ec)) path = candidate.string();
  }
  if (!path.empty() && copy.save(QString::fromStdString(path), "BMP")) {
    viewer_->LoadFiles({path}, nullptr);
    TDM& dm = viewer_->Catalogue();
    // The remembered image's new index, raised to 0 when it is not found or nothing was
    // remembered.
    const int index =
        remembered ? dm.IndexInWindow(windowNumber_, remembered, viewer_->SeriesMode()) : 0;
    viewer_->SetActiveIndex(std::max(index, 0));
    viewer_->Navigate(kRefresh);
  } else {
    DebugLogf("Scout copy not written: %s", path.c_str());
    path.clear();
  }
  // The buffer was reused at scout size, so it is rendered again at box size with rulers.
  RenderPicture(box_->width(), box_->height(), true);
  box_->update();
  return path;
}

}  // namespace lumora
