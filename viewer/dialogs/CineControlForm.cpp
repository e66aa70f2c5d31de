/*
 * Plays a loop of frames over a viewer cell. CineSetup binds the panel to a source image and
 * canvas, CineAddFile queues paths, and CineRender loads each file and renders every frame to a
 * 24-bit bitmap using the source's window and zoom. FinishRender then takes the timer interval
 * from the source's frame time. TCineScreen, a child of the cell, paints the current frame through
 * PaintCurrent. The track bar's value drives ShowFrame, and Tick advances it between the from and
 * to marks. The frames' bytes are reported to the shared pixel cache, and reported as zero
 * whenever the frames are cleared.
 */
#include "viewer/dialogs/CineControlForm.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QToolButton>
#include <algorithm>
#include <charconv>

#include "dicom/Counters.h"
#include "image/DibAvi.h"
#include "image/DibDcm.h"
#include "platform/DebugLog.h"
#include "platform/IniFile.h"
#include "viewer/catalogue/DetectFileKind.h"
#include "viewer/settings/Texts.h"
#include "viewer/settings/ViewerSettings.h"

namespace lumora {

namespace {

// 200 ms plays at 5 frames a second.
constexpr int kDefaultInterval = 200;  // ms, when the file gives no usable frame time
constexpr int kMinSpeed = 1, kMaxSpeed = 50, kStartSpeed = 25;  // frames per second

// The image object each file kind becomes; kinds without an entry cannot be played.
struct KindMaker {
  FileKind kind;
  std::unique_ptr<TDibBase> (*make)();
};
// Bitmaps and JPEGs load through the base class; DICOM and movies get their own readers.
const KindMaker kMakers[] = {
    {kFileBitmap, [] { return std::make_unique<TDibBase>(); }},
    {kFileJpeg, [] { return std::make_unique<TDibBase>(); }},
    {kFileDicom, []() -> std::unique_ptr<TDibBase> { return std::make_unique<TDibDcm>(); }},
    {kFileMovie, []() -> std::unique_ptr<TDibBase> { return std::make_unique<TDibAvi>(); }},
};

// Any kind not listed, such as kFileIma or kFileNotImage, gives null, which ends the whole
// rendering.
std::unique_ptr<TDibBase> MakeImage(FileKind kind) {
  for (const KindMaker& m : kMakers)
    if (m.kind == kind) return m.make();
  return nullptr;
}

}  // namespace

// The fraction is cut off and surrounding spaces are trimmed. For example, " 40.5 " gives 40. An
// empty string, non-digits, "0" or "-3" all give 200.
int CineInterval(const std::string& frameTime) {
  std::string text = frameTime.substr(0, frameTime.find('.'));
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return kDefaultInterval;
  text = text.substr(first, text.find_last_not_of(' ') - first + 1);
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A zero or negative time would stop the speed bar's division and spin the timer.
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0) return kDefaultInterval;
  return value;
}

// ---------------------------------------------------------------- track bar

TCineTrackBar::TCineTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
  setTickPosition(QSlider::NoTicks);
  // The range stays empty until FinishRender sets the last frame.
  setRange(0, 0);
}

void TCineTrackBar::SetSelection(int start, int end) {
  selStart_ = start;
  selEnd_ = end;
  update();
}

