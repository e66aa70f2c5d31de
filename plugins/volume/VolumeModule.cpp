// The volume-rendering module: keeps the volume the viewer hands over slice by slice, and
// shows it as a ray-cast volume rendering (StartMPR) or a maximum intensity projection
// (StartMIP) in a render window of its own, turned with the left button and zoomed with the
// right button or the wheel. The call returns when the window closes, also when it is
// destroyed from outside without a close message.
//
// With LUMORA_VOLUME_SNAPSHOT=FILE.ppm in the environment the window renders once off the
// screen, writes that picture as a binary PPM and closes, so that the rendering can be
// checked without a user.
#include <poll.h>
#include <vtkCamera.h>
#include <vtkColorTransferFunction.h>
#include <vtkImageData.h>
#include <vtkInteractorStyleTrackballCamera.h>
#include <vtkNew.h>
#include <vtkPiecewiseFunction.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkSmartPointer.h>
#include <vtkSmartVolumeMapper.h>
#include <vtkUnsignedCharArray.h>
#include <vtkVolume.h>
#include <vtkVolumeProperty.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "views/VolumeModuleApi.h"

// Last: its macros clash with names the other headers use.
#include <X11/Xlib.h>

#define ORVE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct Volume {
  int width = 0, height = 0, count = 0;
  vtkSmartPointer<vtkImageData> data;
};
Volume g_volume;

// Values above this span are read as CT: the viewer sends modality values less the
// series' minimum, which for CT is air at about -1024 HU.
constexpr double kCtSpan = 1500;

void ValueRange(double& lo, double& hi) {
  double r[2] = {0, 0};
  g_volume.data->GetScalarRange(r);
  lo = r[0];
  hi = std::max(r[1], r[0] + 1);
}

// Composite ray casting: CT shows bone and contrast over faint soft tissue; MR shows the
// brighter half of its range as tissue.
void CompositeTransfer(vtkVolumeProperty& property) {
  double lo, hi;
  ValueRange(lo, hi);
  vtkNew<vtkColorTransferFunction> colour;
  vtkNew<vtkPiecewiseFunction> opacity;
  if (hi - lo >= kCtSpan) {
    const double air = lo + 0;  // about -1024 HU
    const auto hu = [air](double h) { return air + 1024 + h; };
    colour->AddRGBPoint(hu(-1024), 0, 0, 0);
    colour->AddRGBPoint(hu(-200), 0.55, 0.25, 0.15);
    colour->AddRGBPoint(hu(40), 0.85, 0.45, 0.35);
    colour->AddRGBPoint(hu(300), 1.0, 0.93, 0.8);
    colour->AddRGBPoint(hu(1500), 1, 1, 1);
    opacity->AddPoint(hu(-1024), 0);
    opacity->AddPoint(hu(-300), 0);
    opacity->AddPoint(hu(40), 0.05);
    opacity->AddPoint(hu(250), 0.2);
    opacity->AddPoint(hu(600), 0.75);
    opacity->AddPoint(hu(3000), 0.9);
  } else {
    const double span = hi - lo;
    colour->AddRGBPoint(lo, 0, 0, 0);
    colour->AddRGBPoint(lo + 0.3 * span, 0.6, 0.45, 0.35);
    colour->AddRGBPoint(lo + 0.7 * span, 0.95, 0.85, 0.75);
    colour->AddRGBPoint(hi, 1, 1, 1);
    opacity->AddPoint(lo, 0);
    opacity->AddPoint(lo + 0.15 * span, 0);
    opacity->AddPoint(lo + 0.5 * span, 0.35);
    opacity->AddPoint(hi, 0.8);
  }
  property.SetColor(colour);
  property.SetScalarOpacity(opacity);
  property.ShadeOn();
  property.SetAmbient(0.3);
  property.SetDiffuse(0.7);
  property.SetSpecular(0.2);
  property.SetInterpolationTypeToLinear();
}

// Maximum intensity: grey rising linearly over the whole range, every sample opaque.
void MipTransfer(vtkVolumeProperty& property) {
  double lo, hi;
  ValueRange(lo, hi);
  vtkNew<vtkColorTransferFunction> colour;
  colour->AddRGBPoint(lo, 0, 0, 0);
  colour->AddRGBPoint(hi, 1, 1, 1);
  vtkNew<vtkPiecewiseFunction> opacity;
  opacity->AddPoint(lo, 1);
  opacity->AddPoint(hi, 1);
  property.SetColor(colour);
  property.SetScalarOpacity(opacity);
  property.SetInterpolationTypeToLinear();
}

// True while the window exists on the display; a window that is gone answers with an error,
// caught here rather than ending the process through the default handler.
bool g_windowError = false;
int CatchWindowError(Display*, XErrorEvent* e) {
  g_windowError = g_windowError || e->error_code == BadWindow || e->error_code == BadDrawable;
  return 0;
}
bool WindowExists(Display* display, Window id) {
  XSync(display, False);
  g_windowError = false;
  const XErrorHandler previous = XSetErrorHandler(CatchWindowError);
  XWindowAttributes attributes;
  const Status ok = XGetWindowAttributes(display, id, &attributes);
  XSync(display, False);
  XSetErrorHandler(previous);
  return ok != 0 && !g_windowError;
}

bool WritePpm(vtkRenderWindow& window, const char* path) {
  const int* size = window.GetSize();
  const int w = size[0], h = size[1];
  vtkNew<vtkUnsignedCharArray> pixels;
  window.GetPixelData(0, 0, w - 1, h - 1, 1, pixels, 0);  // bottom row first
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  std::fprintf(f, "P6\n%d %d\n255\n", w, h);
  for (int y = h - 1; y >= 0; --y)
    std::fwrite(pixels->GetPointer(std::size_t(y) * std::size_t(w) * 3), 1, std::size_t(w) * 3, f);
  return std::fclose(f) == 0;
}

