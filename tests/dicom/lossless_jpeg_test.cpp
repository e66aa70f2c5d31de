// Lossless JPEG decoder against real peers: streams made by dcmtk's dcmcjpeg from pixels
// written with pydicom, pydicom's own lossless files, and streams with restart markers that
// dcmtk's dcmdjpeg must decode to the same pixels as we do. Corrupt streams must end with an
// error code (or a clean image) and never read outside the input (run under ASan).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "dicom/LosslessJPEG.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using lumora::LosslessJPEG;
using lumora::test::Quote;
using lumora::test::ReadBytes;
using lumora::test::Run;
using lumora::test::TempDir;
using Bytes = std::vector<std::uint8_t>;

const std::string kPython = "/usr/bin/python3";

// Writes native DICOM files with pydicom: one per line of cases.txt
// ("name rows cols bits components frames pattern seed"), with the pixels also in name.raw
// (little-endian, components interleaved).
const char* kMakeImages = R"PY(
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

def pixels(rows, cols, bits, spp, frames, pattern, seed):
    rng = np.random.default_rng(seed)
    hi = (1 << bits) - 1
    shape = (frames, rows, cols, spp)
    f, y, x, c = np.indices(shape)
    if pattern == 'full':      # uniform over the whole range: the largest differences
        return rng.integers(0, hi + 1, shape)
    if pattern == 'halves':    # mid-range start, then steps of exactly half the range
        a = rng.integers(0, hi + 1, shape)
        a[:, 0, :, :] = np.where(x[:, 0] % 2 == 0, 1 << (bits - 1), 0)
        a[:, 1, 0, :] = (1 << (bits - 1)) + 1
        return a
    if pattern == 'midplus1':  # first sample one above mid-range
        a = rng.integers(0, hi + 1, shape)
        a[:, 0, 0, :] = (1 << (bits - 1)) + 1
        return a
    if pattern == 'flat':
        return np.full(shape, hi // 3)
    a = x * hi // max(cols - 1, 1) + y * 5 + c * 40 + f * 3 + rng.integers(-8, 9, shape)
    return np.clip(a, 0, hi)

for line in open(sys.argv[1]):
    if not line.strip():
        continue
    name, rows, cols, bits, spp, frames, pattern, seed = line.split()
    rows, cols, bits, spp, frames, seed = map(int, (rows, cols, bits, spp, frames, seed))
    a = pixels(rows, cols, bits, spp, frames, pattern, seed)
    dtype = np.uint8 if bits <= 8 else np.dtype('<u2')
    fm = FileMetaDataset()
    fm.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
    fm.MediaStorageSOPInstanceUID = generate_uid()
    fm.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = fm
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.SOPClassUID, ds.SOPInstanceUID = fm.MediaStorageSOPClassUID, fm.MediaStorageSOPInstanceUID
    ds.Modality = 'OT'
    ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, cols, spp
    ds.PhotometricInterpretation = 'RGB' if spp == 3 else 'MONOCHROME2'
    if spp == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = 8 if bits <= 8 else 16
    ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits, bits - 1, 0
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.PixelData = a.astype(dtype).tobytes()
    ds.save_as(name + '.dcm', write_like_original=False)
    open(name + '.raw', 'wb').write(a.astype(dtype).tobytes())
)PY";

// For each DICOM file given: its encapsulated frames as FILE.N.jpg, or (with --raw) its
// decoded native pixels as FILE.raw (little-endian, components interleaved, all frames).
const char* kExtract = R"PY(
import sys, numpy as np, pydicom
from pydicom.encaps import generate_pixel_data_frame
raw = sys.argv[1] == '--raw'
for path in sys.argv[2 if raw else 1:]:
    ds = pydicom.dcmread(path)
    if raw:
        a = ds.pixel_array
        a = a.astype(np.uint8 if ds.BitsAllocated <= 8 else np.dtype('<u2'))
        open(path + '.raw', 'wb').write(a.tobytes())
    else:
        n = int(ds.get('NumberOfFrames', 1))
        for i, f in enumerate(generate_pixel_data_frame(ds.PixelData, n)):
            open('%s.%d.jpg' % (path, i), 'wb').write(f)
)PY";

// Lists pydicom's bundled JPEG lossless files (process 14), one path a line.
const char* kListLossless = R"PY(
import os, glob, warnings, pydicom
warnings.simplefilter('ignore')
root = os.path.join(os.path.dirname(pydicom.__file__), 'data')
for p in sorted(glob.glob(os.path.join(root, '**', '*'), recursive=True)):
    try:
        ds = pydicom.dcmread(p, stop_before_pixels=True)
        ts = str(ds.file_meta.TransferSyntaxUID)
    except Exception:
        continue
    if ts in ('1.2.840.10008.1.2.4.57', '1.2.840.10008.1.2.4.70') and 'PixelData' in pydicom.dcmread(p):
        print(p)
)PY";

