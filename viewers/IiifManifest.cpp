/*
 * Builds IIIF manifests and collections as lines of JSON, joined from strings by hand rather than
 * through a JSON library. One flag taken from the image or the argument chooses between the 3.0
 * and 2.1 spellings, and both builders keep the two versions' bracket structure in step so that
 * the closing lines can be shared. Ids, URLs, labels and the credit go through JsonString first,
 * so those fragments already carry their quotes when they are joined. The lines come back without
 * line ends, and nothing is written to disk here.
 */
#include "viewers/IiifManifest.h"

#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

// The path follows the Image API order of region, size, rotation and quality, with rotation fixed
// at 0 and quality at "default". Region "full" and size "300," give serviceId +
// "/full/300,/0/default" and then the extension. No dot is added here, so TileExtension has to
// bring its own.
std::string ImageUrl(const std::string& serviceId, const IiifRequest& request, TileFormat format) {
  return serviceId + "/" + request.Region + "/" + request.Size + "/0/default" + std::string(TileExtension(format));
}

// A 3.0 language map. The key "none" is the one the standard sets aside for text whose language is
// not known.
std::string Language(const std::string& text) { return "{\"none\": [" + JsonString(text) + "]}"; }

}  // namespace

std::string IiifManifestId(const std::string& serviceId) { return serviceId + "/manifest.json"; }

std::vector<std::string> IiifManifestLines(const IiifImage& image, uint16_t levels, const std::string& serviceId,
                                           const std::string& label, const std::string& credit) {
  // Picks the 3.0 or the 2.1 form in every conditional below.
  const bool v3 = image.Version == IiifVersion::V3;
  const std::string id = JsonString(serviceId);
  const std::string canvas = JsonString(serviceId + "/canvas");
  // The whole picture paints the canvas; the size info.json lists, the smallest level, is the thumbnail.
  const uint32_t whole = IiifWholeImageLevel(image, levels);
  // This picture may come from a level below the full resolution, so its own size is worked out
  // from the same level, while the canvas keeps the full image's size.
  const std::string picture =
      JsonString(ImageUrl(serviceId, IiifWholeImageRequest(image, levels, whole), image.Format));
  const std::string thumbWidth = Number(IiifScaledLength(image.Width, levels));
  const std::string thumbHeight = Number(IiifScaledLength(image.Height, levels));
  // The size is spelled differently by version: a 300 by 200 thumbnail is "300,200" in 3.0 and
  // "300," in 2.1. A static service can answer only requests it has files for, so the spelling has
  // to match theirs.
  const std::string thumbnail =
      JsonString(ImageUrl(serviceId, {"full", thumbWidth + "," + (v3 ? thumbHeight : std::string())}, image.Format));
  const std::string size = "\"width\": " + Number(IiifScaledLength(image.Width, whole)) +
                           ", \"height\": " + Number(IiifScaledLength(image.Height, whole));
  const std::string thumbSize = "\"width\": " + thumbWidth + ", \"height\": " + thumbHeight;
  const std::string canvasSize = "\"width\": " + Number(image.Width) + ", \"height\": " + Number(image.Height);

  // Three nested lists lead from the manifest to the painting annotation: in 3.0 canvases, annotation
  // pages and annotations; in 2.1 sequences, canvases and images.
  const std::string service =
      v3 ? "[{\"id\": " + id + ", \"type\": \"ImageService3\", \"profile\": \"level0\"}]"
         : "{\"@context\": \"http://iiif.io/api/image/2/context.json\", \"@id\": " + id +
               ", \"profile\": \"http://iiif.io/api/image/2/level0.json\"}";
  // Shared by the thumbnail and the painted picture. It ends in a comma and a space, so another
  // member must follow it directly; both uses put the size there.
  const std::string picturePart = std::string(v3 ? "\"type\": \"Image\"" : "\"@type\": \"dctypes:Image\"") +
                                  ", \"format\": \"" + std::string(TileMediaType(image.Format)) + "\", ";
  const std::string idKey = v3 ? "\"id\": " : "\"@id\": ";
  std::vector<std::string> lines = {
      "{",
      std::string("  \"@context\": \"http://iiif.io/api/presentation/") + (v3 ? "3" : "2") + "/context.json\",",
      "  " + idKey + JsonString(IiifManifestId(serviceId)) + ",",
      v3 ? "  \"type\": \"Manifest\"," : "  \"@type\": \"sc:Manifest\",",
      "  \"label\": " + (v3 ? Language(label) : JsonString(label)) + ",",
  };
  // Without a credit the member is left out altogether. A 3.0 requiredStatement needs a label as
  // well as a value, hence the fixed English "Attribution"; 2.1 takes the bare string.
  if (!credit.empty()) {
    lines.push_back(v3 ? "  \"requiredStatement\": {\"label\": {\"en\": [\"Attribution\"]}, \"value\": " +
                             Language(credit) + "},"
                       : "  \"attribution\": " + JsonString(credit) + ",");
  }
  const std::string thumbnailItem = "{" + idKey + thumbnail + ", " + picturePart + thumbSize + ", \"service\": " + service + "}";
  // Both versions open exactly three "[{" pairs here, at the same depths, which is what lets the
  // closing lines below serve either. 3.0 wants the thumbnail in an array, 2.1 takes the object by
  // itself. A line added for one version must leave this nesting equal.
  for (const std::string& line : std::vector<std::string>{
           "  \"thumbnail\": " + (v3 ? "[" + thumbnailItem + "]" : thumbnailItem) + ",",
           v3 ? "  \"items\": [{" : "  \"sequences\": [{",
           v3 ? "    \"id\": " + canvas + ", \"type\": \"Canvas\", " + canvasSize + ","
              : "    \"@id\": " + JsonString(serviceId + "/sequence") + ", \"@type\": \"sc:Sequence\",",
           v3 ? "    \"items\": [{" : "    \"canvases\": [{",
           v3 ? "      \"id\": " + JsonString(serviceId + "/canvas/page") + ", \"type\": \"AnnotationPage\","
              : "      \"@id\": " + canvas + ", \"@type\": \"sc:Canvas\", \"label\": " + JsonString(label) + ", " +
                    canvasSize + ",",
           v3 ? "      \"items\": [{" : "      \"images\": [{",
           v3 ? "        \"id\": " + JsonString(serviceId + "/canvas/page/image") +
                    ", \"type\": \"Annotation\", \"motivation\": \"painting\","
              : "        \"@id\": " + JsonString(serviceId + "/canvas/image") +
                    ", \"@type\": \"oa:Annotation\", \"motivation\": \"sc:painting\", \"on\": " + canvas + ",",
           std::string(v3 ? "        \"body\": {" : "        \"resource\": {") + idKey + picture + ", " + picturePart + size +
               ", \"service\": " + service + "}" + (v3 ? "," : ""),
       }) {
    lines.push_back(line);
  }
  // In 3.0 the annotation names its canvas after the body, which is why the body ends in a comma
  // there. In 2.1 "on" has already named the canvas, so the resource is the last member and has no
  // comma.
  if (v3) lines.push_back("        \"target\": " + canvas);
  // Closes the three lists from the innermost outwards, then the manifest object itself.
  for (const char* line : {"      }]", "    }]", "  }]", "}"}) lines.push_back(line);
  return lines;
}

