// The installed copy and the disc bundle, as a user gets them: `cmake --install` into a
// staged prefix (DESTDIR) and the programs run from there with no environment to lean on;
// the desktop entry and the DICOM file type checked by the desktop's own tools; the
// bundle made by scripts/make-disc-bundle, packed into a squashfs image, mounted read-only
// and started from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/TestSupport.h"

namespace lumora {
namespace {

namespace fs = std::filesystem;
using test::Quote;

const fs::path kBuild = LUMORA_BUILD_DIR_PATH;

// A shell command line (gtest's fixtures have a Run of their own).
test::CommandResult Sh(const std::string& commandLine) {
  return test::Run(commandLine);
}
constexpr const char* kPrefix = "usr";

// A clean environment: the programs may rely on nothing but finding themselves.
std::string Bare(const std::string& extra = "") {
  return "env -i QT_QPA_PLATFORM=offscreen LD_LIBRARY_PATH= " + extra + " ";
}

bool IsElf(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  char magic[4] = {};
  return f.read(magic, 4) && std::string(magic, 4) ==
                                 "\x7f"
                                 "ELF";
}

// Every regular file below a folder with its size and modification time, to tell whether
// anything was written there.
std::set<std::string> Listing(const fs::path& root) {
  std::set<std::string> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    out.insert(it->path().string() + " " + std::to_string(st.st_size) + " " +
               std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec));
  }
  return out;
}

std::string ReadText(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// One install shared by the tests of the suite: the two components into a DESTDIR.
class InstalledCopy : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = std::make_unique<test::TempDir>();
    for (const char* component : {"tool", "viewer"}) {
      const auto r = Sh("DESTDIR=" + Quote((dir_->path() / "root").string()) + " cmake --install " +
                        Quote(kBuild.string()) + " --prefix /usr --component " + component);
      installLog_ += r.out + r.err;
      if (r.status != 0) installed_ = false;
    }
  }
  static void TearDownTestSuite() { dir_.reset(); }
  void SetUp() override { ASSERT_TRUE(installed_) << installLog_; }

  static fs::path Root() { return dir_->path() / "root" / kPrefix; }
  static fs::path Temp() { return dir_->path(); }
  static fs::path DemoDisc() {
    const fs::path disc = Temp() / "disc";
    if (!fs::exists(disc / "DICOMDIR")) {
      const auto r = Sh(Quote((test::SourceDir() / "scripts" / "make-demo-disc").string()) + " " +
                        Quote(disc.string()));
      EXPECT_EQ(r.status, 0) << r.err;
    }
    return disc;
  }

 private:
  static inline std::unique_ptr<test::TempDir> dir_;
  static inline bool installed_ = true;
  static inline std::string installLog_;
};

TEST_F(InstalledCopy, EveryPartIsInItsFolder) {
  const std::string helpers = LUMORA_INSTALL_HELPERDIR, modules = LUMORA_INSTALL_MODULEDIR,
                    data = LUMORA_INSTALL_DATADIR;
  const std::vector<std::string> parts = {
      "bin/lumora",
      "bin/lumora-tool",
      helpers + "/lumora-tool-render",
      helpers + "/lumora-tool-measure",
      helpers + "/lumora-tool-report",
      helpers + "/lumora-tool-scout",
      helpers + "/lumora-volume",
      modules + "/libviv5.so",
      modules + "/liblumora-movie.so",
      modules + "/liblumora-codecs.so",
      data + "/lumora-help.html",
      data + "/filters.ini",
      "share/applications/lumora.desktop",
      "share/icons/hicolor/scalable/apps/lumora.svg",
      "share/icons/hicolor/256x256/apps/lumora.png",
      "share/mime/packages/lumora-dicom.xml",
      "share/man/man1/lumora-tool.1",
  };
  for (const std::string& p : parts) EXPECT_TRUE(fs::is_regular_file(Root() / p)) << p;

  // The bitmap icon is the size its folder says.
  const std::string png = ReadText(Root() / "share/icons/hicolor/256x256/apps/lumora.png");
  ASSERT_GE(png.size(), 24u);
  auto be32 = [&](std::size_t at) {
    return (unsigned(uint8_t(png[at])) << 24) | (unsigned(uint8_t(png[at + 1])) << 16) |
           (unsigned(uint8_t(png[at + 2])) << 8) | unsigned(uint8_t(png[at + 3]));
  };
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(be32(16), 256u);
  EXPECT_EQ(be32(20), 256u);

  // The manual page is lumora-tool's own --help: every command is in it.
  const std::string man = ReadText(Root() / "share/man/man1/lumora-tool.1");
  EXPECT_NE(man.find(".TH LUMORA-TOOL"), std::string::npos) << man.substr(0, 300);
  for (const char* command : {"dump", "frame", "render", "measure", "dicomdir", "scout"})
    EXPECT_NE(man.find(command), std::string::npos) << command;
}

