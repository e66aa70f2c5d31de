#include "viewer/catalogue/FolderListing.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/DebugLog.h"

namespace lumora {

namespace fs = std::filesystem;

namespace {

// Whether `path`, every link that exists resolved, lies below `root` (itself resolved). A
// link to nothing counts as inside: it reads nothing, and the load says it is not there.
bool Inside(const fs::path& root, const fs::path& path) {
  std::error_code ec;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  const fs::path rel = real.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

FolderListing ListFolder(const std::string& folder, bool tree) {
  FolderListing out;
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) {
    DebugLogf("Folder not read: %s", folder.c_str());
    return out;
  }
  // Paths keep the folder as it was named; only the test of where links lead resolves it.
  const auto take = [&](const fs::directory_entry& entry) {
    std::error_code e;
    const std::string path = entry.path().string();
    if (entry.is_symlink(e) && !Inside(root, entry.path())) {
      out.skipped.push_back({path, {kRefusedLinkOutside, {}}});
      return;
    }
    const fs::file_status st = entry.status(e);  // what a link leads to
    if (fs::is_directory(st)) return;            // folders are walked, or left alone
    if (fs::is_regular_file(st))
      out.files.push_back(path);
    else if (!fs::exists(st))
      out.skipped.push_back({path, {kRefusedNotFound, {}}});  // a link to nothing
    else
      out.skipped.push_back({path, {kRefusedSpecialFile, {}}});
  };
  if (tree) {
    for (fs::recursive_directory_iterator
             it(folder, fs::directory_options::skip_permission_denied, ec),
         end;
         !ec && it != end; it.increment(ec))
      take(*it);
  } else {
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) take(*it);
  }
  if (ec) DebugLogf("Folder not read: %s", folder.c_str());
  std::sort(out.files.begin(), out.files.end());
  std::sort(out.skipped.begin(), out.skipped.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return out;
}

}  // namespace lumora
