// Whether a source is a sphere: the XMP packet in each format, the photo-sphere fields, the options, and
// the refusal of data that contradicts itself or the picture.

#include <gtest/gtest.h>
#include <tiffio.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "source/XmpPacket.h"
#include "sphere/Projection.h"
#include "tests/sphere/SphereFixtures.h"
#include "tests/support/FormatFixtures.h"
#include "tests/support/SourceFixtures.h"

namespace pyratile {
namespace {

namespace fs = std::filesystem;

std::string Packet(const std::string& fields) { return test::PhotoSpherePacket(fields); }

// Gives each test an empty folder in the system's temporary directory and removes it afterwards,
// also when an assertion ends the test early. The process id in its name keeps test processes
// running at the same time apart.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("pyratile-xmp-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string Path(const std::string& name) const { return (folder_ / name).string(); }
  fs::path folder_;
};

using XmpPacketTest = ScratchFolder;

// Copies by the string's length, so the zero bytes inside PNG text fields survive.
std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Highest byte first, as PNG stores its numbers: 258 in 4 bytes becomes 0, 0, 1, 2. At most 4
// bytes, since a shift by 32 or more is undefined for this type.
void PutBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Sized at once and filled: GCC 12 at -O3 warns falsely (stringop-overread) about range inserts that
// follow push_backs into an empty vector.
std::vector<uint8_t> PngChunk(const std::string& type, const std::vector<uint8_t>& data) {
  // A PNG chunk's length counts the data alone, not the type or the checksum.
  std::vector<uint8_t> length;
  PutBigEndian(length, static_cast<uint32_t>(data.size()), 4);
  std::vector<uint8_t> chunk(length.size() + type.size() + data.size());
  // The inner copy returns the position just after the length, which is where the type has to go.
  std::copy(type.begin(), type.end(), std::copy(length.begin(), length.end(), chunk.begin()));
  std::copy(data.begin(), data.end(), chunk.begin() + static_cast<std::ptrdiff_t>(length.size() + type.size()));
  // The checksum covers type and data, so it skips the 4 bytes of the length. It is computed
  // before the call appends anything, so it doesn't include itself.
  PutBigEndian(chunk, static_cast<uint32_t>(crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4))), 4);
  return chunk;
}