// The programs find their parts relative to themselves: no path of the build or source tree
// may be compiled in (debug information aside, which names the sources by design).
TEST_F(InstalledCopy, NoBuildPathIsCompiledIn) {
  if (!test::HaveProgram("strings") || !test::HaveProgram("objcopy")) return;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(Root())) {
    if (!entry.is_regular_file() || !IsElf(entry.path())) continue;
    ++checked;
    const fs::path stripped = Temp() / "stripped";
    ASSERT_EQ(
        Sh("objcopy --strip-debug " + Quote(entry.path().string()) + " " + Quote(stripped.string()))
            .status,
        0);
    const auto r = Sh("strings -a " + Quote(stripped.string()));
    ASSERT_EQ(r.status, 0);
    for (const fs::path& tree : {kBuild, test::SourceDir()})
      EXPECT_EQ(r.out.find(tree.string()), std::string::npos) << entry.path() << " holds " << tree;
  }
  EXPECT_EQ(checked, 10);  // two programs, five helpers, the volume and two decoder modules
}

TEST_F(InstalledCopy, RunsWithNothingButItself) {
  const fs::path ct = test::PydicomFile("CT_small.dcm");
  if (ct.empty()) return;
  const std::string tool = Quote((Root() / "bin/lumora-tool").string());
  const auto bin = Listing(Root());

  const auto dump = Sh(Bare() + tool + " dump " + Quote(ct.string()));
  ASSERT_EQ(dump.status, 0) << dump.err;
  EXPECT_NE(dump.out.find("(0010,0010)"), std::string::npos);

  // render is a helper program in the helper folder, started by lumora-tool.
  const fs::path png = Temp() / "render.png";
  const auto render =
      Sh(Bare() + tool + " render " + Quote(ct.string()) + " --out " + Quote(png.string()));
  ASSERT_EQ(render.status, 0) << render.err;
  EXPECT_TRUE(fs::is_regular_file(png));

  // A 12-bit JPEG needs the codec module, which the render helper finds from its own folder.
  if (const fs::path jpeg12 = test::PydicomFile("JPEG-lossy.dcm"); !jpeg12.empty()) {
    const auto lossy = Sh(Bare() + tool + " render " + Quote(jpeg12.string()) + " --out " +
                          Quote((Temp() / "lossy.png").string()));
    EXPECT_EQ(lossy.status, 0) << lossy.err;
  }
  // Movies need the movie module, found in the installed module folder.
  if (test::HaveProgram("ffmpeg")) {
    const fs::path movie = Temp() / "clip.avi", raw = Temp() / "clip.raw";
    ASSERT_EQ(Sh("ffmpeg -v error -y -f lavfi -i testsrc2=size=32x16 -frames:v 2 -c:v mjpeg " +
                 Quote(movie.string()))
                  .status,
              0);
    const auto frame = Sh(Bare() + tool + " frame " + Quote(movie.string()) +
                          " --frame all --raw " + Quote(raw.string()));
    ASSERT_EQ(frame.status, 0) << frame.err;
    EXPECT_EQ(fs::file_size(raw), 32u * 16 * 3 * 2);
  }

  const auto version = Sh(Bare() + tool + " --version");
  ASSERT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out.rfind(std::string("lumora-tool ") + LUMORA_PROJECT_VERSION + "\n", 0), 0u)
      << version.out;
  for (const char* library : {"libjpeg-turbo", "OpenJPEG", "CharLS", "OpenJPH", "zlib", "FFmpeg"})
    EXPECT_NE(version.out.find(std::string("\n  ") + library + " "), std::string::npos)
        << library << "\n"
        << version.out;

  // The viewer names the volume module it would load: the installed one.
  const std::string viewer = Quote((Root() / "bin/lumora").string());
  const auto viewerVersion = Sh(Bare() + viewer + " --version");
  ASSERT_EQ(viewerVersion.status, 0) << viewerVersion.err;
  EXPECT_EQ(viewerVersion.out.rfind(std::string("lumora ") + LUMORA_PROJECT_VERSION + "\n", 0), 0u);
  EXPECT_NE(viewerVersion.out.find("\n  Qt 6."), std::string::npos) << viewerVersion.out;
  const fs::path module = (Root() / LUMORA_INSTALL_MODULEDIR / "libviv5.so").lexically_normal();
  EXPECT_NE(viewerVersion.out.find("volume module " + module.string() + "\n"), std::string::npos)
      << viewerVersion.out;

  // The viewer on a disc: it loads and paints the first image.
  const fs::path disc = DemoDisc();
  const fs::path config = Temp() / "config", shot = Temp() / "shot.png";
  const auto view =
      Sh(Bare("XDG_CONFIG_HOME=" + Quote(config.string())) + viewer + " --timing --screenshot " +
         Quote(shot.string()) + " --disc " + Quote(disc.string()));
  ASSERT_EQ(view.status, 0) << view.err;
  EXPECT_TRUE(std::regex_search(view.err, std::regex("first image painted: [0-9]+ ms")))
      << view.err;
  EXPECT_GT(fs::file_size(shot), 10000u);
  // An installed copy writes nothing beside itself, even where it could.
  EXPECT_EQ(Listing(Root()), bin);
}