void TCineTrackBar::paintEvent(QPaintEvent* event) {
  QSlider::paintEvent(event);
  // Negative marks are not drawn; only marks at zero or above get a triangle.
  if (selStart_ < 0 && selEnd_ < 0) return;
  QStyleOptionSlider opt;
  initStyleOption(&opt);
  const QRect groove =
      style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
  const QRect handle =
      style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
  // Values map onto the groove minus one handle width, shifted by half a handle, so each triangle
  // sits under the handle's centre at that value.
  const int span = std::max(groove.width() - handle.width(), 0);
  const auto xOf = [&](int v) {
    return groove.x() + handle.width() / 2 +
           QStyle::sliderPositionFromValue(minimum(), maximum(), v, span, opt.upsideDown);
  };
  QPainter p(this);
  p.setPen(Qt::NoPen);
  p.setBrush(palette().color(QPalette::Highlight));
  // A small triangle under the groove at each mark, pointing up at it.
  for (int v : {selStart_, selEnd_}) {
    if (v < 0) continue;
    const int x = xOf(v), y = height() - 1;
    const QPoint tri[3] = {QPoint(x, y - 5), QPoint(x - 4, y), QPoint(x + 4, y)};
    p.drawPolygon(tri, 3);
  }
}

// ---------------------------------------------------------------- screen

TCineScreen::TCineScreen(QWidget* cell, const TCineControlForm& panel)
    : QWidget(cell), panel_(panel) {
  setObjectName("CineScreen");
  // paintEvent fills every pixel black first, so Qt need not clear the background.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Clicks pass through to the cell underneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // The panel watches the cell's resizes so the overlay keeps a 2-pixel inset; its width and
  // height never go below zero.
  cell->installEventFilter(this);
  FollowCell();
  show();
  raise();
}

void TCineScreen::FollowCell() {
  const QWidget* cell = parentWidget();
  setGeometry(2, 2, std::max(cell->width() - 4, 0), std::max(cell->height() - 4, 0));
}

bool TCineScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) FollowCell();
  return QWidget::eventFilter(watched, event);
}

void TCineScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  // panel_ is a reference, and the panel deletes its overlay in its destructor, CineSetup and
  // CineClose.
  panel_.PaintCurrent(painter, size());
}

// ---------------------------------------------------------------- panel

TCineControlForm::TCineControlForm(QWidget* owner)
    : QWidget(owner,
              Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName("CineControlForm");
  setWindowTitle("Cine vezérlő panel");
  setFixedSize(384, 58);

  // The placeholder text matches the width of the "%04d/%04d" label.
  frameLabel_ = new QLabel("0000/0000", this);
  frameLabel_->setObjectName("FrameLabel");
  frameLabel_->setGeometry(4, 4, 110, 18);

  // Each row makes a 24 x 24 button at (x, y), shows a standard icon or the given text, connects
  // its click to the member, and stores it in the field.
  const struct {
    QToolButton** button;
    const char* name;
    QStyle::StandardPixmap icon;
    const char* text;  // when there is no standard picture
    int x, y;
    void (TCineControlForm::*action)();
  } buttons[] = {
      {&startButton_, "StartButton", QStyle::SP_MediaSkipBackward, nullptr, 4, 26,
       &TCineControlForm::ToStart},
      {&playButton_, "PlayButton", QStyle::SP_MediaPlay, nullptr, 28, 26, &TCineControlForm::Play},
      {&stopButton_, "StopButton", QStyle::SP_MediaStop, nullptr, 52, 26, &TCineControlForm::Stop},
      {&endButton_, "EndButton", QStyle::SP_MediaSkipForward, nullptr, 76, 26,
       &TCineControlForm::ToEnd},
      {&fromButton_, "FromButton", QStyle::SP_CustomBase, "[", 120, 2, &TCineControlForm::MarkFrom},
      {&toButton_, "ToButton", QStyle::SP_CustomBase, "]", 348, 2, &TCineControlForm::MarkTo},
  };
  for (const auto& b : buttons) {
    auto* button = new QToolButton(this);
    button->setObjectName(b.name);
    button->setGeometry(b.x, b.y, 24, 24);
    if (b.text) {
      button->setText(b.text);
    } else {
      button->setIcon(style()->standardIcon(b.icon));
    }
    connect(button, &QToolButton::clicked, this, b.action);
    *b.button = button;
  }
  // The checked state shows playback. Play and Stop set it, and refusals uncheck it.
  playButton_->setCheckable(true);

  track_ = new TCineTrackBar(this);
  track_->setObjectName("FrameTrack");
  track_->setGeometry(144, 5, 202, 24);
  // Both Tick and hand dragging show frames through this signal.
  connect(track_, &QSlider::valueChanged, this, &TCineControlForm::ShowFrame);

  speedBar_ = new QSlider(Qt::Horizontal, this);
  speedBar_->setObjectName("SpeedBar");
  speedBar_->setGeometry(152, 28, 150, 21);
  speedBar_->setRange(kMinSpeed, kMaxSpeed);
  speedBar_->setValue(kStartSpeed);
  speedBar_->setTickPosition(QSlider::TicksBelow);
  speedBar_->setTickInterval(5);
  // The connection is made only after the start value is set, because the slot writes to
  // speedLabel_, which is created below. For example, 25 fps gives 1000 / 25 = 40 ms.
  connect(speedBar_, &QSlider::valueChanged, this, [this](int fps) {
    timer_.setInterval(1000 / std::max(fps, 1));
    speedLabel_->setText(QString::asprintf("%d frame/sec", fps));
  });

  speedLabel_ = new QLabel("frame/sec", this);
  speedLabel_->setObjectName("SpeedLabel");
  // To the panel's right edge, in a font small enough for "25 frame/sec" whole.
  speedLabel_->setGeometry(324, 32, 60, 16);
  speedLabel_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont small = speedLabel_->font();
  small.setPixelSize(9);
  speedLabel_->setFont(small);

  // While the frames are being rendered a progress bar takes the speed bar's place.
  progress_ = new QProgressBar(this);
  progress_->setObjectName("RenderProgress");
  // It takes the same rectangle as the speed bar, and ShowProgress shows exactly one of the two.
  progress_->setGeometry(152, 28, 150, 21);
  progress_->setTextVisible(false);
  progress_->hide();

  timer_.setInterval(50);
  connect(&timer_, &QTimer::timeout, this, &TCineControlForm::Tick);
}

