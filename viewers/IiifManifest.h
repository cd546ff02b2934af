#pragma once
// IIIF Presentation manifests: what museum viewers open. One manifest describes one image as one
// canvas painted with the image service's whole picture; a collection lists the manifests of a run
// over several sources. Presentation 3.0 goes with Image API 3.0, 2.1 with 2.1.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "viewers/IiifImage.h"

namespace pyratile {

// What a manifest says of its picture beyond its name and credit; empty parts are left out.
struct IiifDescription {
  std::string Rights;                                         // the licence's URL: "rights" in 3.0, "license" in 2.1
  std::string Summary;                                        // "summary" in 3.0, "description" in 2.1
  std::vector<std::pair<std::string, std::string>> Metadata;  // label and value, in the order given
};

// "manifest.json" beside info.json, under the image service's id.
std::string IiifManifestId(const std::string& serviceId);

// Whether an id is one a manifest may carry: the Presentation API takes absolute http(s) URLs only.
bool IsIiifManifestId(const std::string& id);

// The lines of the manifest of an image with that service id and levels below full resolution: it and
// its canvas labelled with the picture's name, carrying the credit and the description where they are
// not empty. Every text is written as valid UTF-8: a byte that is not part of a UTF-8 character
// becomes U+FFFD; ids have such bytes percent-encoded, as info.json has.
std::vector<std::string> IiifManifestLines(const IiifImage& image, uint16_t levels, const std::string& serviceId,
                                           const std::string& label, const std::string& credit,
                                           const IiifDescription& description = {});

struct IiifCollectionItem {
  std::string ManifestId;
  std::string Label;
};

// The lines of a collection with that id and label listing the manifests, its texts written as the
// manifest's are.
std::vector<std::string> IiifCollectionLines(IiifVersion version, const std::string& id, const std::string& label,
                                             const std::vector<IiifCollectionItem>& items);

}  // namespace pyratile