// Builds a pair of files for each format, one with the packet and one without, and expects the
// packet back byte for byte or an empty string.
TEST_F(XmpPacketTest, EveryFormatGivesItsPacketAndAFileWithoutOneGivesNothing) {
  const std::string xmp = Packet(R"(GPano:ProjectionType="equirectangular")");
  const auto pixels = [](uint32_t, uint32_t) { return testing::Rgba8{10, 20, 30, 255}; };

  // JPEG: an APP1 segment after an EXIF one, as cameras write them.
  testing::WriteJpeg(Path("plain.jpg"), {.Width = 16, .Height = 8, .Orientation = 1}, pixels);
  const std::vector<uint8_t> withXmp = test::JpegWithXmp(testing::ReadBytes(Path("plain.jpg")), xmp);
  testing::WriteBytes(Path("sphere.jpg"), withXmp);

  // PNG: iTXt chunks before the end, one plain and one compressed.
  testing::WritePng(Path("plain.png"), {.Width = 16, .Height = 8}, pixels);
  // Kept as the unchanged base; each call of pngWith works on a copy, so the two variants don't
  // pile up in one file.
  const std::vector<uint8_t> png = testing::ReadBytes(Path("plain.png"));
  auto pngWith = [&](bool compressed) {
    // The bytes after the keyword are its terminating zero, the compression flag, the compression
    // method, and the zeros that end an empty language tag and an empty translated keyword. The
    // packet follows directly.
    std::vector<uint8_t> data = Bytes(std::string("XML:com.adobe.xmp") + '\0' + char(compressed) + '\0' + '\0' + '\0');
    if (compressed) {
      // compressBound gives the worst case for the buffer; compress then sets size to the bytes
      // really written, and only those are inserted.
      uLongf size = compressBound(xmp.size());
      std::vector<uint8_t> packed(size);
      compress(packed.data(), &size, reinterpret_cast<const Bytef*>(xmp.data()), xmp.size());
      data.insert(data.end(), packed.begin(), packed.begin() + size);
    } else {
      data.insert(data.end(), xmp.begin(), xmp.end());
    }
    std::vector<uint8_t> out = png;
    // An unrelated text chunk comes first, so the reader has to step over it to reach the packet.
    const std::vector<uint8_t> other = PngChunk("tEXt", Bytes(std::string("Title") + '\0' + "x"));
    const std::vector<uint8_t> chunk = PngChunk("iTXt", data);
    // The closing IEND chunk is 12 bytes: 4 of length, 4 of type, no data and 4 of checksum. Both
    // inserts measure from the new end, so the second chunk lands after the first and still before
    // IEND.
    out.insert(out.end() - 12, other.begin(), other.end());
    out.insert(out.end() - 12, chunk.begin(), chunk.end());
    return out;
  };
  testing::WriteBytes(Path("sphere.png"), pngWith(false));
  testing::WriteBytes(Path("packed.png"), pngWith(true));

  // TIFF: tag 700.
  ASSERT_TRUE(testing::WriteTiff(Path("plain.tif"), {.Width = 16, .Height = 8}, pixels));
  // The tag is added to a copy, because the plain file is needed later as the one without a
  // packet.
  fs::copy_file(Path("plain.tif"), Path("sphere.tif"));
  {
    TIFF* tiff = TIFFOpen(Path("sphere.tif").c_str(), "r+");
    ASSERT_NE(tiff, nullptr);
    TIFFSetField(tiff, TIFFTAG_XMLPACKET, static_cast<uint32_t>(xmp.size()), xmp.data());
    // Adding a tag makes the directory larger, so it is written anew at another place in the file;
    // the image data stays where it is.
    TIFFRewriteDirectory(tiff);
    TIFFClose(tiff);
  }

  // Photoshop: resource 1060 after another one with an odd-sized body.
  std::vector<uint8_t> resources = testing::PsdResource(1036, {1, 2, 3});
  // Photoshop pads the first resource's 3 bytes to 4. A reader that steps by the stated length
  // alone would land one byte short of this resource.
  const std::vector<uint8_t> xmpResource = testing::PsdResource(1060, Bytes(xmp));
  resources.insert(resources.end(), xmpResource.begin(), xmpResource.end());
  testing::WriteBytes(Path("sphere.psd"),
                      testing::PsdBytes({.Resources = resources, .ImageData = std::vector<uint8_t>(4 * 2 * 3, 7)}));
  testing::WriteBytes(Path("plain.psd"), testing::PsdBytes({.ImageData = std::vector<uint8_t>(4 * 2 * 3, 7)}));

  const std::pair<const char*, TSourceKind> withPacket[] = {{"sphere.jpg", skJpeg},
                                                            {"sphere.png", skPng},
                                                            {"packed.png", skPng},
                                                            {"sphere.tif", skTiff},
                                                            {"sphere.psd", skPsd}};
  for (const auto& [name, kind] : withPacket) EXPECT_EQ(ReadXmpPacket(Path(name), kind), xmp) << name;
  // The last name is a file that was not created: it too must give an empty string, and an
  // exception would fail the test.
  const std::pair<const char*, TSourceKind> without[] = {{"plain.jpg", skJpeg},
                                                         {"plain.png", skPng},
                                                         {"plain.tif", skTiff},
                                                         {"plain.psd", skPsd},
                                                         {"missing.jpg", skJpeg}};
  for (const auto& [name, kind] : without) EXPECT_EQ(ReadXmpPacket(Path(name), kind), "") << name;

  // A segment length running past the end of the file gives nothing, not a crash.
  std::vector<uint8_t> cut(withXmp.begin(), withXmp.begin() + 40);
  // The 40 bytes hold the start marker (2), the segment's marker and length (4), its identifier
  // (29) and only 5 bytes of the packet, while the length still announces all of it.
  testing::WriteBytes(Path("cut.jpg"), cut);
  EXPECT_EQ(ReadXmpPacket(Path("cut.jpg"), skJpeg), "");
}