TEST_F(InstalledCopy, DesktopEntryValidates) {
  if (!test::HaveProgram("desktop-file-validate")) return;
  const auto r =
      Sh("desktop-file-validate " + Quote((Root() / "share/applications/lumora.desktop").string()));
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  const std::string entry = ReadText(Root() / "share/applications/lumora.desktop");
  for (const char* line : {"\nName=", "\nName[hu]=", "\nExec=lumora %F\n",
                           "\nMimeType=application/dicom;\n", "\nIcon=lumora\n"})
    EXPECT_NE(entry.find(line), std::string::npos) << line;
}

// The desktop's own lookup, with only the installed package in its database: the DICOM
// magic, the suffix, and a disc's DICOMDIR by name in any case.
TEST_F(InstalledCopy, DesktopKnowsDicomFiles) {
  if (!test::HaveProgram("update-mime-database") || !test::HaveProgram("xdg-mime") ||
      !test::HaveProgram("mimetype"))
    return;
  const fs::path ct = test::PydicomFile("CT_small.dcm");
  if (ct.empty()) return;
  const fs::path data = Temp() / "xdg-data", none = Temp() / "xdg-none", files = Temp() / "mime";
  fs::create_directories(data / "mime/packages");
  fs::create_directories(none);
  fs::create_directories(files);
  fs::copy_file(Root() / "share/mime/packages/lumora-dicom.xml",
                data / "mime/packages/lumora-dicom.xml", fs::copy_options::overwrite_existing);
  const auto update = Sh("update-mime-database " + Quote((data / "mime").string()));
  ASSERT_EQ(update.status, 0) << update.err;

  const std::vector<std::uint8_t> dicom = test::ReadBytes(ct);
  const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'D', 'I', 'C', 'O', 'M', '\n'};
  struct Case {
    const char* name;
    const std::vector<std::uint8_t>& bytes;
    bool isDicom;
  };
  const Case cases[] = {
      {"slice.dcm", dicom, true},  // suffix and magic
      {"IM000001", dicom, true},   // magic alone, as on most discs
      {"DICOMDIR", text, true},    // the name alone
      {"dicomdir", text, true},    // in any case
      {"DicomDir", text, true},    //
      {"notes.txt", text, false},  // nothing DICOM about it
      {"IM000002", text, false},   // a disc's name, not its content
  };
  for (const Case& c : cases) {
    fs::create_directories(files / c.name);
    const fs::path file = files / c.name / c.name;
    test::WriteBytes(file, c.bytes);
    const auto r = Sh("env -i PATH=/usr/bin:/bin XDG_DATA_HOME=" + Quote(data.string()) +
                      " XDG_DATA_DIRS=" + Quote(none.string()) + " xdg-mime query filetype " +
                      Quote(file.string()));
    ASSERT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(r.out == "application/dicom\n", c.isDicom) << c.name << ": " << r.out;
  }
}