// A small lossless JPEG encoder for what dcmcjpeg cannot write: restart intervals, fill
// bytes, scan orders other than the frame's, two Huffman tables with codes up to 16 bits.
// Arguments: OUT key=value...; writes OUT.jpg, OUT.raw (the expected samples) and OUT.dcm
// (the stream wrapped for dcmdjpeg, which checks that the stream is right).
const char* kEncode = R"PY(
import sys, numpy as np
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.uid import generate_uid

out = sys.argv[1]
o = dict(a.split('=') for a in sys.argv[2:])
rows, cols, bits, nc = int(o['rows']), int(o['cols']), int(o['bits']), int(o['nc'])
psv, pt, rr = int(o.get('psv', 1)), int(o.get('pt', 0)), int(o.get('restart_rows', 0))
order = [int(c) for c in o.get('order', ','.join(str(i) for i in range(nc))).split(',')]
fill, dqt, pattern = o.get('fill') == '1', o.get('dqt') == '1', o.get('pattern', 'smooth')
rng = np.random.default_rng(int(o.get('seed', 1)))

hi = (1 << bits) - 1
y, x, c = np.indices((rows, cols, nc))
if pattern == 'full':
    a = rng.integers(0, hi + 1, (rows, cols, nc))
else:
    a = np.clip(x * hi // max(cols - 1, 1) + y * 3 + c * 50 + rng.integers(-6, 7, (rows, cols, nc)), 0, hi)
if pattern == 'mid':  # every leading row starts at mid-range or one above
    for r in range(rows):
        if r == 0 or (rr and r % rr == 0):
            a[r, 0, :] = (1 << (bits - 1)) + (r // max(rr, 1)) % 2
s = (a >> pt).astype(np.int64)

diff = np.zeros_like(s)
for r in range(rows):
    if r == 0 or (rr and r % rr == 0):
        pred = np.concatenate([np.full((1, nc), 1 << (bits - pt - 1)), s[r, :-1]])
    else:
        ra, rb, rc = s[r, :-1], s[r - 1, 1:], s[r - 1, :-1]
        p = {1: ra, 2: rb, 3: rc, 4: ra + rb - rc, 5: ra + ((rb - rc) >> 1),
             6: rb + ((ra - rc) >> 1), 7: (ra + rb) >> 1}[psv]
        pred = np.concatenate([s[r - 1, :1], p])
    diff[r] = (s[r] - pred) & 0xFFFF

LENGTHS = [[2, 3, 3, 3, 3, 4, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16],
           [1, 3, 4, 4, 4, 5, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16]]

def canonical(lengths):
    syms = sorted(range(17), key=lambda v: (lengths[v], v))
    codes, code, prev = {}, 0, lengths[syms[0]]
    for v in syms:
        code <<= lengths[v] - prev
        prev = lengths[v]
        codes[v] = (code, lengths[v])
        code += 1
    counts = [sum(1 for l in lengths if l == n) for n in range(1, 17)]
    return codes, bytes(counts) + bytes(syms)

tables = [canonical(l) for l in LENGTHS]
table_of = lambda comp: comp % 2

data = bytearray()
acc = [0, 0]
def put(v, n):
    acc[0] = (acc[0] << n) | (v & ((1 << n) - 1))
    acc[1] += n
    while acc[1] >= 8:
        acc[1] -= 8
        b = (acc[0] >> acc[1]) & 0xFF
        data.append(b)
        if b == 0xFF:
            data.append(0)
    acc[0] &= (1 << acc[1]) - 1

restarts = 0
for r in range(rows):
    if rr and r and r % rr == 0:
        if acc[1]:
            put((1 << (8 - acc[1])) - 1, 8 - acc[1])
        data += b'\xff' + (b'\xff\xff' if fill else b'') + bytes([0xD0 + restarts % 8])
        restarts += 1
    for col in range(cols):
        for comp in order:
            d = int(diff[r, col, comp])
            d = d - 65536 if d > 32768 else d
            cat = 16 if d == 32768 else abs(d).bit_length()
            code, n = tables[table_of(comp)][0][cat]
            put(code, n)
            if 0 < cat < 16:
                put(d if d > 0 else d + (1 << cat) - 1, cat)
if acc[1]:
    put((1 << (8 - acc[1])) - 1, 8 - acc[1])

def seg(m, payload):
    return bytes([0xFF, m]) + (len(payload) + 2).to_bytes(2, 'big') + payload

js = b'\xff\xd8' + seg(0xE0, b'JFIF\x00' + bytes(9))
if dqt:
    js += seg(0xDB, bytes(65))
js += seg(0xC3, bytes([bits]) + rows.to_bytes(2, 'big') + cols.to_bytes(2, 'big') + bytes([nc]) +
          b''.join(bytes([i + 1, 0x11, 0]) for i in range(nc)))
for t in sorted(set(table_of(comp) for comp in order)):
    js += seg(0xC4, bytes([t]) + tables[t][1])
if rr:
    js += seg(0xDD, (rr * cols).to_bytes(2, 'big'))
js += seg(0xDA, bytes([nc]) + b''.join(bytes([comp + 1, table_of(comp) << 4]) for comp in order) +
          bytes([psv, 0, pt]))
js += bytes(data) + b'\xff\xd9'
open(out + '.jpg', 'wb').write(js)
dtype = np.uint8 if bits <= 8 else np.dtype('<u2')
open(out + '.raw', 'wb').write(((s << pt) & 0xFFFF).astype(dtype).tobytes())

fm = FileMetaDataset()
fm.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.7'
fm.MediaStorageSOPInstanceUID = generate_uid()
fm.TransferSyntaxUID = '1.2.840.10008.1.2.4.57'
ds = Dataset()
ds.file_meta = fm
ds.is_little_endian, ds.is_implicit_VR = True, False
ds.SOPClassUID, ds.SOPInstanceUID = fm.MediaStorageSOPClassUID, fm.MediaStorageSOPInstanceUID
ds.Modality = 'OT'
ds.Rows, ds.Columns, ds.SamplesPerPixel = rows, cols, nc
ds.PhotometricInterpretation = 'RGB' if nc == 3 else 'MONOCHROME2'
if nc == 3:
    ds.PlanarConfiguration = 0
ds.BitsAllocated = 8 if bits <= 8 else 16
ds.BitsStored, ds.HighBit, ds.PixelRepresentation = bits, bits - 1, 0
ds.PixelData = encapsulate([js])
ds['PixelData'].VR = 'OB'
ds['PixelData'].is_undefined_length = True
ds.save_as(out + '.dcm', write_like_original=False)
)PY";

std::string RunOk(const std::string& command) {
  lumora::test::CommandResult r = Run(command);
  if (r.status != 0) throw std::runtime_error("command failed: " + command + "\n" + r.out + r.err);
  return r.out;
}

void WriteText(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

// The peers every test here stands on; their absence is a broken machine, not a skip.
void RequirePeers() {
  for (const char* tool : {"dcmcjpeg", "dcmdjpeg"})
    if (!lumora::test::HaveProgram(tool)) throw std::runtime_error(std::string(tool) + " missing");
  if (lumora::test::PydicomDataDir().empty()) throw std::runtime_error("pydicom missing");
}

// Decodes from a buffer of exactly the stream's size, so that ASan sees any read past it.
struct Decoded {
  Bytes image;
  int error = 0;
  std::string message;
  int width = 0, height = 0, components = 0, precision = 0, psv = 0, pt = 0;
};

Decoded Decode(LosslessJPEG& d, const Bytes& stream) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[stream.size() ? stream.size() : 1]);
  if (!stream.empty()) std::memcpy(exact.get(), stream.data(), stream.size());
  Decoded r;
  r.image = d.Decode(exact.get(), stream.size());
  r.error = d.ErrorCode();
  r.message = d.Message();
  r.width = d.Width();
  r.height = d.Height();
  r.components = d.Components();
  r.precision = d.Precision();
  r.psv = d.Predictor();
  r.pt = d.PointTransform();
  return r;
}