TEST(PhotoSphereXmp, FieldsAreReadAsAttributesOrElements) {
  // The height is in single quotes and the others in double ones, as XML allows both.
  const PhotoSphereXmp attributes = ParsePhotoSphereXmp(Packet(
      R"(GPano:ProjectionType="equirectangular" GPano:FullPanoWidthPixels="8000" GPano:FullPanoHeightPixels='4000' )"
      R"(GPano:CroppedAreaLeftPixels="100" GPano:CroppedAreaTopPixels="1000.5")"));
  EXPECT_EQ(attributes.ProjectionType, "equirectangular");
  EXPECT_EQ(attributes.FullWidth, 8000);
  EXPECT_EQ(attributes.FullHeight, 4000);
  EXPECT_EQ(attributes.CroppedLeft, 100);
  // Fractions must be kept, not rounded to whole pixels.
  EXPECT_EQ(attributes.CroppedTop, 1000.5);
  // A field that is absent stays empty, which differs from a field given as 0.
  EXPECT_FALSE(attributes.CroppedWidth);

  const PhotoSphereXmp elements = ParsePhotoSphereXmp(
      "<rdf:Description><GPano:ProjectionType>equirectangular</GPano:ProjectionType>"
      "<GPano:CroppedAreaImageWidthPixels> 3000 </GPano:CroppedAreaImageWidthPixels></rdf:Description>");
  EXPECT_EQ(elements.ProjectionType, "equirectangular");
  // The spaces around the number in the element must not make it invalid.
  EXPECT_EQ(elements.CroppedWidth, 3000);

  // A packet without photo-sphere fields is no error; it gives an empty projection type.
  EXPECT_EQ(ParsePhotoSphereXmp(Packet(R"(xmp:CreatorTool="x")")).ProjectionType, "");
  // Caught by hand rather than with EXPECT_THROW because the message is checked too: it must name
  // the field and quote its text.
  try {
    ParsePhotoSphereXmp(Packet(R"(GPano:ProjectionType="equirectangular" GPano:FullPanoWidthPixels="wide")"));
    ADD_FAILURE() << "a field that is no number was taken";
  } catch (const ProjectionError& error) {
    EXPECT_NE(std::string(error.what()).find("GPano:FullPanoWidthPixels is \"wide\""), std::string::npos);
  }
}

// Runs through the ways a placement is found: none, a plain 2:1 picture, XMP fields and angles,
// then angles against XMP.
TEST(ResolveProjection, TheSourceAndTheOptionsPlaceThePictureOnTheSphere) {
  const PhotoSphereXmp none;
  const PhotoSphereXmp sphere{.ProjectionType = "equirectangular"};
  // Describes a part of 4000 x 1500 pixels at 2000, 1000 in a sphere of 8000 x 4000, matching the
  // size its case passes.
  const PhotoSphereXmp cropped{.ProjectionType = "equirectangular",
                               .FullWidth = 8000,
                               .FullHeight = 4000,
                               .CroppedLeft = 2000,
                               .CroppedTop = 1000,
                               .CroppedWidth = 4000,
                               .CroppedHeight = 1500};
  using P = ProjectionChoice;
  struct Case {
    const char* Name;
    uint32_t Width, Height;
    PhotoSphereXmp Xmp;
    ProjectionRequest Request;
    bool IsSphere;
    // The sphere's height has no column, as it is checked as half the width. For flat cases the
    // three values are not looked at.
    double FullWidth, Left, Top;
  };
  // Angles give the whole sphere by proportion: 2000 pixels over 180 degrees make 2000 * 360 / 180
  // = 4000 wide and 2000 high. The picture is centred, so left is (4000 - 2000) / 2 = 1000 and top
  // (2000 - 1000) / 2 = 500. A pitch of 30 raises a picture by 30 / 180 * 2000 = 333.3 rows.
  const Case cases[] = {
      {"no data: flat", 4000, 2000, none, {}, false, 0, 0, 0},
      {"2:1 with XMP", 4000, 2000, sphere, {}, true, 4000, 0, 0},
      {"cropped XMP", 4000, 1500, cropped, {}, true, 8000, 2000, 1000},
      {"XMP but --projection flat", 4000, 2000, sphere, {P::Flat}, false, 0, 0, 0},
      {"cylindrical XMP is flat", 4000, 2000, {.ProjectionType = "cylindrical"}, {}, false, 0, 0, 0},
      {"--projection equirectangular", 4000, 2000, none, {P::Equirectangular}, true, 4000, 0, 0},
      {"--hfov 180 --pitch 0", 2000, 1000, none, {P::Equirectangular, 180}, true, 4000, 1000, 500},
      {"--hfov 90 --vfov 45 --pitch 30",
       1000,
       500,
       none,
       {P::Equirectangular, 90, 45, 30},
       true,
       4000,
       1500,
       2000 / 2.0 - 250 - 30.0 / 180 * 2000},
      {"--vfov alone", 1000, 500, none, {P::Equirectangular, {}, 45}, true, 4000, 1500, 750},
      {"options win over XMP", 2000, 1000, sphere, {P::Equirectangular, 180}, true, 4000, 1000, 500},
  };
  for (const Case& c : cases) {
    const std::optional<SphereCoverage> got = ResolveProjection(c.Width, c.Height, c.Xmp, c.Request);
    // An assertion, since the checks below read through got.
    ASSERT_EQ(got.has_value(), c.IsSphere) << c.Name;
    if (!got) continue;
    EXPECT_DOUBLE_EQ(got->FullWidth, c.FullWidth) << c.Name;
    EXPECT_DOUBLE_EQ(got->FullHeight, c.FullWidth / 2) << c.Name;
    EXPECT_DOUBLE_EQ(got->Left, c.Left) << c.Name;
    // EXPECT_DOUBLE_EQ allows only the last few bits to differ, which is why the pitch case spells
    // its top out as a formula instead of a rounded 416.67.
    EXPECT_DOUBLE_EQ(got->Top, c.Top) << c.Name;
  }
}

