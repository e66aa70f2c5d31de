// lumora-volume MODULE CHANNEL: shows a volume the viewer handed over in the volume module's
// window, in a process of its own so that the viewer keeps serving its window meanwhile and
// survives however this window ends. CHANNEL names the shared-memory object the viewer
// filled (VolumeChannelHeader, then the values); it is unlinked as soon as it is mapped.
// The program ends when the module's window closes, or with the viewer.
//
// Exit status: the module's result (0 when its window closed normally), 2 for a channel
// that cannot be read, 3 for a module that cannot be loaded (the reason on stderr).
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "views/VolumeModuleApi.h"

namespace {

using lumora::VolumeChannelHeader;

// The mapped channel, unmapped when the object goes.
struct Mapping {
  void* data = MAP_FAILED;
  std::size_t size = 0;
  ~Mapping() {
    if (data != MAP_FAILED) munmap(data, size);
  }
};

int Fail(int status, const char* what, const char* why) {
  std::fprintf(stderr, "lumora-volume: %s: %s\n", what, why);
  return status;
}

template <typename F>
F Entry(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: lumora-volume MODULE CHANNEL\n");
    return 1;
  }
  // The window goes with the viewer, even when the viewer ends without a word.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 0;

  const char* modulePath = argv[1];
  const char* channel = argv[2];
  Mapping map;
  {
    const int fd = shm_open(channel, O_RDONLY, 0);
    if (fd < 0) return Fail(2, channel, std::strerror(errno));
    shm_unlink(channel);  // nobody else needs the name: the memory goes with the last mapping
    struct stat st {};
    if (fstat(fd, &st) != 0 || std::size_t(st.st_size) < sizeof(VolumeChannelHeader)) {
      close(fd);
      return Fail(2, channel, "too short");
    }
    map.size = std::size_t(st.st_size);
    map.data = mmap(nullptr, map.size, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (map.data == MAP_FAILED) return Fail(2, channel, std::strerror(errno));
  }
  VolumeChannelHeader header;
  std::memcpy(&header, map.data, sizeof header);
  if (std::memcmp(header.magic, lumora::kVolumeChannelMagic, sizeof header.magic) != 0 ||
      header.width <= 0 || header.height <= 0 || header.count <= 0 || header.Size() != map.size)
    return Fail(2, channel, "not a volume of this program");

  void* module = dlopen(modulePath, RTLD_NOW | RTLD_LOCAL);
  if (!module) return Fail(3, modulePath, dlerror());
  lumora::VolumeModuleEntries entries;
  entries.initData = Entry<OrveInitvtkDataFn>(module, lumora::kOrveInitvtkData);
  entries.copyImage = Entry<OrveCopyImageFn>(module, lumora::kOrveCopyImage);
  entries.startMpr = Entry<OrveStartFn>(module, lumora::kOrveStartMPR);
  entries.startMip = Entry<OrveStartFn>(module, lumora::kOrveStartMIP);
  if (!entries.Complete()) return Fail(3, modulePath, "an entry point is missing");

  if (entries.initData(header.width, header.height, header.count, header.spacingX, header.spacingY,
                       header.spacingZ) != 0)
    return Fail(2, channel, "the module refused the volume's size");
  const auto* values = reinterpret_cast<const short*>(static_cast<const char*>(map.data) +
                                                      sizeof(VolumeChannelHeader));
  const std::size_t slice = std::size_t(header.width) * std::size_t(header.height);
  for (int k = 0; k < header.count; ++k) entries.copyImage(values + slice * std::size_t(k), k);
  // The module holds its own copy now.
  munmap(map.data, map.size);
  map.data = MAP_FAILED;
  const int result = header.mip ? entries.startMip(1) : entries.startMpr(1);
  std::fflush(nullptr);
  // The rendering library's static objects may outlive a clean unload; end here.
  _exit(result);
}
