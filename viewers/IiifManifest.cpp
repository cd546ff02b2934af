/*
 * Builds the text of a IIIF manifest for one image, and of a collection that lists manifests, as
 * lines of JSON for the caller to write; nothing here touches a file. One flag, whether the
 * version is 3.0, picks each key and nesting form, so both versions share one path through the
 * code. Readable texts and ids become quoted JSON in two separate helpers, and larger fragments
 * are then joined as plain strings. The commas are therefore placed by hand, and a line moved or
 * made optional must keep its neighbours' commas right.
 */
#include "viewers/IiifManifest.h"

#include "source/VelmarUtils.h"
#include "viewers/ScriptText.h"

namespace pyratile {
namespace {

std::string Number(uint64_t value) { return std::to_string(value); }

// A text as JSON: strict parsers refuse a string that is not UTF-8, so each stray byte becomes U+FFFD,
// the replacement character, as a browser shows it.
std::string Text(const std::string& text) {
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    // Length 0 means that no character starts at this byte. Skipping just that byte keeps the loop
    // moving and saves the text after it: the bytes 61 FF 62 become "a", U+FFFD, "b".
    if (const std::size_t length = Utf8SequenceLength(text, at); length > 0) {
      out.append(text, at, length);
      at += length;
    } else {
      out += "\xEF\xBF\xBD";
      ++at;
    }
  }
  return JsonString(out);
}

// An id keeps its stray bytes percent-encoded instead of replaced, since U+FFFD in their place
// would make it address something else.
std::string Id(const std::string& id) { return JsonString(IiifIdText(id)); }

// The bare URL, neither quoted nor escaped, which callers pass through Id. With region "full" and
// size "max" it ends in "/full/max/0/default.jpg", the same order of parts as the picture's path
// on disk.
std::string ImageUrl(const std::string& serviceId, const IiifRequest& request, TileFormat format) {
  return serviceId + "/" + request.Region + "/" + request.Size + "/0/default" + std::string(TileExtension(format));
}

// A language map in 3.0 ("none": the text's language is not known), a plain string in 2.1.
std::string Language(bool v3, const std::string& text) { return v3 ? "{\"none\": [" + Text(text) + "]}" : Text(text); }

// The manifest's descriptive properties, each line ending in a comma.
std::vector<std::string> DescriptionLines(bool v3, const std::string& credit, const IiifDescription& description) {
  std::vector<std::string> lines;
  if (!description.Summary.empty())
    lines.push_back(std::string(v3 ? "  \"summary\": " : "  \"description\": ") + Language(v3, description.Summary) +
                    ",");
  // The entries share one line, with a separator before each but the first. An empty list gives no
  // line at all, like the other properties here.
  if (!description.Metadata.empty()) {
    std::string entries;
    for (const auto& [label, value] : description.Metadata)
      entries += (entries.empty() ? "" : ", ") + std::string("{\"label\": ") + Language(v3, label) +
                 ", \"value\": " + Language(v3, value) + "}";
    lines.push_back("  \"metadata\": [" + entries + "],");
  }
  if (!description.Rights.empty())
    lines.push_back(std::string(v3 ? "  \"rights\": " : "  \"license\": ") + Id(description.Rights) + ",");
  if (!credit.empty()) {
    lines.push_back(v3 ? "  \"requiredStatement\": {\"label\": {\"en\": [\"Attribution\"]}, \"value\": " +
                             Language(v3, credit) + "},"
                       : "  \"attribution\": " + Text(credit) + ",");
  }
  return lines;
}

}  // namespace

// The service id must not end in a slash, or the result holds two in a row; the layout trims it
// beforehand.
std::string IiifManifestId(const std::string& serviceId) { return serviceId + "/manifest.json"; }

// The layout passes the service id, before the manifest's own id is formed from it.
bool IsIiifManifestId(const std::string& id) { return IsWebAddress(id); }

