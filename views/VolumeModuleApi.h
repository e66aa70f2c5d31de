// The four entry points of the volume-rendering module (libviv5.so), exported with C
// linkage and looked up by name at run time. The caller describes the volume, hands it over
// one slice at a time, then starts a rendering that returns when its window closes.
//
// The module runs its window's event loop in the calling thread until the window closes, so
// the viewer never calls it itself: the program lumora-volume does, in a process of its own,
// on a volume the viewer leaves in a shared-memory object laid out as VolumeChannelHeader
// followed by width x height x count values, slice after slice in the order of the volume.
#pragma once

#include <cstddef>
#include <cstdint>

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

struct VolumeChannelHeader {
  char magic[8];  // kVolumeChannelMagic, with its terminating zero
  std::int32_t width, height, count;
  std::int32_t mip;  // 0: volume rendering, 1: maximum intensity projection
  double spacingX, spacingY, spacingZ;

  // Bytes of the whole object: the header and the values.
  std::size_t Size() const {
    return sizeof(VolumeChannelHeader) +
           std::size_t(width) * std::size_t(height) * std::size_t(count) * sizeof(std::int16_t);
  }
};
inline constexpr char kVolumeChannelMagic[8] = "LUMVOL1";

}  // namespace lumora
