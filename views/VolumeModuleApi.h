// The four entry points of the volume-rendering module (libviv5.so), exported with C
// linkage and looked up by name at run time. The viewer describes the volume, hands it over
// one slice at a time, then starts a rendering that returns when its window closes.
#pragma once

extern "C" {
// Size of the slices, number of slices and the distances between voxel centres (mm).
using OrveInitvtkDataFn = int (*)(int width, int height, int count, double spacingX,
                                  double spacingY, double spacingZ);
// Slice `index` (0, 1, 2 ... in the order of the volume), width x height values row by row;
// the module copies it before returning.
using OrveCopyImageFn = int (*)(const short* buffer, int index);
// Volume rendering (StartMPR) or maximum intensity projection (StartMIP) of the volume.
using OrveStartFn = int (*)(int mode);
}

namespace lumora {

struct VolumeModuleEntries {
  OrveInitvtkDataFn initData = nullptr;
  OrveCopyImageFn copyImage = nullptr;
  OrveStartFn startMpr = nullptr;
  OrveStartFn startMip = nullptr;
  bool Complete() const { return initData && copyImage && startMpr && startMip; }
};

inline constexpr const char* kOrveInitvtkData = "Orve_InitvtkData";
inline constexpr const char* kOrveCopyImage = "Orve_CopyImage";
inline constexpr const char* kOrveStartMPR = "Orve_StartMPR";
inline constexpr const char* kOrveStartMIP = "Orve_StartMIP";

}  // namespace lumora
