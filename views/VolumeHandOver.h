// Handing one series to the volume-rendering module: the order and spacing of the slices,
// the subsampling divisor, the value scale that keeps every value within 16384, and the
// streaming of the slices through one reusable buffer, each source image released as soon
// as it has been sent so that a large series never sits in memory twice.
#pragma once

#include <functional>
#include <vector>

#include "image/PixelBuffer.h"
#include "views/VolumeModuleApi.h"

namespace lumora {

class TDibBase;

struct VolumePlan {
  std::vector<TDibBase*> slices;  // in the order they are sent
  int width = 0, height = 0;      // as sent (divided)
  int divisor = 1;                // 1, 2 or 4
  double spacingX = 0, spacingY = 0, spacingZ = 0;
  int minimum = 0, maximum = 0;  // modality values over the series
  double scale = 1.0;
  bool Empty() const { return slices.empty(); }
};

// Plans the hand-over of a series' images: ordered along the slice direction (Slice
// Location, or Image Position when the locations do not tell the slices apart), head
// first unless the first image's Patient Orientation holds an "F"; images of another
// size than the first left out. The slice distance is that of the first two slices, or the
// slice thickness when they lie at one place. Divisors other than 2 and 4 count as 1.
VolumePlan PlanVolume(std::vector<TDibBase*> images, int divisor);

// Calls InitvtkData, then CopyImage for every slice in order (each value
// trunc((modality value - minimum) * scale), averaged over 2 x 2 blocks for divisor 2, the
// top-left pixel of 4 x 4 blocks for divisor 4), calling `sent` with each image right after
// its copy, then StartMPR or StartMIP with 1. Returns that call's result.
int SendVolume(const VolumePlan& plan, const VolumeModuleEntries& module, bool mip,
               const std::function<void(TDibBase*)>& sent);

// The values SendVolume hands over for slice `index` of the plan, width x height of them,
// into `out`.
void FillVolumeSlice(const VolumePlan& plan, std::size_t index, std::int16_t* out);

}  // namespace lumora