Decoded Decode(const Bytes& stream) {
  LosslessJPEG d;
  return Decode(d, stream);
}

// Index of the first byte that differs, or -1; keeps failure output short.
long FirstDifference(const Bytes& a, const Bytes& b) {
  if (a.size() != b.size()) return 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return static_cast<long>(i);
  return -1;
}

// ----------------------------------------------------------------------------------------
// Streams written by dcmcjpeg: every predictor, 8/12/16 bits, 1 and 3 components, point
// transforms, odd shapes, several frames; compared with the original pixels and dcmdjpeg.

struct DcmtkCase {
  const char* name;
  int rows, cols, bits, spp, frames;
  const char* pattern;  // smooth, full, halves, midplus1, flat
  int psv, pt;
};

const DcmtkCase kDcmtkCases[] = {
    {"m8_sv1", 29, 37, 8, 1, 1, "smooth", 1, 0},
    {"m8_sv2", 29, 37, 8, 1, 1, "full", 2, 0},
    {"m8_sv3", 29, 37, 8, 1, 1, "smooth", 3, 0},
    {"m8_sv4", 29, 37, 8, 1, 1, "full", 4, 0},
    {"m8_sv5", 29, 37, 8, 1, 1, "smooth", 5, 0},
    {"m8_sv6", 29, 37, 8, 1, 1, "full", 6, 0},
    {"m8_sv7", 29, 37, 8, 1, 1, "smooth", 7, 0},
    {"m12_sv1", 31, 45, 12, 1, 1, "full", 1, 0},
    {"m12_sv2", 31, 45, 12, 1, 1, "smooth", 2, 0},
    {"m12_sv3", 31, 45, 12, 1, 1, "full", 3, 0},
    {"m12_sv4", 31, 45, 12, 1, 1, "smooth", 4, 0},
    {"m12_sv5", 31, 45, 12, 1, 1, "full", 5, 0},
    {"m12_sv6", 31, 45, 12, 1, 1, "smooth", 6, 0},
    {"m12_sv7", 31, 45, 12, 1, 1, "full", 7, 0},
    {"m16_sv1", 40, 52, 16, 1, 1, "full", 1, 0},
    {"m16_sv2", 40, 52, 16, 1, 1, "full", 2, 0},
    {"m16_sv3", 40, 52, 16, 1, 1, "full", 3, 0},
    {"m16_sv4", 40, 52, 16, 1, 1, "full", 4, 0},
    {"m16_sv5", 40, 52, 16, 1, 1, "full", 5, 0},
    {"m16_sv6", 40, 52, 16, 1, 1, "full", 6, 0},
    {"m16_sv7", 40, 52, 16, 1, 1, "full", 7, 0},
    {"m16_smooth_sv7", 40, 52, 16, 1, 1, "smooth", 7, 0},
    {"rgb_sv1", 33, 41, 8, 3, 1, "smooth", 1, 0},
    {"rgb_sv4", 33, 41, 8, 3, 1, "full", 4, 0},
    {"rgb_sv6", 33, 41, 8, 3, 1, "smooth", 6, 0},
    {"rgb_sv7", 33, 41, 8, 3, 1, "full", 7, 0},
    // Point transform: samples come back shifted left, low bits cleared.
    {"m12_pt2", 31, 45, 12, 1, 1, "smooth", 1, 2},
    {"m16_sv6_pt3", 40, 52, 16, 1, 1, "full", 6, 3},
    {"m8_sv2_pt4", 29, 37, 8, 1, 1, "smooth", 2, 4},
    {"rgb_sv7_pt1", 33, 41, 8, 3, 1, "smooth", 7, 1},
    // Category 16 (steps of half the range) and a first sample just above mid-range.
    {"m16_halves", 12, 64, 16, 1, 1, "halves", 1, 0},
    {"m16_midplus1", 12, 64, 16, 1, 1, "midplus1", 1, 0},
    // Shapes: one sample, one row, one column, a flat image, several frames.
    {"m16_1x1", 1, 1, 16, 1, 1, "full", 1, 0},
    {"m8_row", 1, 50, 8, 1, 1, "full", 4, 0},
    {"m12_column", 50, 1, 12, 1, 1, "full", 7, 0},
    {"rgb_flat", 17, 23, 8, 3, 1, "flat", 5, 0},
    {"m16_frames", 20, 30, 16, 1, 3, "smooth", 1, 0},
    {"ct_512", 512, 512, 16, 1, 1, "smooth", 1, 0},
};

