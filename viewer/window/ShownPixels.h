// Keeps the pixels of what the window shows in memory within the pixel budget: the images
// on screen and the active one are pinned, and the released images of the page on screen
// and the pages after it are decoded ahead on a worker thread, in order, so that paging
// forward finds their pixels ready.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "image/DibDcm.h"

namespace lumora {

class TDibBase;

class TShownPixels {
 public:
  TShownPixels();
  ~TShownPixels();
  TShownPixels(const TShownPixels&) = delete;
  TShownPixels& operator=(const TShownPixels&) = delete;

  // `shown`: the images on screen and the active one; `following`: those of the next pages,
  // in paging order. Without `decodeAhead` (while files load, whose own batch decodes
  // ahead) nothing is started.
  void Show(const std::vector<const TDibBase*>& shown,
            const std::vector<const TDibBase*>& following, bool decodeAhead);
  // Ends decoding ahead (waits for the frame under way).
  void Stop();

 private:
  std::unique_ptr<TDibDcm::LoadBatch> ahead_;
  std::vector<std::string> aheadPaths_;
};

}  // namespace lumora
