// Reads arbitrary bytes as a presentation state, applies it to a small real image, draws the
// image with the state's elements, and encodes every element back as a graphic object.
// The same bytes are also read as an image header carrying its own annotations.
#include <QGuiApplication>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "dicom/DicomCodec.h"
#include "image/Bitmap24.h"
#include "image/DibDcm.h"
#include "measure/MeasureElement.h"
#include "platform/DebugLog.h"
#include "views/PresentationState.h"

namespace {

// The texts of the elements need the fonts of a GUI application. It is never destroyed:
// at exit Qt's own statics may already be gone.
QGuiApplication* app = nullptr;

void EncodeAll(const lumora::TDibBase& object) {
  for (const auto& g : object.Graphics())
    if (const auto* m = dynamic_cast<const lumora::TMeasureElement*>(g.second.get()))
      lumora::EncodeGraphicObject(*m);
}

}  // namespace

// Font lookup keeps a cache that fontconfig frees only on request.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  (void)argc;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int qtArgc = 1;
  app = new QGuiApplication(qtArgc, *argv);
  // The readers log every object they skip; thousands of lines a second would only slow the run.
  lumora::SetDebugSink([](std::string_view) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lumora::DicomCodec codec;
  auto ds = codec.ReadMemory(data, size, true);
  if (!ds) return 0;

  lumora::TDibBase state;
  lumora::ReadPresentationState(state, *ds);
  EncodeAll(state);
  lumora::PresentationStateView view = lumora::PresentationStateOf(state);

  lumora::TDibDcm image;
  if (!lumora::LoadImageFrame(image, LUMORA_FUZZ_IMAGE, 0).empty()) std::abort();
  image.ApplyPresentationState(view, 64, 48, 32, 24, 2);
  lumora::ReadPresentationModules(image, *ds);  // as if the image carried them itself
  if (image.pixelMap) {
    lumora::Bitmap24 bitmap{64, 48};
    image.pixelMap->Render(bitmap, image.sourceKind, false);
    image.DrawGraphElements(bitmap);
    lumora::PresentationValuesOf(image);
  }
  EncodeAll(image);
  return 0;
}