TEST(LosslessJpegDcmtk, MatchesOriginalPixelsAndDcmdjpeg) {
  RequirePeers();
  TempDir dir;
  WriteText(dir / "make.py", kMakeImages);
  WriteText(dir / "extract.py", kExtract);
  std::ostringstream list;
  int seed = 1;
  for (const DcmtkCase& c : kDcmtkCases)
    list << c.name << ' ' << c.rows << ' ' << c.cols << ' ' << c.bits << ' ' << c.spp << ' '
         << c.frames << ' ' << c.pattern << ' ' << seed++ << '\n';
  WriteText(dir / "cases.txt", list.str());
  const std::string cd = "cd " + Quote(dir.path().string()) + " && ";
  RunOk(cd + kPython + " make.py cases.txt");
  std::string encoded, decoded;
  for (const DcmtkCase& c : kDcmtkCases) {
    const std::string n = c.name;
    std::string options = c.psv == 1 && c.pt == 0 ? "+e1" : "+el +sv " + std::to_string(c.psv);
    if (c.pt) options += " +pt " + std::to_string(c.pt);
    RunOk(cd + "dcmcjpeg " + options + " " + n + ".dcm " + n + ".jpg.dcm && dcmdjpeg " + n +
          ".jpg.dcm " + n + ".peer.dcm");
    encoded += " " + n + ".jpg.dcm";
    decoded += " " + n + ".peer.dcm";
  }
  RunOk(cd + kPython + " extract.py" + encoded);
  RunOk(cd + kPython + " extract.py --raw" + decoded);

  LosslessJPEG reused;  // one object for every stream: nothing may leak between decodes
  for (const DcmtkCase& c : kDcmtkCases) {
    SCOPED_TRACE(c.name);
    const Bytes original = ReadBytes(dir / (std::string(c.name) + ".raw"));
    const Bytes peer = ReadBytes(dir / (std::string(c.name) + ".peer.dcm.raw"));
    const int sampleBytes = c.bits <= 8 ? 1 : 2;
    const std::size_t frameBytes = static_cast<std::size_t>(c.rows) * c.cols * c.spp * sampleBytes;
    ASSERT_EQ(original.size(), frameBytes * c.frames);
    ASSERT_EQ(peer.size(), original.size());
    for (int f = 0; f < c.frames; ++f) {
      const Bytes stream =
          ReadBytes(dir / (std::string(c.name) + ".jpg.dcm." + std::to_string(f) + ".jpg"));
      const Decoded d = Decode(reused, stream);
      EXPECT_EQ(d.error, 0) << d.message;
      EXPECT_EQ(d.width, c.cols);
      EXPECT_EQ(d.height, c.rows);
      EXPECT_EQ(d.components, c.spp);
      EXPECT_EQ(d.precision, c.bits <= 8 ? 8 : 16);  // dcmcjpeg codes the allocated bits
      EXPECT_EQ(d.psv, c.psv);
      EXPECT_EQ(d.pt, c.pt);
      ASSERT_EQ(d.image.size(), frameBytes);
      Bytes expected(original.begin() + f * frameBytes, original.begin() + (f + 1) * frameBytes);
      if (c.pt) {  // low Pt bits of every sample are lost
        for (std::size_t i = 0; i < expected.size(); i += sampleBytes) {
          unsigned v = expected[i] | (sampleBytes == 2 ? expected[i + 1] << 8 : 0);
          v = (v >> c.pt) << c.pt;
          expected[i] = static_cast<std::uint8_t>(v);
          if (sampleBytes == 2) expected[i + 1] = static_cast<std::uint8_t>(v >> 8);
        }
      }
      EXPECT_EQ(FirstDifference(d.image, expected), -1) << "differs from the original pixels";
      const Bytes peerFrame(peer.begin() + f * frameBytes, peer.begin() + (f + 1) * frameBytes);
      EXPECT_EQ(FirstDifference(d.image, peerFrame), -1) << "differs from dcmdjpeg";
    }
  }
}