// Each case must throw ProjectionError with a text that names the contradiction, so that a refusal
// for some other reason doesn't pass.
TEST(ResolveProjection, DataThatContradictsItselfOrThePictureIsRefusedSayingWhich) {
  using P = ProjectionChoice;
  const PhotoSphereXmp sphere{.ProjectionType = "equirectangular"};
  struct Case {
    uint32_t Width, Height;
    PhotoSphereXmp Xmp;
    ProjectionRequest Request;
    const char* Says;
  };
  // The numbers behind some cases: a left of 5000 plus 4000 pixels ends at 9000, past 8000; 90 by
  // 90 degrees on 1000 x 500 gives 11.1 pixels a degree across but 5.6 down; a pitch of 80 with
  // half of 45 degrees above it reaches 102.5, past the pole at 90.
  const Case cases[] = {
      {3000, 2000, sphere, {}, "3.000 x 2.000, not twice as wide as high"},
      {4000,
       1500,
       {.ProjectionType = "equirectangular", .FullWidth = 8000, .FullHeight = 4000, .CroppedWidth = 3000},
       {},
       "says the picture is 3.000 x 1.500"},
      {4000,
       1500,
       {.ProjectionType = "equirectangular", .FullWidth = 8000, .FullHeight = 3000},
       {},
       "8.000 x 3.000 (GPano:FullPanoWidthPixels x HeightPixels), which is not twice"},
      {4000, 1500, {.ProjectionType = "equirectangular", .FullWidth = 8000}, {}, "lacks GPano:FullPanoHeightPixels"},
      {4000,
       1500,
       {.ProjectionType = "equirectangular", .FullWidth = 8000, .FullHeight = 4000, .CroppedLeft = 5000},
       {},
       "runs past the whole sphere"},
      {3000, 2000, {}, {P::Equirectangular}, "give --hfov and --vfov"},
      {1000, 500, {}, {P::Equirectangular, 90, 90}, "pixels would not be square"},
      {1000, 500, {}, {P::Equirectangular, 400}, "--hfov 400 is not between 0 and 360"},
      {1000, 500, {}, {P::Equirectangular, 90, 45, 80}, "--pitch 80 puts the 45 degrees high picture past a pole"},
  };
  for (const Case& c : cases) {
    try {
      ResolveProjection(c.Width, c.Height, c.Xmp, c.Request);
      // Reached only when nothing was thrown. An exception of another type passes the handler
      // below and fails the test through the framework.
      ADD_FAILURE() << "taken: " << c.Says;
    } catch (const ProjectionError& error) {
      EXPECT_NE(std::string(error.what()).find(c.Says), std::string::npos) << error.what();
    }
  }
}

}  // namespace
}  // namespace pyratile
