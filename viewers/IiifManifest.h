#pragma once
// IIIF Presentation manifests: what museum viewers open. One manifest describes one image as one
// canvas painted with the image service's whole picture; a collection lists the manifests of a run
// over several sources. Presentation 3.0 goes with Image API 3.0, 2.1 with 2.1.

#include <cstdint>
#include <string>
#include <vector>

#include "viewers/IiifImage.h"

namespace pyratile {

// "manifest.json" beside info.json, under the image service's id.
std::string IiifManifestId(const std::string& serviceId);

// The lines of the manifest of an image with that service id and levels below full resolution,
// labelled with the picture's name and carrying the credit where it is not empty.
std::vector<std::string> IiifManifestLines(const IiifImage& image, uint16_t levels, const std::string& serviceId,
                                           const std::string& label, const std::string& credit);

struct IiifCollectionItem {
  std::string ManifestId;
  std::string Label;
};

// The lines of a collection with that id and label listing the manifests.
std::vector<std::string> IiifCollectionLines(IiifVersion version, const std::string& id, const std::string& label,
                                             const std::vector<IiifCollectionItem>& items);

}  // namespace pyratile
