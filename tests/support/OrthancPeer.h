// A private Orthanc for network tests: its own configuration, storage and index in a
// temporary folder, DICOM and HTTP on free loopback ports, our AE title known as a
// modality (for C-MOVE back to us), no remote access and no authentication. Started by
// Start, stopped with the object; never the system's service.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumora::test {

// A TCP port on 127.0.0.1 that nothing listens on at the moment of asking.
int FreeLoopbackPort();

class OrthancPeer {
 public:
  OrthancPeer() = default;
  ~OrthancPeer();
  OrthancPeer(const OrthancPeer&) = delete;
  OrthancPeer& operator=(const OrthancPeer&) = delete;

  // Starts Orthanc (AE title `aeTitle`) that knows `ourAe` at 127.0.0.1:`ourStorePort`,
  // and waits until its HTTP side answers. False (and Error() says why) when the program
  // is missing or does not come up; with LUMORA_REQUIRE_PEERS=1 a missing program also
  // fails the test.
  bool Start(const std::string& ourAe, int ourStorePort, const std::string& aeTitle = "ORTHANC");
  void Stop();

  const std::string& Error() const { return error_; }
  const std::string& AeTitle() const { return aeTitle_; }
  int DicomPort() const { return dicomPort_; }
  int HttpPort() const { return httpPort_; }

  // A REST call through curl: `method` on `path` ("/instances"), the body read from
  // `bodyFile` when given. The response body in out, status 0 when curl succeeded and
  // the HTTP status was below 400.
  CommandResult Rest(const std::string& method, const std::string& path,
                     const std::filesystem::path& bodyFile = {}) const;
  // Stores the files through POST /instances; false at the first one refused.
  bool Upload(const std::vector<std::filesystem::path>& files) const;
  // The SOP instance UIDs of every instance it holds, sorted.
  std::vector<std::string> InstanceUids() const;

 private:
  TempDir dir_;
  pid_t pid_ = -1;
  std::string aeTitle_, error_;
  int dicomPort_ = 0, httpPort_ = 0;
};

}  // namespace lumora::test