TCineControlForm::~TCineControlForm() {
  // abort_ makes a rendering still inside processEvents skip FinishRender. Setting outside bytes
  // to 0 hands the frames' share back to the cache.
  abort_ = true;
  timer_.stop();
  delete screen_.data();
  TPixelCache::Shared().SetOutsideBytes(0);
}

std::size_t TCineControlForm::FrameBytes() const {
  std::size_t n = 0;
  for (const auto& f : frames_) n += f->SizeInBytes();
  return n;
}

// imageCheck_, when set, confirms the pointer still names a live image. Without a pixel map there
// are no settings to copy.
bool TCineControlForm::SourceAlive() const {
  return source_ && (!imageCheck_ || imageCheck_(source_)) && source_->pixelMap;
}

// These are the settings each frame is rendered with, and Play compares them to spot a change.
TCineControlForm::Remembered TCineControlForm::WindowOf(const TDibBase& image) const {
  const TPixelMap& map = *image.pixelMap;
  return {map.WindowCenter(), map.WindowWidth(), map.Zoom(), map.CenterX(), map.CenterY()};
}

// The timer stops before the frames are cleared, so Tick never runs on an emptied list. The old
// overlay goes before a new one is made; a null canvas leaves no overlay.
void TCineControlForm::CineSetup(TDibBase* source, QWidget* canvas, const QRect& target) {
  timer_.stop();
  track_->ClearSelection();
  from_ = 0;
  running_ = false;
  abort_ = cancelled_ = false;
  source_ = source;
  target_ = target;
  files_.clear();
  ClearFrames();
  delete screen_.data();
  canvas_ = canvas;
  if (canvas) screen_ = new TCineScreen(canvas, *this);
}

void TCineControlForm::CineAddFile(const std::string& path) {
  files_.push_back(path);
}