// Items are listed in the order given, duplicates included; an empty vector leaves an empty array,
// which is still valid JSON.
std::vector<std::string> IiifCollectionLines(IiifVersion version, const std::string& id, const std::string& label,
                                             const std::vector<IiifCollectionItem>& items) {
  const bool v3 = version == IiifVersion::V3;
  std::vector<std::string> lines = {"{"};
  // Either branch ends by opening the array that the shared "]" after the loop closes.
  if (v3) {
    lines.push_back("  \"@context\": \"http://iiif.io/api/presentation/3/context.json\",");
    lines.push_back("  \"id\": " + JsonString(id) + ",");
    lines.push_back("  \"type\": \"Collection\",");
    lines.push_back("  \"label\": " + Language(label) + ",");
    lines.push_back("  \"items\": [");
  } else {
    lines.push_back("  \"@context\": \"http://iiif.io/api/presentation/2/context.json\",");
    lines.push_back("  \"@id\": " + JsonString(id) + ",");
    lines.push_back("  \"@type\": \"sc:Collection\",");
    lines.push_back("  \"label\": " + JsonString(label) + ",");
    lines.push_back("  \"manifests\": [");
  }
  // JSON allows no comma after the last element, so of three items the first two get one and the
  // third does not.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const IiifCollectionItem& item = items[i];
    lines.push_back(std::string("    {") + (v3 ? "\"id\": " : "\"@id\": ") + JsonString(item.ManifestId) +
                    (v3 ? ", \"type\": \"Manifest\", \"label\": " + Language(item.Label)
                        : ", \"@type\": \"sc:Manifest\", \"label\": " + JsonString(item.Label)) +
                    "}" + (i + 1 < items.size() ? "," : ""));
  }
  lines.push_back("  ]");
  lines.push_back("}");
  return lines;
}

}  // namespace pyratile