// ---------------------------------------------------------------------------------------
// The disc bundle on a read-only medium.

struct Medium {
  fs::path mountPoint;
  std::string kind;  // how it was made read-only
  std::string unmount;
  bool ownMount = true;  // the bundle's root is a mount point of its own
};

// The bundle packed as a squashfs image and mounted with squashfuse; where FUSE is not
// there, a read-only bind mount; where mounting is not allowed (a container without the
// capability), a copy without write permission, where the listings before and after tell
// whether anything was written (root is not stopped by permissions).
Medium MountReadOnly(const fs::path& bundle, const fs::path& work) {
  Medium m;
  m.mountPoint = work / "medium";
  fs::create_directories(m.mountPoint);
  const fs::path image = work / "disc.sqfs";
  if (test::HaveProgram("mksquashfs") && test::HaveProgram("squashfuse")) {
    const auto pack = Sh("mksquashfs " + Quote(bundle.string()) + " " + Quote(image.string()) +
                         " -noappend -quiet -no-progress -comp lz4");
    EXPECT_EQ(pack.status, 0) << pack.err;
    if (Sh("squashfuse " + Quote(image.string()) + " " + Quote(m.mountPoint.string())).status ==
        0) {
      m.kind = "squashfs image mounted with squashfuse";
      const std::string point = Quote(m.mountPoint.string());
      m.unmount = "fusermount3 -u " + point + " || fusermount -u " + point + " || umount " + point;
      return m;
    }
  }
  if (getuid() == 0 &&
      Sh("mount --bind " + Quote(bundle.string()) + " " + Quote(m.mountPoint.string()) +
         " && mount -o remount,bind,ro " + Quote(m.mountPoint.string()))
              .status == 0) {
    m.kind = "read-only bind mount";
    m.unmount = "umount " + Quote(m.mountPoint.string());
    return m;
  }
  const fs::path copy = work / "copy";
  if (Sh("cp -a " + Quote(bundle.string()) + " " + Quote(copy.string()) + " && chmod -R a-w " +
         Quote(copy.string()))
          .status == 0) {
    m.kind = "copy without write permission";
    m.mountPoint = copy;
    m.unmount = "chmod -R u+w " + Quote(copy.string());
    m.ownMount = false;
    return m;
  }
  m.kind.clear();
  return m;
}