// pydicom's bundled JPEG lossless files, whatever encoder made them, against dcmdjpeg.
TEST(LosslessJpegPydicom, BundledLosslessFilesMatchDcmdjpeg) {
  RequirePeers();
  TempDir dir;
  WriteText(dir / "list.py", kListLossless);
  WriteText(dir / "extract.py", kExtract);
  const std::string cd = "cd " + Quote(dir.path().string()) + " && ";
  std::istringstream files(RunOk(cd + kPython + " list.py"));
  std::string path;
  int count = 0;
  while (std::getline(files, path)) {
    SCOPED_TRACE(path);
    const std::string n = "f" + std::to_string(count++);
    RunOk(cd + "cp " + Quote(path) + " " + n + ".dcm && dcmdjpeg " + n + ".dcm " + n +
          ".peer.dcm && " + kPython + " extract.py " + n + ".dcm && " + kPython +
          " extract.py --raw " + n + ".peer.dcm");
    const Bytes peer = ReadBytes(dir / (n + ".peer.dcm.raw"));
    Bytes ours;
    for (int f = 0; fs::exists(dir / (n + ".dcm." + std::to_string(f) + ".jpg")); ++f) {
      const Decoded d = Decode(ReadBytes(dir / (n + ".dcm." + std::to_string(f) + ".jpg")));
      EXPECT_EQ(d.error, 0) << d.message;
      ours.insert(ours.end(), d.image.begin(), d.image.end());
    }
    EXPECT_EQ(ours.size(), peer.size());
    EXPECT_EQ(FirstDifference(ours, peer), -1);
  }
  EXPECT_GE(count, 1) << "pydicom ships at least one JPEG lossless file";
}

// ----------------------------------------------------------------------------------------
// Streams with restart markers and other header variants, checked by dcmdjpeg.

class LosslessJpegEncoded : public ::testing::Test {
 protected:
  void SetUp() override {
    RequirePeers();
    WriteText(dir_ / "encode.py", kEncode);
    WriteText(dir_ / "extract.py", kExtract);
  }
  // Encodes with the given options; returns the stream after dcmdjpeg has been run on it.
  Bytes Encode(const std::string& name, const std::string& options, bool checkWithPeer = true) {
    const std::string cd = "cd " + Quote(dir_.path().string()) + " && ";
    RunOk(cd + kPython + " encode.py " + name + " " + options);
    if (checkWithPeer) {
      RunOk(cd + "dcmdjpeg " + name + ".dcm " + name + ".peer.dcm && " + kPython +
            " extract.py --raw " + name + ".peer.dcm");
    }
    return ReadBytes(dir_ / (name + ".jpg"));
  }
  Bytes Expected(const std::string& name) { return ReadBytes(dir_ / (name + ".raw")); }
  Bytes Peer(const std::string& name) { return ReadBytes(dir_ / (name + ".peer.dcm.raw")); }

  TempDir dir_;
};