void TCineControlForm::CineRender() {
  // Every call takes a new generation. If processEvents lets Play or another call start a newer
  // rendering, the older loop sees the mismatch in goOn and stops.
  const unsigned generation = ++generation_;
  abort_ = cancelled_ = false;
  rendering_ = true;
  timer_.stop();
  playButton_->setChecked(false);
  ClearFrames();
  if (screen_) screen_->update();
  ShowProgress(true);

  QPointer<TCineControlForm> self(this);
  // Whether this rendering may go on after the event loop ran.
  const auto goOn = [&] { return self && generation_ == generation && !abort_ && !cancelled_; };
  const auto step = [&](int done, int total) {
    SetFrameLabel(done, total, "%04d / %04d");
    progress_->setRange(0, total);
    progress_->setValue(done);
    emit RenderProgress(done, total);
    // A slot connected to RenderProgress may have destroyed the panel, so nothing is touched after
    // that.
    if (!self) return false;
    QCoreApplication::processEvents();
    return goOn();
  };

  // When `more` turns false, both the file loop and the frame loop end.
  bool more = true;
  for (std::size_t f = 0; more && f < files_.size(); ++f) {
    if (!SourceAlive()) break;
    // The settings are read again for each file, so changes made while rendering apply to later
    // files.
    remembered_ = WindowOf(*source_);
    const std::string path = files_[f];
    const FileKind kind = DetectFileKind(path);
    std::unique_ptr<TDibBase> image = MakeImage(kind);
    if (!image) {
      DebugLogf("Cine: cannot play %s", path.c_str());
      // An unplayable kind ends the whole rendering. A file that fails to load is only skipped.
      break;
    }
    bool loaded = image->Load(path, 0, true) == 0 && image->pixelMap;
    // A DICOM video plays through the movie reader.
    if (!loaded && kind == kFileDicom && IsDicomVideo(path)) {
      image = std::make_unique<TDibAvi>();
      loaded = image->Load(path, 0, true) == 0 && image->pixelMap;
    }
    if (!loaded) {
      DebugLogf("Cine: not loaded %s", path.c_str());
      continue;
    }
    // Multi-frame files report progress in frames of that file and keep their own zoom. Single
    // images report progress in files and take the source's zoom.
    if (image->frameCount > 1) {
      const int n = image->frameCount;
      for (int k = 0; more && k < n; ++k) {
        // Frame 0 is already current after Load.
        if (k > 0) image->GoToFrame(k);
        if (!image->pixelMap || !image->pixelMap->HasPixels()) {
          DebugLogf("Cine: frame %d of %s not read", k, path.c_str());
          break;
        }
        AppendFrame(*image, false);
        more = step(k + 1, n);
      }
    } else {
      AppendFrame(*image, true);
      more = step(int(f) + 1, int(files_.size()));
    }
  }
  // Closed, destroyed or overtaken by a newer rendering: nothing more of this one.
  if (!self || generation_ != generation) return;
  rendering_ = false;
  ShowProgress(false);
  // abort_, set by CineClose and the destructor, drops the result. cancelled_, set by Stop, still
  // finishes with the frames gathered so far.
  if (abort_) return;
  FinishRender();
}

void TCineControlForm::AppendFrame(TDibBase& image, bool setZoom) {
  TPixelMap& map = *image.pixelMap;
  map.SetWindowCenter(remembered_.centre);
  map.SetWindowWidth(remembered_.width);
  if (setZoom) map.SetZoom(remembered_.zoom);
  map.SetCenter(remembered_.cx, remembered_.cy);
  // The cell's image area when the image fills it, else the image at its own size.
  const int areaW = target_.width() - 4, areaH = target_.height() - 4;
  int w = map.Width(), h = map.Height();
  if (w >= areaW && h >= areaH) {
    w = areaW;
    h = areaH;
  }
  if (w <= 0 || h <= 0) return;
  auto bitmap = std::make_unique<Bitmap24>(w, h);
  map.SetViewport(w, h, 3);
  map.Render(*bitmap, image.sourceKind, true);
  frames_.push_back(std::move(bitmap));
  // The newest frame is shown while rendering goes on.
  current_ = int(frames_.size()) - 1;
  // The loop's frames share the pixel budget with the images: others give theirs back.
  TPixelCache& cache = TPixelCache::Shared();
  // The cache counts the frames against its budget and trims other images to make room.
  cache.SetOutsideBytes(FrameBytes());
  cache.Trim();
  if (screen_) screen_->update();
}

