// Cine playback: a sequence of frames (the frames of one multi-frame image, or the images
// of a series one after the other) is rendered once into bitmaps with the window of the
// viewer's active image, then played from memory by a timer into one image cell. The
// small always-on-top cine panel holds the controls and owns the bitmaps.
#pragma once

#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "image/Bitmap24.h"

class QLabel;
class QProgressBar;
class QToolButton;

namespace lumora {

class TDibBase;
class TCineControlForm;

// The play interval in milliseconds for a frame time text (0018,1063): its integer part
// (the text before the first '.'), or 200 when that is empty, not a number or not positive.
int CineInterval(const std::string& frameTime);

// The frame track: a slider that also shows the loop marks ("from" and "to").
class TCineTrackBar : public QSlider {
  Q_OBJECT
 public:
  explicit TCineTrackBar(QWidget* parent);
  // -1: no mark.
  void SetSelection(int start, int end);
  void ClearSelection() { SetSelection(-1, -1); }
  int SelectionStart() const { return selStart_; }
  int SelectionEnd() const { return selEnd_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int selStart_ = -1, selEnd_ = -1;
};

// What the panel draws into: a black surface laid over the cell (inside its two-pixel
// frame) while the panel runs, painting the current frame. Mouse presses pass through to
// the cell below.
class TCineScreen : public QWidget {
  Q_OBJECT
 public:
  TCineScreen(QWidget* cell, const TCineControlForm& panel);

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FollowCell();
  const TCineControlForm& panel_;
};

class TCineControlForm : public QWidget {
  Q_OBJECT
 public:
  // Whether the source image still exists; asked before each use of it, since the viewer
  // may close images while the panel runs.
  using ImageCheck = std::function<bool(const TDibBase*)>;

  explicit TCineControlForm(QWidget* owner);
  ~TCineControlForm() override;

  void SetImageCheck(ImageCheck check) { imageCheck_ = std::move(check); }

  // A new playback: the source image whose window is used, and the cell (its rectangle
  // `target`, in the cell's coordinates) the frames are shown in.
  void CineSetup(TDibBase* source, QWidget* canvas, const QRect& target);
  void CineAddFile(const std::string& path);
  // Renders the sequence, letting the event loop run after each frame; returns when it is
  // done, cancelled (stop button, Escape) or the panel is closed meanwhile.
  void CineRender();
  // Ends the playback: cancels a rendering, stops, frees the bitmaps, forgets the files.
  void CineClose();

  bool Running() const { return running_; }
  bool Rendering() const { return rendering_; }
  int FrameCount() const { return int(frames_.size()); }
  const Bitmap24& Frame(int i) const { return *frames_[std::size_t(i)]; }
  // Bytes held by the rendered bitmaps (0 once the playback has ended).
  std::size_t FrameBytes() const;
  int Current() const { return current_; }
  int From() const { return from_; }
  int To() const { return to_; }
  bool Fit() const { return fit_; }
  const std::vector<std::string>& Files() const { return files_; }
  QTimer& Timer() { return timer_; }
  QWidget* Screen() const { return screen_; }

  // ---- controls (public for the viewer and for tests) ----
  void Play();
  void Stop();
  void ToStart();
  void ToEnd();
  void MarkFrom();
  void MarkTo();
  // One timer step: the next frame, back to "from" after "to".
  void Tick();

  QLabel* FrameLabel() const { return frameLabel_; }
  QLabel* SpeedLabel() const { return speedLabel_; }
  QToolButton* StartButton() const { return startButton_; }
  QToolButton* PlayButton() const { return playButton_; }
  QToolButton* StopButton() const { return stopButton_; }
  QToolButton* EndButton() const { return endButton_; }
  QToolButton* FromButton() const { return fromButton_; }
  QToolButton* ToButton() const { return toButton_; }
  TCineTrackBar* Track() const { return track_; }
  QSlider* SpeedBar() const { return speedBar_; }
  QProgressBar* Progress() const { return progress_; }

  // Draws frame `current` into the cell surface (`painter` covers the cell less its frame).
  void PaintCurrent(QPainter& painter, const QSize& area) const;

 signals:
  // A frame was shown (track moved); `index` counts from 0.
  void FrameShown(int index);
  // One more frame is rendered: `done` of `total` of the current file, or of the files.
  void RenderProgress(int done, int total);
  // The user closed the panel with the window manager.
  void Closed();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  struct Remembered {
    int centre = 0, width = 0;
    double zoom = 1.0;
    int cx = 0, cy = 0;
    bool operator==(const Remembered&) const = default;
  };
  bool SourceAlive() const;
  Remembered WindowOf(const TDibBase& image) const;
  // Renders `image` (its current frame) with the remembered window into a new bitmap.
  void AppendFrame(TDibBase& image, bool setZoom);
  // Sets the timer, the speed bar and the loop over the frames rendered, shows frame 0.
  void FinishRender();
  void ShowFrame(int i);
  void SetFrameLabel(int index, int count, const char* format);
  void ClearFrames();
  void SetInterval(int ms);
  void ShowProgress(bool on);

  ImageCheck imageCheck_;
  TDibBase* source_ = nullptr;
  QPointer<QWidget> canvas_;
  QRect target_;
  QPointer<TCineScreen> screen_;
  std::vector<std::string> files_;
  std::vector<std::unique_ptr<Bitmap24>> frames_;
  int current_ = 0, from_ = 0, to_ = 0;
  Remembered remembered_;
  bool running_ = false;
  bool abort_ = false;      // the panel closed: the rendering stops and keeps nothing
  bool cancelled_ = false;  // stop pressed: the rendering stops and keeps what it made
  bool rendering_ = false;
  unsigned generation_ = 0;  // a new rendering ends any older one still on the stack
  bool fit_ = false;

  QTimer timer_;
  QLabel* frameLabel_ = nullptr;
  QLabel* speedLabel_ = nullptr;
  QToolButton* startButton_ = nullptr;
  QToolButton* playButton_ = nullptr;
  QToolButton* stopButton_ = nullptr;
  QToolButton* endButton_ = nullptr;
  QToolButton* fromButton_ = nullptr;
  QToolButton* toButton_ = nullptr;
  TCineTrackBar* track_ = nullptr;
  QSlider* speedBar_ = nullptr;
  QProgressBar* progress_ = nullptr;
};

}  // namespace lumora
