#pragma once
// collection.json: the IIIF collection of the images of one command over several sources.

#include <optional>
#include <string>
#include <vector>

#include "cli/SourceList.h"
#include "viewers/IiifManifest.h"

namespace pyratile::cli {

// The folder that holds every job's folder, where the collection goes; none when they lie apart.
std::optional<std::string> CollectionFolder(const std::vector<SourceJob>& jobs);

// Writes folder + "collection.json" of the manifests, its id base + "/collection.json" (manifests exist
// with an absolute base only), labelled label or, where that is empty, with the folder's name. Throws
// std::runtime_error when it cannot be written.
void WriteIiifCollection(const std::string& folder, IiifVersion version, const std::string& base,
                         const std::string& label, const std::vector<IiifCollectionItem>& items);

}  // namespace pyratile::cli