void TCineControlForm::FinishRender() {
  SetInterval(CineInterval(SourceAlive() ? source_->frameTime : std::string()));
  // With no frames, last is 0, so the track's range stays 0..0.
  const int last = std::max(FrameCount() - 1, 0);
  current_ = from_ = 0;
  to_ = last;
  // Signals are blocked so the range change does not call ShowFrame; it is called once below, even
  // when the value was already 0.
  track_->blockSignals(true);
  track_->setMaximum(last);
  track_->setValue(0);
  track_->blockSignals(false);
  ShowFrame(0);
}

void TCineControlForm::SetInterval(int ms) {
  timer_.setInterval(ms);
  // The bar shows the rate nearest the file's; moving it is what changes the interval.
  const int fps = std::clamp(1000 / ms, kMinSpeed, kMaxSpeed);
  // Blocking keeps the bar's slot from rounding the interval. For example, 70 ms shows 14 fps,
  // which the slot would turn into 71 ms.
  speedBar_->blockSignals(true);
  speedBar_->setValue(fps);
  speedBar_->blockSignals(false);
  speedLabel_->setText(QString::asprintf("%d frame/sec", fps));
}

void TCineControlForm::ShowFrame(int i) {
  // Indices outside the rendered frames are ignored.
  if (i < 0 || i >= FrameCount()) return;
  // Moving the track by hand also moves the playback there.
  current_ = i;
  SetFrameLabel(i + 1, FrameCount(), "%04d/%04d");
  if (screen_) screen_->update();
  emit FrameShown(i);
}

// Current frame first, then the count: "0002/0030".
void TCineControlForm::SetFrameLabel(int index, int count, const char* format) {
  frameLabel_->setText(QString::asprintf(format, index, count));
}

void TCineControlForm::PaintCurrent(QPainter& painter, const QSize& area) const {
  if (current_ < 0 || current_ >= FrameCount()) return;
  const Bitmap24& f = Frame(current_);
  if (f.Width() <= 0 || f.Height() <= 0) return;
  // The QImage wraps the frame's bytes without copying them, so the frame must live through the
  // paint. The bytes are in blue-green-red order with the frame's own stride.
  const QImage view(f.Bytes(), f.Width(), f.Height(), qsizetype(f.Stride()), QImage::Format_BGR888);
  if (fit_) {
    // Example: a 400 x 300 frame in an 800 x 800 area scales by min(2, 2.67) = 2, drawing 800 x
    // 600 at (0, 100).
    const double scale =
        std::min(double(area.width()) / f.Width(), double(area.height()) / f.Height());
    const int w = int(f.Width() * scale), h = int(f.Height() * scale);
    painter.drawImage(QRect((area.width() - w) / 2, (area.height() - h) / 2, w, h), view);
  } else {
    // At its own size the frame is centred. A frame larger than the area gets negative offsets and
    // is cropped on both sides.
    painter.drawImage((area.width() - f.Width()) / 2, (area.height() - f.Height()) / 2, view);
  }
}

void TCineControlForm::ClearFrames() {
  frames_.clear();
  // shrink_to_fit releases the vector's storage as well as the bitmaps.
  frames_.shrink_to_fit();
  current_ = 0;
  TPixelCache::Shared().SetOutsideBytes(0);
}

