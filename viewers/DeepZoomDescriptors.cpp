/*
 * Composes the two Deep Zoom XML descriptors and works out where they lie from the tile folder,
 * root. Each writer takes its path from the matching path function, so callers that list the files
 * and the code that writes them agree. WriteDescriptor then puts the XML and its script twin into
 * the given target.
 */
#include "viewers/DeepZoomDescriptors.h"

#include <filesystem>

#include "viewers/DescriptorFile.h"

namespace pyratile {
namespace {

constexpr const char* kDeepZoomNamespace = "http://schemas.microsoft.com/deepzoom/2009";

// The descriptors lie one and two folders above root; resolved by name, not through the file
// system, so that the path means the same whether or not root exists yet.
std::string AboveRoot(const std::string& root, int levelsUp, const std::string& name) {
  // Each ".." cancels one folder when the path is normalised, and a trailing separator on root
  // makes no difference. "out/dzc_output_images/img_files/" gives "out/dzc_output_images/img.xml"
  // one level up and "out/dzc_output.xml" two levels up.
  std::filesystem::path path(root);
  for (int level = 0; level < levelsUp; ++level) path /= "..";
  return (path / name).lexically_normal().string();
}

std::string SizeElement(uint32_t width, uint32_t height) {
  return "<Size Width=\"" + std::to_string(width) + "\" Height=\"" + std::to_string(height) + "\" />";
}

}  // namespace

std::string DeepZoomImagePath(const std::string& root) { return AboveRoot(root, 1, "img.xml"); }

std::string DeepZoomCollectionPath(const std::string& root) { return AboveRoot(root, 2, "dzc_output.xml"); }

void WriteDeepZoomImage(uint32_t width, uint32_t height, const std::string& root, TileFormat format, uint16_t overlap,
                        OutputTarget& target) {
  // The whole document is one element of the list, so the file has a single line. Overlap is
  // written here even when it is 0.
  WriteDescriptor(
      DeepZoomImagePath(root),
      {"<?xml version=\"1.0\" encoding=\"utf-8\"?><Image TileSize=\"256\" Overlap=\"" + std::to_string(overlap) +
       "\" Format=\"" + std::string(TileFormatName(format)) + "\" ServerFormat=\"Default\" xmlns=\"" +
       kDeepZoomNamespace + "\">" + SizeElement(width, height) + "</Image>"},
      target);
}

void WriteDeepZoomCollection(uint32_t width, uint32_t height, uint16_t tileWidth, const std::string& root,
                             TileFormat format, uint16_t overlap, OutputTarget& target) {
  // The optional Overlap piece begins by closing the quote of TileSize and leaves its own value
  // open, so the quote before Format closes whichever came last. The Source entry is relative to
  // the collection, so it finds the image descriptor only if root's parent folder is
  // dzc_output_images.
  WriteDescriptor(DeepZoomCollectionPath(root),
                  {
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
                      "<Collection MaxLevel=\"8\" TileSize=\"" + std::to_string(tileWidth) +
                          (overlap > 0 ? "\" Overlap=\"" + std::to_string(overlap) : std::string()) + "\" Format=\"" +
                          std::string(TileFormatName(format)) +
                          "\" NextItemId=\"1\" ServerFormat=\"Default\" xmlns=\"" + kDeepZoomNamespace + "\">",
                      "  <Items>",
                      "    <I Id=\"0\" N=\"0\" Source=\"dzc_output_images/img.xml\">",
                      "      " + SizeElement(width, height),
                      "      <Viewport Width=\"1\" X=\"-0\" Y=\"-0\" />",
                      "    </I>",
                      "  </Items>",
                      "</Collection>",
                  },
                  target);
}

}  // namespace pyratile