int Show(bool mip) {
  if (!g_volume.data) return 1;
  vtkNew<vtkSmartVolumeMapper> mapper;
  mapper->SetInputData(g_volume.data);
  if (mip) mapper->SetBlendModeToMaximumIntensity();
  vtkNew<vtkVolumeProperty> property;
  if (mip)
    MipTransfer(*property);
  else
    CompositeTransfer(*property);
  vtkNew<vtkVolume> volume;
  volume->SetMapper(mapper);
  volume->SetProperty(property);
  vtkNew<vtkRenderer> renderer;
  renderer->AddVolume(volume);
  renderer->SetBackground(0, 0, 0);

  // Face-on along the slice direction, rows downward as the slices show them, the volume
  // filling the window.
  double b[6];
  g_volume.data->GetBounds(b);
  const double cx = (b[0] + b[1]) / 2, cy = (b[2] + b[3]) / 2, cz = (b[4] + b[5]) / 2;
  const double extentX = std::max(b[1] - b[0], 1e-3), extentY = std::max(b[3] - b[2], 1e-3);
  vtkCamera* camera = renderer->GetActiveCamera();
  camera->ParallelProjectionOn();
  camera->SetFocalPoint(cx, cy, cz);
  camera->SetPosition(cx, cy, cz - 2 * (b[5] - b[4]) - 10 * extentY);
  camera->SetViewUp(0, -1, 0);
  camera->SetParallelScale(extentY / 2);
  if (!mip) {
    // The rendering starts turned toward the front and side, where depth shows; the
    // projection stays face-on, where it reads like the slices.
    camera->Elevation(-65);
    camera->Azimuth(25);
    camera->OrthogonalizeViewUp();
    renderer->ResetCamera();
  }
  renderer->ResetCameraClippingRange();

  vtkNew<vtkRenderWindow> window;
  const int height = 512;
  const int width = std::clamp(int(height * extentX / extentY + 0.5), 64, 2048);
  window->SetSize(width, height);
  window->AddRenderer(renderer);
  window->SetWindowName(mip ? "MIP" : "VRT");
  const char* snapshot = std::getenv("LUMORA_VOLUME_SNAPSHOT");
  if (snapshot && *snapshot) {
    window->SetOffScreenRendering(1);
    window->Render();
    const bool ok = WritePpm(*window, snapshot);
    window->Finalize();
    return ok ? 0 : 1;
  }
  vtkNew<vtkRenderWindowInteractor> interactor;
  vtkNew<vtkInteractorStyleTrackballCamera> style;
  interactor->SetInteractorStyle(style);
  interactor->SetRenderWindow(window);
  window->Render();
  interactor->Initialize();
  auto* display = static_cast<Display*>(window->GetGenericDisplayId());
  const auto id = Window(reinterpret_cast<std::uintptr_t>(window->GetGenericWindowId()));
  if (!window->IsA("vtkXOpenGLRenderWindow") || !display || !id) {
    interactor->Start();  // until the window closes
    window->Finalize();
    return 0;
  }
  // The event loop is ours rather than the interactor's Start: a window destroyed from
  // outside (a window tool, a window manager going away) sends no close message, and Start
  // would wait for ever on a window that no longer exists.
  bool gone = false;
  while (!interactor->GetDone()) {
    interactor->ProcessEvents();
    if (!WindowExists(display, id)) {
      gone = true;
      break;
    }
    pollfd events{ConnectionNumber(display), POLLIN, 0};
    if (XPending(display) == 0) poll(&events, 1, 100);
  }
  // A destroyed window cannot be finalized; the process ends soon after anyway.
  if (!gone) window->Finalize();
  return 0;
}

// Nothing thrown inside VTK may cross the C boundary.
template <typename F>
int Guarded(F f) {
  try {
    return f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "libviv5: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "libviv5: unknown failure\n");
  }
  return 1;
}

}  // namespace

ORVE_EXPORT int Orve_InitvtkData(int width, int height, int count, double spacingX, double spacingY,
                                 double spacingZ) {
  return Guarded([&] {
    g_volume = {};
    if (width <= 0 || height <= 0 || count <= 0) return 1;
    g_volume.width = width;
    g_volume.height = height;
    g_volume.count = count;
    g_volume.data = vtkSmartPointer<vtkImageData>::New();
    g_volume.data->SetDimensions(width, height, count);
    g_volume.data->SetSpacing(spacingX > 0 ? spacingX : 1, spacingY > 0 ? spacingY : 1,
                              spacingZ > 0 ? spacingZ : 1);
    g_volume.data->AllocateScalars(VTK_SHORT, 1);
    std::memset(g_volume.data->GetScalarPointer(), 0,
                std::size_t(width) * std::size_t(height) * std::size_t(count) * sizeof(short));
    return 0;
  });
}

ORVE_EXPORT int Orve_CopyImage(const short* buffer, int index) {
  if (!g_volume.data || !buffer || index < 0 || index >= g_volume.count) return 1;
  auto* slice = static_cast<short*>(g_volume.data->GetScalarPointer(0, 0, index));
  std::memcpy(slice, buffer,
              std::size_t(g_volume.width) * std::size_t(g_volume.height) * sizeof(short));
  g_volume.data->Modified();
  return 0;
}

ORVE_EXPORT int Orve_StartMPR(int) {
  return Guarded([] { return Show(false); });
}

ORVE_EXPORT int Orve_StartMIP(int) {
  return Guarded([] { return Show(true); });
}