TEST_F(LosslessJpegEncoded, RestartIntervalsAndHeaderVariantsMatchDcmdjpeg) {
  struct Case {
    const char* name;
    const char* options;
    bool peer;  // dcmdjpeg takes 1 and 3 components only
  };
  const Case cases[] = {
      // Interval of two rows over 21 rows: ten restarts, RST numbers wrap past 7.
      {"r8_two_rows", "rows=21 cols=19 bits=8 nc=1 psv=4 restart_rows=2", true},
      {"r16_every_row_mid", "rows=12 cols=16 bits=16 nc=1 psv=7 restart_rows=1 pattern=mid", true},
      {"r12_rgb_pt1_fill", "rows=20 cols=17 bits=12 nc=3 psv=6 pt=1 restart_rows=3 fill=1", true},
      {"r8_rgb_scan_order", "rows=9 cols=11 bits=8 nc=3 psv=5 order=2,0,1 restart_rows=4", true},
      {"p12_pt2", "rows=14 cols=23 bits=12 nc=1 psv=1 pt=2 pattern=full", true},
      {"r16_full_range", "rows=15 cols=13 bits=16 nc=1 psv=5 restart_rows=5 pattern=full", true},
      {"dqt_warning", "rows=8 cols=9 bits=8 nc=1 psv=2 dqt=1", true},
      {"four_components", "rows=10 cols=12 bits=10 nc=4 psv=3 restart_rows=3 pattern=full", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes stream = Encode(c.name, c.options, c.peer);
    const Bytes expected = Expected(c.name);
    if (c.peer) {
      ASSERT_EQ(FirstDifference(Peer(c.name), expected), -1) << "encoder and dcmdjpeg disagree";
    }
    const Decoded d = Decode(stream);
    EXPECT_EQ(d.error, std::string(c.name) == "dqt_warning" ? LosslessJPEG::kNotLossless : 0)
        << d.message;
    EXPECT_EQ(FirstDifference(d.image, expected), -1);
  }
}

// Restart markers are checked: out of sequence, missing, or an interval that ends inside a
// row all end the decode with 9032 and no image.
TEST_F(LosslessJpegEncoded, RestartFaultsEndWithoutImage) {
  const Bytes good = Encode("restarts", "rows=12 cols=10 bits=8 nc=1 psv=1 restart_rows=2", false);
  std::vector<std::size_t> rst;  // offsets of the RSTn markers
  for (std::size_t i = 0; i + 1 < good.size(); ++i)
    if (good[i] == 0xFF && good[i + 1] >= 0xD0 && good[i + 1] <= 0xD7) rst.push_back(i);
  ASSERT_EQ(rst.size(), 5u);
  std::size_t dri = 0;
  for (std::size_t i = 0; i + 1 < good.size() && !dri; ++i)
    if (good[i] == 0xFF && good[i + 1] == 0xDD) dri = i;
  ASSERT_NE(dri, 0u);

  Bytes outOfSequence = good;
  outOfSequence[rst[2] + 1] = 0xD3;  // RST2 expected
  Bytes missing = good;
  missing.erase(missing.begin() + rst[1], missing.begin() + rst[1] + 2);
  Bytes partialRow = good;
  partialRow[dri + 5] = 21;  // interval 21 with rows of 10
  Bytes truncatedBeforeMarker(good.begin(), good.begin() + rst[3]);

  for (const Bytes* s : {&outOfSequence, &missing, &partialRow, &truncatedBeforeMarker}) {
    const Decoded d = Decode(*s);
    EXPECT_EQ(d.error, LosslessJPEG::kBadRestart) << d.message;
    EXPECT_TRUE(d.image.empty());
  }
  EXPECT_EQ(Decode(good).error, 0);
}

// ----------------------------------------------------------------------------------------
// Header faults, by patching a real dcmcjpeg stream.

class LosslessJpegCorrupt : public ::testing::Test {
 protected:
  static Bytes MakeStream(const std::string& cases, const std::string& options) {
    RequirePeers();
    TempDir dir;
    WriteText(dir / "make.py", kMakeImages);
    WriteText(dir / "extract.py", kExtract);
    WriteText(dir / "cases.txt", cases);
    const std::string cd = "cd " + Quote(dir.path().string()) + " && ";
    RunOk(cd + kPython + " make.py cases.txt && dcmcjpeg " + options + " s.dcm s.jpg.dcm && " +
          kPython + " extract.py s.jpg.dcm");
    return ReadBytes(dir / "s.jpg.dcm.0.jpg");
  }
  static std::size_t Find(const Bytes& s, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < s.size(); ++i)
      if (s[i] == 0xFF && s[i + 1] == marker) return i;
    throw std::runtime_error("marker not found");
  }
  static Bytes Splice(const Bytes& s, std::size_t at, const Bytes& insert, std::size_t remove = 0) {
    Bytes r(s.begin(), s.begin() + at);
    r.insert(r.end(), insert.begin(), insert.end());
    r.insert(r.end(), s.begin() + at + remove, s.end());
    return r;
  }
};

