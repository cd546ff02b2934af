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

// The manifest of a job's image as the collection in the folder above the job's lists it: its id when
// absolute, else the path from that folder.
IiifCollectionItem CollectionItem(const SourceJob& job, const std::string& manifestId, const std::string& label);

// Writes folder + "collection.json", its id base + "/collection.json" or, without a base, relative.
// Throws std::runtime_error when it cannot be written.
void WriteIiifCollection(const std::string& folder, IiifVersion version, const std::string& base,
                         const std::vector<IiifCollectionItem>& items);

}  // namespace pyratile::cli
