/*
 * Writes viewer descriptors into a temporary folder and compares what is read back, byte for byte
 * where the exact form matters. Each test creates the tile root first and then calls a writer with
 * sizes and that root. The Zoomify properties land inside the root, the Deep Zoom image one folder
 * above it and the collection two above. Beside each XML file goes a .js twin, which hands the
 * same text to pyratileDescriptor as a string.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempFolder.h"
#include "files/TextFile.h"
#include "viewers/DeepZoomDescriptors.h"
#include "viewers/DescriptorFile.h"
#include "viewers/ZoomifyDescriptor.h"

namespace pyratile {
namespace {

using testing::TempFolder;

TEST(ZoomifyDescriptor, OneLineWithItsTwinAndNothingOfAnEarlierRunSurvives) {
  TempFolder temp;
  const std::string root = temp.Path("img/");
  std::filesystem::create_directories(root);
  // The old file is far longer than the line to come, so a writer that did not cut it off would
  // leave a tail of '#'.
  WriteWholeFile(root + "ImageProperties.xml", std::string(500, '#'));

  // The tile count is passed in: 10000 x 5000 at 256 gives 800 + 200 + 50 + 15 + 6 + 2 + 1 = 1074
  // over its halved levels.
  WriteZoomifyProperties(10000, 5000, 1074, 256, root);

  const std::string line =
      "<IMAGE_PROPERTIES WIDTH=\"10000\" HEIGHT=\"5000\" NUMTILES=\"1074\" NUMIMAGES=\"1\" VERSION=\"1.8\" "
      "TILESIZE=\"256\" />";
  EXPECT_EQ(ReadWholeFile(root + "ImageProperties.xml"), line + "\r\n");
  // substr(1) drops the '<', which the script spells \x3C; the escaped line end belongs to the
  // descriptor, the real one to the script file.
  EXPECT_EQ(ReadWholeFile(root + "ImageProperties.js"),
            "pyratileDescriptor('\\x3C" + line.substr(1) + "\\x0D\\x0A');\r\n");
}

TEST(DeepZoomDescriptors, ImageAndCollectionLieAboveTheRootByteForByte) {
  TempFolder temp;
  const std::string root = temp.Path("ClientBin/GeneratedImages/dzc_output_images/img_files/");
  std::filesystem::create_directories(root);

  WriteDeepZoomImage(200, 5000, root);
  WriteDeepZoomCollection(200, 5000, 200, root);

  EXPECT_EQ(ReadWholeFile(temp.Path("ClientBin/GeneratedImages/dzc_output_images/img.xml")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Image TileSize=\"256\" Overlap=\"0\" Format=\"jpg\" "
            "ServerFormat=\"Default\" xmlns=\"http://schemas.microsoft.com/deepzoom/2009\"><Size Width=\"200\" "
            "Height=\"5000\" /></Image>\r\n");
  // The collection takes the tile size it is given, 200, while the image above keeps 256. At
  // overlap 0 it has no Overlap attribute.
  EXPECT_EQ(ReadWholeFile(temp.Path("ClientBin/GeneratedImages/dzc_output.xml")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n"
            "<Collection MaxLevel=\"8\" TileSize=\"200\" Format=\"jpg\" NextItemId=\"1\" ServerFormat=\"Default\" "
            "xmlns=\"http://schemas.microsoft.com/deepzoom/2009\">\r\n"
            "  <Items>\r\n"
            "    <I Id=\"0\" N=\"0\" Source=\"dzc_output_images/img.xml\">\r\n"
            "      <Size Width=\"200\" Height=\"5000\" />\r\n"
            "      <Viewport Width=\"1\" X=\"-0\" Y=\"-0\" />\r\n"
            "    </I>\r\n"
            "  </Items>\r\n"
            "</Collection>\r\n");
  EXPECT_TRUE(std::filesystem::exists(temp.Path("ClientBin/GeneratedImages/dzc_output_images/img.js")));
  EXPECT_TRUE(std::filesystem::exists(temp.Path("ClientBin/GeneratedImages/dzc_output.js")));
}

TEST(DeepZoomDescriptors, NameTheOverlapOfTheTiles) {
  TempFolder temp;
  const std::string root = temp.Path("ClientBin/GeneratedImages/dzc_output_images/img_files/");
  std::filesystem::create_directories(root);

  WriteDeepZoomImage(700, 600, root, TileFormat::Jpeg, 2);
  WriteDeepZoomCollection(700, 600, 256, root, TileFormat::Jpeg, 2);

  const std::string image = ReadWholeFile(temp.Path("ClientBin/GeneratedImages/dzc_output_images/img.xml"));
  EXPECT_NE(image.find("<Image TileSize=\"256\" Overlap=\"2\" Format=\"jpg\""), std::string::npos) << image;
  const std::string collection = ReadWholeFile(temp.Path("ClientBin/GeneratedImages/dzc_output.xml"));
  // With a nonzero overlap the attribute appears, between TileSize and Format.
  EXPECT_NE(collection.find("<Collection MaxLevel=\"8\" TileSize=\"256\" Overlap=\"2\" Format=\"jpg\""),
            std::string::npos)
      << collection;
}

TEST(DescriptorScript, HandsOverTheLinesAsOneJavaScriptString) {
  // Each line gets an escaped CRLF. The string is single-quoted, so the apostrophe and backslash
  // are escaped and double quotes stay.
  EXPECT_EQ(DescriptorScript({"<a x=\"1\">", "it's \\ </a>"}),
            "pyratileDescriptor('\\x3Ca x=\"1\">\\x0D\\x0Ait\\'s \\\\ \\x3C/a>\\x0D\\x0A');");
}

TEST(Descriptors, AFileThatCannotBeWrittenFailsNamingIt) {
  TempFolder temp;
  const std::string root = temp.Path("img/");
  std::filesystem::create_directories(root + "ImageProperties.xml");  // a folder where the file must go
  try {
    WriteZoomifyProperties(1, 1, 1, 1, root);
    // FAIL leaves the test at once, so the missing-folder check below runs only after the expected
    // error.
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(root + "ImageProperties.xml"), std::string::npos) << error.what();
  }
  // The collection is not written when its folder is missing.
  EXPECT_THROW(WriteDeepZoomCollection(1, 1, 1, temp.Path("missing/a/img_files/")), std::runtime_error);
}

}  // namespace
}  // namespace pyratile