void TCineControlForm::ShowProgress(bool on) {
  progress_->setVisible(on);
  speedBar_->setVisible(!on);
}

// ---------------------------------------------------------------- controls

void TCineControlForm::Play() {
  // A click checks the button before this runs, so each refusal unchecks it again.
  if (rendering_ || frames_.empty()) {
    playButton_->setChecked(false);
    return;
  }
  if (SourceAlive()) {
    const Remembered now = WindowOf(*source_);
    // If the window or zoom changed since rendering, the frames are rendered again first; the
    // centre is not compared. Afterwards the panel may be gone, empty, or overtaken by another
    // rendering that is still running.
    if (now.centre != remembered_.centre || now.width != remembered_.width ||
        now.zoom != remembered_.zoom) {
      QPointer<TCineControlForm> self(this);
      CineRender();
      if (!self || frames_.empty() || rendering_) return;
    }
  }
  playButton_->setChecked(true);
  timer_.start();
}

void TCineControlForm::Stop() {
  // During rendering, cancelled_ fails goOn at the next step, and the frames gathered so far are
  // kept.
  if (rendering_) cancelled_ = true;
  timer_.stop();
  playButton_->setChecked(false);
}

void TCineControlForm::Tick() {
  if (frames_.empty()) {
    timer_.stop();
    return;
  }
  int next = current_ + 1;
  // After to_ playback wraps to from_. For example, with marks 3 and 7, frame 7 is followed by 3.
  if (next > to_) next = from_;
  // setValue emits no signal when the value is unchanged, so ShowFrame is called directly in that
  // case.
  if (track_->value() == next) {
    ShowFrame(next);
  } else {
    track_->setValue(next);
  }
}

void TCineControlForm::ToStart() {
  // This uses the same rule as Tick: call ShowFrame directly when the track already has the value.
  track_->value() == from_ ? ShowFrame(from_) : track_->setValue(from_);
}

void TCineControlForm::ToEnd() {
  track_->value() == to_ ? ShowFrame(to_) : track_->setValue(to_);
}

void TCineControlForm::MarkFrom() {
  const int pos = track_->value();
  // From stays before to and never below 0. For example, with to_ = 10, position 12 gives from 9
  // and position 5 gives 5.
  from_ = std::max(pos > to_ ? to_ - 1 : pos, 0);
  track_->SetSelection(from_, to_);
}

void TCineControlForm::MarkTo() {
  const int pos = track_->value();
  // To stays after from and within the frames. For example, with from_ = 4, position 2 gives 5,
  // capped at the last frame.
  to_ = std::min(pos < from_ ? from_ + 1 : pos, std::max(FrameCount() - 1, 0));
  track_->SetSelection(from_, to_);
}

// ---------------------------------------------------------------- showing and closing

void TCineControlForm::showEvent(QShowEvent* event) {
  running_ = true;
  setWindowTitle(QString::fromStdString(LocalText(319, "Cine vezérlő panel")));
  // The setting is read on every show, so a change applies the next time the panel opens.
  fit_ = ReadViewerSettings(IniFile(SettingsFolder() / "lumora.ini")).aviFitToWindow;
  QWidget::showEvent(event);
}

void TCineControlForm::CineClose() {
  // abort_ stops a running rendering from finishing. The panel is only hidden and can be set up
  // again.
  abort_ = true;
  timer_.stop();
  running_ = false;
  rendering_ = false;
  playButton_->setChecked(false);
  ShowProgress(false);
  ClearFrames();
  files_.clear();
  delete screen_.data();
  hide();
}

void TCineControlForm::closeEvent(QCloseEvent* event) {
  CineClose();
  event->accept();
  // Closed is emitted after the panel has cleared its frames and hidden.
  emit Closed();
}

void TCineControlForm::keyPressEvent(QKeyEvent* event) {
  // Escape stops playback and is not passed on.
  if (event->key() == Qt::Key_Escape) {
    Stop();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace lumora
