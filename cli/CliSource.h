#pragma once
// Describes the source named on the command line the way the window does: the probe chosen by the
// extension, then the window's limits.

#include "cli/CliOptions.h"
#include "source/UserPrompts.h"
#include "source/VelmarManager.h"

namespace pyratile::cli {

enum class SourceCheck { Accepted, Refused, BadUsage };

// source.Info.FileName must hold the source's full path.
SourceCheck ProbeSource(const CliOptions& options, TVelmar& source, MessageSink& messages);

}  // namespace pyratile::cli