// The levels must be the count the image's pyramid was built with: the picture and thumbnail URLs
// are derived from it and would otherwise name files that were not written.
std::vector<std::string> IiifManifestLines(const IiifImage& image, uint16_t levels, const std::string& serviceId,
                                           const std::string& label, const std::string& credit,
                                           const IiifDescription& description) {
  const bool v3 = image.Version == IiifVersion::V3;
  // Already quoted, so longer ids below are built from serviceId and quoted afterwards, not
  // appended to this.
  const std::string id = Id(serviceId);
  const std::string canvas = Id(serviceId + "/canvas");
  // The whole picture paints the canvas; the size info.json lists, the smallest level, is the thumbnail.
  // Both are the JPEGs that every level-0 service holds, whatever format its tiles are also offered in.
  const uint32_t whole = IiifWholeImageLevel(image, levels);
  const std::string picture = Id(ImageUrl(serviceId, IiifWholeImageRequest(image, levels, whole), TileFormat::Jpeg));
  const std::string thumbWidth = Number(IiifScaledLength(image.Width, levels));
  const std::string thumbHeight = Number(IiifScaledLength(image.Height, levels));
  // 2.1 writes the size as "w," and 3.0 as "w,h". An image of 20000 x 10000 with 256-pixel tiles
  // has 7 levels, so its thumbnail is 157 x 79, asked for as "157," or "157,79".
  const std::string thumbnail =
      Id(ImageUrl(serviceId, {"full", thumbWidth + "," + (v3 ? thumbHeight : std::string())}, TileFormat::Jpeg));
  // The size of the picture as published, which may be a reduced level: 20000 x 10000 exceeds the
  // limits at levels 0 and 1, so level 2 is named with 5000 x 2500.
  const std::string size = "\"width\": " + Number(IiifScaledLength(image.Width, whole)) +
                           ", \"height\": " + Number(IiifScaledLength(image.Height, whole));
  const std::string thumbSize = "\"width\": " + thumbWidth + ", \"height\": " + thumbHeight;
  // The canvas keeps the full resolution even when the picture painted on it is smaller.
  const std::string canvasSize = "\"width\": " + Number(image.Width) + ", \"height\": " + Number(image.Height);

  // Three nested lists lead from the manifest to the painting annotation: in 3.0 canvases, annotation
  // pages and annotations; in 2.1 sequences, canvases and images.
  const std::string service = v3 ? "[{\"id\": " + id + ", \"type\": \"ImageService3\", \"profile\": \"level0\"}]"
                                 : "{\"@context\": \"http://iiif.io/api/image/2/context.json\", \"@id\": " + id +
                                       ", \"profile\": \"http://iiif.io/api/image/2/level0.json\"}";
  const std::string picturePart = std::string(v3 ? "\"type\": \"Image\"" : "\"@type\": \"dctypes:Image\"") +
                                  ", \"format\": \"" + std::string(TileMediaType(TileFormat::Jpeg)) + "\", ";
  const std::string idKey = v3 ? "\"id\": " : "\"@id\": ";
  std::vector<std::string> lines = {
      "{",
      std::string("  \"@context\": \"http://iiif.io/api/presentation/") + (v3 ? "3" : "2") + "/context.json\",",
      "  " + idKey + Id(IiifManifestId(serviceId)) + ",",
      v3 ? "  \"type\": \"Manifest\"," : "  \"@type\": \"sc:Manifest\",",
      "  \"label\": " + Language(v3, label) + ",",
  };
  // These lines stand between the label and the thumbnail, both always present, so their trailing
  // commas are valid however many there are.
  for (std::string& line : DescriptionLines(v3, credit, description)) lines.push_back(std::move(line));
  const std::string thumbnailItem =
      "{" + idKey + thumbnail + ", " + picturePart + thumbSize + ", \"service\": " + service + "}";
  // Both versions open three lists at the same depths, which lets them share the closing lines.
  // The canvas sits one list deeper in 2.1, inside the sequence, while 3.0 puts an annotation page
  // below it.
  for (const std::string& line : std::vector<std::string>{
           "  \"thumbnail\": " + (v3 ? "[" + thumbnailItem + "]" : thumbnailItem) + ",",
           v3 ? "  \"items\": [{" : "  \"sequences\": [{",
           v3 ? "    \"id\": " + canvas + ", \"type\": \"Canvas\", \"label\": " + Language(v3, label) + ", " +
                    canvasSize + ","
              : "    \"@id\": " + Id(serviceId + "/sequence") + ", \"@type\": \"sc:Sequence\",",
           v3 ? "    \"items\": [{" : "    \"canvases\": [{",
           v3 ? "      \"id\": " + Id(serviceId + "/canvas/page") + ", \"type\": \"AnnotationPage\","
              : "      \"@id\": " + canvas + ", \"@type\": \"sc:Canvas\", \"label\": " + Language(v3, label) + ", " +
                    canvasSize + ",",
           v3 ? "      \"items\": [{" : "      \"images\": [{",
           v3 ? "        \"id\": " + Id(serviceId + "/canvas/page/image") +
                    ", \"type\": \"Annotation\", \"motivation\": \"painting\","
              : "        \"@id\": " + Id(serviceId + "/canvas/image") +
                    ", \"@type\": \"oa:Annotation\", \"motivation\": \"sc:painting\", \"on\": " + canvas + ",",
           std::string(v3 ? "        \"body\": {" : "        \"resource\": {") + idKey + picture + ", " + picturePart +
               size + ", \"service\": " + service + "}" + (v3 ? "," : ""),
       }) {
    lines.push_back(line);
  }
  // 3.0 names the canvas after the body, whose line therefore ends in a comma; 2.1 has already
  // named it under "on", so its resource comes last and has none.
  if (v3) lines.push_back("        \"target\": " + canvas);
  for (const char* line : {"      }]", "    }]", "  }]", "}"}) lines.push_back(line);
  return lines;
}