TEST(DiscBundle, RunsFromAReadOnlyMedium) {
  for (const char* program : {"patchelf", "readelf", "ldd"})
    if (!test::HaveProgram(program)) return;
  test::TempDir dir;
  const fs::path bundle = dir / "bundle";
  const auto started = std::chrono::steady_clock::now();
  const auto made = Sh(Quote((test::SourceDir() / "scripts/make-disc-bundle").string()) +
                       " --build " + Quote(kBuild.string()) + " " + Quote(bundle.string()));
  ASSERT_EQ(made.status, 0) << made.out << made.err;
  std::printf("%s  (made in %.0f s)\n", made.out.c_str(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  for (const char* part : {"autorun.sh", "bin/lumora", "bin/qt.conf", "DICOMDIR",
                           "plugins/platforms/libqxcb.so", "plugins/platforms/libqoffscreen.so"})
    EXPECT_TRUE(fs::exists(bundle / part)) << part;
  EXPECT_NE(fs::status(bundle / "autorun.sh").permissions() & fs::perms::owner_exec,
            fs::perms::none);

  const Medium medium = MountReadOnly(bundle, dir.path());
  ASSERT_FALSE(medium.kind.empty()) << "no way to mount the bundle read-only here";
  struct Unmount {
    std::string command;
    ~Unmount() { Sh(command); }
  } unmount{medium.unmount};
  std::printf("medium: %s\n", medium.kind.c_str());
  const fs::path root = medium.mountPoint;
  if (medium.ownMount) {
    ASSERT_NE(Sh("touch " + Quote((root / "probe").string()) + " 2>/dev/null").status, 0)
        << "the medium is writable";
  }
  const auto before = Listing(root);

  // Every bundled program and library resolves to the bundle or to what the desktop keeps.
  const std::string checker =
      "/usr/bin/python3 " +
      Quote((test::SourceDir() / "tests/apps/check_bundle_libraries.py").string()) + " " +
      Quote(root.string()) + " " +
      Quote((test::SourceDir() / "packaging/bundle-exclude.txt").string());
  const auto linked = Sh(checker + " ldd");
  EXPECT_EQ(linked.status, 0) << linked.out << linked.err;

  // Started from the medium with nothing set: it finds the DICOMDIR of its own medium,
  // paints the first image, and keeps its settings in the user's folder.
  const fs::path config = dir / "config", home = dir / "home", shot = dir / "shot.png";
  fs::create_directories(home);
  const auto run = Sh("env -i QT_QPA_PLATFORM=offscreen HOME=" + Quote(home.string()) +
                      " XDG_CONFIG_HOME=" + Quote(config.string()) +
                      " LD_DEBUG=libs LD_DEBUG_OUTPUT=" + Quote((dir / "ld").string()) + " " +
                      // A copy is no medium of its own: its autorun names the disc's folder.
                      Quote((root / (medium.ownMount ? "bin/lumora" : "autorun.sh")).string()) +
                      " --timing --screenshot " + Quote(shot.string()));
  ASSERT_EQ(run.status, 0) << run.err;
  std::smatch first;
  ASSERT_TRUE(std::regex_search(run.err, first, std::regex("first image painted: ([0-9]+) ms")))
      << run.err;
  std::printf("first image from the read-only medium after %s ms\n", first[1].str().c_str());
  EXPECT_GT(fs::file_size(shot), 10000u);

  std::string traces;
  for (const auto& e : fs::directory_iterator(dir.path()))
    if (e.path().filename().string().rfind("ld.", 0) == 0) traces += " " + Quote(e.path().string());
  ASSERT_FALSE(traces.empty());
  const auto loaded = Sh(checker + " loaded" + traces);
  EXPECT_EQ(loaded.status, 0) << loaded.out << loaded.err;
  std::printf("%s", loaded.out.c_str());

  // The bundled command line too, with its helper program, on an image of the disc.
  fs::path image;
  for (const auto& e : fs::directory_iterator(root)) {
    const std::string bytes = ReadText(e.path()).substr(0, 132);
    if (e.is_regular_file() && e.path().filename() != "DICOMDIR" && bytes.size() == 132 &&
        bytes.substr(128) == "DICM") {
      image = e.path();
      break;
    }
  }
  ASSERT_FALSE(image.empty());
  const auto render =
      Sh("env -i QT_QPA_PLATFORM=offscreen " + Quote((root / "bin/lumora-tool").string()) +
         " render " + Quote(image.string()) + " --out " + Quote((dir / "render.png").string()));
  EXPECT_EQ(render.status, 0) << render.err;

  EXPECT_EQ(Listing(root), before) << "the medium was written";
  // Its settings folder is the user's.
  EXPECT_TRUE(fs::is_directory(config / "lumora"));
  EXPECT_FALSE(fs::exists(root / "lumora.ini"));
  EXPECT_FALSE(fs::exists(root / "bin/lumora.ini"));
}

}  // namespace
}  // namespace lumora
