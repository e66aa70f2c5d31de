/*
 * Runs a private Orthanc server as a child process for network tests and talks to its REST side
 * through curl. Start writes a JSON configuration with fresh loopback ports into the object's
 * temporary folder. It then forks and execs the program with its output going to a log there, and
 * polls GET /system until the server answers, the child exits, or 60 seconds pass. Stop ends the
 * child with SIGTERM and then SIGKILL; Start and the destructor both call it. Rest, Upload and
 * InstanceUids need a started peer, since they use httpPort_.
 */
#include "support/OrthancPeer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

namespace lumora::test {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOrthanc = "/usr/sbin/Orthanc";

// Escapes only quotes and backslashes, enough for the AE titles and folder paths put into the
// configuration.
std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Binding port 0 lets the kernel pick a free port, which getsockname reads back; the socket is
// closed at once so the server can bind it later, and 0 is returned when any call fails.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

OrthancPeer::~OrthancPeer() {
  Stop();
}

bool OrthancPeer::Start(const std::string& ourAe, int ourStorePort, const std::string& aeTitle) {
  // Stopping first means a second Start never leaves an earlier child running.
  Stop();
  if (access(kOrthanc, X_OK) != 0) {
    error_ = std::string(kOrthanc) + " missing (Debian package orthanc)";
    if (PeersRequired()) ADD_FAILURE() << "peer program missing: " << kOrthanc;
    return false;
  }
  if (!HaveProgram("curl")) {  // its REST side is reached through curl
    error_ = "curl missing";
    return false;
  }
  aeTitle_ = aeTitle;
  dicomPort_ = FreeLoopbackPort();
  httpPort_ = FreeLoopbackPort();
  while (httpPort_ == dicomPort_ || httpPort_ == ourStorePort) httpPort_ = FreeLoopbackPort();
  // Storage and index share one folder inside dir_, so both vanish with the TempDir.
  fs::create_directories(dir_ / "storage");
  const fs::path config = dir_ / "orthanc.json";
  {
    std::ofstream c(config);
    c << "{\n"
      << " \"Name\": \"lumora-test\",\n"
      << " \"DicomAet\": " << JsonString(aeTitle) << ",\n"
      << " \"DicomPort\": " << dicomPort_ << ",\n"
      << " \"HttpPort\": " << httpPort_ << ",\n"
      << " \"StorageDirectory\": " << JsonString((dir_ / "storage").string()) << ",\n"
      << " \"IndexDirectory\": " << JsonString((dir_ / "storage").string()) << ",\n"
      << " \"RemoteAccessAllowed\": false,\n"
      << " \"AuthenticationEnabled\": false,\n"
      << " \"DicomCheckCalledAet\": false,\n"
      << " \"DicomAlwaysAllowFind\": true,\n"
      << " \"DicomAlwaysAllowGet\": true,\n"
      << " \"DicomAlwaysAllowMove\": true,\n"
      << " \"SaveJobs\": false,\n"
      << " \"Plugins\": [],\n"
      << " \"DicomModalities\": { \"lumora\": [" << JsonString(ourAe) << ", \"127.0.0.1\", "
      << ourStorePort << "] }\n"
      << "}\n";
  }
  const std::string log = (dir_ / "orthanc.log").string();
  // The strings are built before fork so the child only passes ready pointers to execl.
  const std::string configText = config.string();
  pid_ = fork();
  if (pid_ == 0) {
    // In the child the log replaces stdout and stderr; if it cannot be opened, the parent's
    // streams are kept.
    const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      dup2(fd, 1);
      dup2(fd, 2);
      close(fd);
    }
    execl(kOrthanc, kOrthanc, configText.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips the atexit handlers and the stdio buffers copied
    // from the parent.
    _exit(127);
  }
  if (pid_ < 0) {
    error_ = "fork failed";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    // WNOHANG reaps a child that has already ended, for example over a taken port, and its log
    // becomes the error text.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      std::ifstream l(log);
      std::stringstream text;
      text << l.rdbuf();
      error_ = "Orthanc ended at start-up: " + text.str();
      return false;
    }
    // Status 0 means curl got an HTTP answer below 400; otherwise the loop waits 200 ms and tries
    // again.
    if (Rest("GET", "/system").status == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  error_ = "Orthanc did not answer within 60 seconds";
  // On timeout the child is still running, so Stop kills it.
  Stop();
  return false;
}

void OrthancPeer::Stop() {
  // pid_ is -1 when nothing was started or the child was already reaped, so repeated calls do
  // nothing.
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // Up to 100 polls of 100 ms give about 10 seconds after SIGTERM; then SIGKILL, and a blocking
  // waitpid reaps the child so no zombie remains.
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

CommandResult OrthancPeer::Rest(const std::string& method, const std::string& path,
                                const fs::path& bodyFile) const {
  // --fail turns an HTTP status of 400 or above into a non-zero exit, and -sS hides progress but
  // keeps error text for err; each argument is quoted for the shell.
  std::string cmd = "curl -sS --fail --max-time 60 -X " + Quote(method);
  // @file makes curl send the file's bytes unchanged as the body.
  if (!bodyFile.empty()) cmd += " --data-binary @" + Quote(bodyFile.string());
  cmd += " " + Quote("http://127.0.0.1:" + std::to_string(httpPort_) + path);
  return Run(cmd);
}

bool OrthancPeer::Upload(const std::vector<fs::path>& files) const {
  for (const fs::path& f : files) {
    // Files before the refused one stay stored in Orthanc.
    const CommandResult r = Rest("POST", "/instances", f);
    if (r.status != 0) {
      ADD_FAILURE() << "Orthanc refused " << f << ": " << r.err << r.out;
      return false;
    }
  }
  return true;
}

std::vector<std::string> OrthancPeer::InstanceUids() const {
  // The expanded listing holds each instance's main tags; the UIDs are picked from them.
  const CommandResult r = Rest("GET", "/instances?expand");
  std::vector<std::string> uids;
  // The search depends on the exact spacing of this text in Orthanc's JSON output; the response is
  // scanned, not parsed.
  const std::string key = "\"SOPInstanceUID\" : \"";
  for (std::size_t at = r.out.find(key); at != std::string::npos;
       at = r.out.find(key, at + key.size())) {
    const std::size_t begin = at + key.size(), end = r.out.find('"', begin);
    // A value with no closing quote ends the scan.
    if (end == std::string::npos) break;
    uids.push_back(r.out.substr(begin, end - begin));
  }
  // Sorting lets tests compare against an expected sorted list whatever order Orthanc lists
  // instances in.
  std::sort(uids.begin(), uids.end());
  return uids;
}

}  // namespace lumora::test