TEST_F(LosslessJpegCorrupt, HeaderFaultsGiveTheirCodes) {
  const Bytes rgb = MakeStream("s 14 18 8 3 1 smooth 5\n", "+el +sv 4");
  ASSERT_EQ(Decode(rgb).error, 0);
  const std::size_t sof = Find(rgb, 0xC3), sos = Find(rgb, 0xDA), dht = Find(rgb, 0xC4);
  auto patched = [&](std::size_t at, std::uint8_t value) {
    Bytes r = rgb;
    r.at(at) = value;
    return r;
  };
  struct Case {
    const char* what;
    Bytes stream;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"empty", {}, LosslessJPEG::kNotJpeg, "Not a JPEG file. Found 00 00\n"},
      {"no SOI", Bytes(rgb.begin() + 2, rgb.end()), LosslessJPEG::kNotJpeg, nullptr},
      {"baseline SOF", patched(sof + 1, 0xC2), LosslessJPEG::kUnsupportedFrame,
       "Unsupported SOF marker type 0xc2"},
      {"precision 1", patched(sof + 4, 1), LosslessJPEG::kBadPrecision, nullptr},
      {"precision 17", patched(sof + 4, 17), LosslessJPEG::kBadPrecision, nullptr},
      {"height 0",
       [&] {
         Bytes r = patched(sof + 5, 0);
         r[sof + 6] = 0;
         return r;
       }(),
       LosslessJPEG::kEmptyImage, nullptr},
      {"SOF length", patched(sof + 3, 18), LosslessJPEG::kBadFrameLength, nullptr},
      {"subsampled", patched(sof + 11, 0x21), LosslessJPEG::kSubsampled, nullptr},
      {"SOS length", patched(sos + 3, 13), LosslessJPEG::kBadScanLength, nullptr},
      {"SOS count 5",
       [&] {
         Bytes r = patched(sos + 4, 5);
         r[sos + 3] = 16;
         return r;
       }(),
       LosslessJPEG::kBadScanLength, nullptr},
      {"SOS component", patched(sos + 5, 9), LosslessJPEG::kBadScanComponent, nullptr},
      {"SOS partial scan",
       [&] {  // one component named twice: the frame's third is missing
         Bytes r = rgb;
         r[sos + 9] = r[sos + 7];
         return r;
       }(),
       LosslessJPEG::kNoScanHeader, nullptr},
      {"undefined table", patched(sos + 6, 0x20), LosslessJPEG::kUndefinedTable, nullptr},
      {"AC table", patched(dht + 4, 0x10), LosslessJPEG::kAcTable, nullptr},
      {"DHT index", patched(dht + 4, 0x05), LosslessJPEG::kBadTableIndex, "Bogus DHT index 5"},
      {"DHT counts", patched(dht + 5 + 15, 0xFF), LosslessJPEG::kBadHuffmanCounts, nullptr},
      {"DRI length", Splice(rgb, sos, {0xFF, 0xDD, 0x00, 0x05, 0x00, 0x0E, 0x00}),
       LosslessJPEG::kBadRestartLength, nullptr},
      {"EOI before SOS", Splice(rgb, sos, {0xFF, 0xD9}), LosslessJPEG::kNoScanHeader,
       "Error while reading scan header\n"},
      {"second SOF", Splice(rgb, sos, {0xFF, 0xC3}), LosslessJPEG::kNoScanHeader,
       "Unexpected marker 0xc3"},
      {"headers only", Bytes(rgb.begin(), rgb.begin() + sos), LosslessJPEG::kNoScanHeader, nullptr},
      {"cut in SOF", Bytes(rgb.begin(), rgb.begin() + sof + 9), LosslessJPEG::kTruncated, nullptr},
      // A DHT with its counts but no room for the values.
      {"DHT counts past segment", patched(dht + 3, 0x13), LosslessJPEG::kBadHuffmanCounts, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.stream);
    EXPECT_EQ(d.error, c.code) << d.message;
    EXPECT_TRUE(d.image.empty());
    if (c.message) {
      EXPECT_EQ(d.message, c.message);
    }
  }
}