// One version applies to the collection and its entries alike. Items keep the order given, and an
// empty vector still yields valid JSON with an empty list.
std::vector<std::string> IiifCollectionLines(IiifVersion version, const std::string& id, const std::string& label,
                                             const std::vector<IiifCollectionItem>& items) {
  const bool v3 = version == IiifVersion::V3;
  std::vector<std::string> lines = {"{"};
  if (v3) {
    lines.push_back("  \"@context\": \"http://iiif.io/api/presentation/3/context.json\",");
    lines.push_back("  \"id\": " + Id(id) + ",");
    lines.push_back("  \"type\": \"Collection\",");
    lines.push_back("  \"label\": " + Language(v3, label) + ",");
    lines.push_back("  \"items\": [");
  } else {
    lines.push_back("  \"@context\": \"http://iiif.io/api/presentation/2/context.json\",");
    lines.push_back("  \"@id\": " + Id(id) + ",");
    lines.push_back("  \"@type\": \"sc:Collection\",");
    lines.push_back("  \"label\": " + Language(v3, label) + ",");
    lines.push_back("  \"manifests\": [");
  }
  for (std::size_t i = 0; i < items.size(); ++i) {
    const IiifCollectionItem& item = items[i];
    // The last entry takes no comma: of three items, those at 0 and 1 get one.
    lines.push_back(std::string("    {") + (v3 ? "\"id\": " : "\"@id\": ") + Id(item.ManifestId) +
                    (v3 ? ", \"type\": \"Manifest\"" : ", \"@type\": \"sc:Manifest\"") +
                    ", \"label\": " + Language(v3, item.Label) + "}" + (i + 1 < items.size() ? "," : ""));
  }
  lines.push_back("  ]");
  lines.push_back("}");
  return lines;
}

}  // namespace pyratile