// Warnings keep the image: a DQT segment (9022), a stray RST or TEM marker (9023), an APP
// segment, fill bytes before a marker.
TEST_F(LosslessJpegCorrupt, WarningsKeepTheImage) {
  const Bytes s = MakeStream("s 16 21 12 1 1 full 9\n", "+el +sv 7");
  const Decoded reference = Decode(s);
  ASSERT_EQ(reference.error, 0);
  const std::size_t sof = Find(s, 0xC3);
  struct Case {
    const char* what;
    Bytes stream;
    int code;
    const char* message;
  };
  Bytes dqt = {0xFF, 0xDB, 0x00, 0x43, 0x00};
  dqt.resize(dqt.size() + 64, 0x01);
  dqt[20] = 0xFF;  // table bytes that look like EOI: the segment is skipped by its length
  dqt[21] = 0xD9;
  const Case cases[] = {
      {"DQT", Splice(s, sof, dqt), LosslessJPEG::kNotLossless, "Not a lossless JPEG file.\n"},
      {"stray RST", Splice(s, sof, {0xFF, 0xD5}), LosslessJPEG::kUnexpectedMarker,
       "Warning: unexpected marker 0xd5"},
      {"TEM", Splice(s, sof, {0xFF, 0x01}), LosslessJPEG::kUnexpectedMarker, nullptr},
      {"APP and fill bytes", Splice(s, sof, {0xFF, 0xEF, 0x00, 0x04, 0xFF, 0xD8, 0xFF, 0xFF}), 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Decoded d = Decode(c.stream);
    EXPECT_EQ(d.error, c.code) << d.message;
    if (c.message) {
      EXPECT_EQ(d.message, c.message);
    }
    EXPECT_EQ(d.image, reference.image);
  }
}

// Damage inside the scan is decoded on: a bit pattern that is no code counts as difference
// 0, an undefined selection value predicts 0. Both say so in the message.
TEST_F(LosslessJpegCorrupt, ScanDamageDecodesOnWithMessage) {
  const Bytes s = MakeStream("s 11 15 16 1 1 full 12\n", "+el +sv 3");
  const Decoded reference = Decode(s);
  ASSERT_EQ(reference.error, 0);
  const std::size_t sos = Find(s, 0xDA);
  const std::size_t dataStart = sos + 2 + (s[sos + 2] << 8 | s[sos + 3]);

  // All one bits: the code space of an IJG table never uses the all-ones code.
  Bytes ones(s.begin(), s.begin() + dataStart);
  for (int i = 0; i < 2000; ++i) ones.insert(ones.end(), {0xFF, 0x00});
  ones.insert(ones.end(), {0xFF, 0xD9});
  const Decoded d = Decode(ones);
  EXPECT_EQ(d.error, 0);
  EXPECT_EQ(d.message, "Corrupt JPEG data: bad Huffman code");
  ASSERT_EQ(d.image.size(), reference.image.size());
  const unsigned mid = 1u << (d.precision - 1);  // every difference 0: all samples at mid-range
  for (std::size_t i = 0; i < d.image.size(); i += 2)
    ASSERT_EQ(d.image[i] | d.image[i + 1] << 8, mid) << "sample " << i / 2;

  Bytes undefinedPsv = s;
  undefinedPsv[dataStart - 3] = 0;  // Ss
  const Decoded u = Decode(undefinedPsv);
  EXPECT_EQ(u.error, 0);
  EXPECT_EQ(u.message, "Warning: Undefined PSV\n");
  ASSERT_EQ(u.image.size(), reference.image.size());
  const std::size_t rowBytes = 15 * 2;  // the first row never uses the selection value
  EXPECT_TRUE(std::equal(u.image.begin(), u.image.begin() + rowBytes, reference.image.begin()));
  EXPECT_NE(u.image, reference.image);
}

// Every cut of a stream, and every single damaged byte, ends either with an image of the
// announced size or with an error code: never a crash, a hang or a read past the data. A cut
// inside the entropy-coded data may still give an image, decoded from zero bits, and says so.
TEST_F(LosslessJpegCorrupt, TruncatedAndDamagedStreamsStayInBounds) {
  const Bytes streams[] = {
      MakeStream("s 12 20 16 1 1 full 3\n", "+el +sv 6"),
      MakeStream("s 9 13 8 3 1 smooth 4\n", "+el +sv 7"),
  };
  const std::set<int> codes = {9013, 9015, 9016, 9017, 9018, 9019, 9020, 9021,
                               9024, 9025, 9026, 9027, 9028, 9029, 9031, 9032};
  for (const Bytes& s : streams) {
    const Decoded whole = Decode(s);
    ASSERT_EQ(whole.error, 0);
    const std::size_t sos = Find(s, 0xDA);
    const std::size_t dataStart = sos + 2 + (s[sos + 2] << 8 | s[sos + 3]);
    std::size_t dataEnd = s.size() - 2;
    while (s[dataEnd - 1] == 0xFF) --dataEnd;
    const std::size_t expectedSize = whole.image.size();
    for (std::size_t cut = 0; cut < s.size(); ++cut) {
      SCOPED_TRACE("cut at " + std::to_string(cut));
      const Decoded d = Decode(Bytes(s.begin(), s.begin() + cut));
      if (cut < dataStart) {
        EXPECT_TRUE(d.image.empty());
        EXPECT_TRUE(codes.count(d.error)) << d.error << " " << d.message;
      } else if (d.image.empty()) {
        EXPECT_EQ(d.error, LosslessJPEG::kTruncated) << d.message;
      } else {
        EXPECT_EQ(d.image.size(), expectedSize);
        // Anything shorter than the coded data (before fill bytes and EOI) runs out of it.
        if (cut < dataEnd) {
          EXPECT_EQ(d.message, "Corrupt JPEG data: premature end of data segment");
        }
      }
    }
    std::mt19937 rng(5);
    for (std::size_t at = 0; at < s.size(); ++at) {
      for (std::uint8_t value :
           {std::uint8_t(0xFF), std::uint8_t(0x00), static_cast<std::uint8_t>(rng())}) {
        Bytes damaged = s;
        damaged[at] = value;
        const Decoded d = Decode(damaged);
        if (d.image.empty()) {
          EXPECT_TRUE(codes.count(d.error)) << "byte " << at << ": " << d.error;
        } else {
          EXPECT_EQ(d.image.size(), static_cast<std::size_t>(d.width) * d.height * d.components *
                                        (d.precision <= 8 ? 1 : 2));
        }
      }
    }
  }
}

}  // namespace
