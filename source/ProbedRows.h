#pragma once
// The probe and the open of a format whose reader learns everything from the file itself: the probe opens a
// reader and describes its rows, the open makes a fresh one and checks that it still delivers those rows.

#include <memory>
#include <string>
#include <utility>

#include "source/FileInfo.h"
#include "source/RowReader.h"
#include "source/UserPrompts.h"

namespace pyratile {

// A reader ready for its first row, or the problem for the user why there is none.
struct OpenedRows {
  std::unique_ptr<RowReader> Reader;
  std::string Problem;
};
using RowOpener = OpenedRows (*)(const std::string& path);

// The opener of a reader class whose Open(path) returns the problem with the file, if any.
template <typename Rows>
OpenedRows OpenRows(const std::string& path) {
  auto rows = std::make_unique<Rows>();
  if (auto problem = rows->Open(path)) return {nullptr, std::move(*problem)};
  return {std::move(rows), {}};
}

// Sets info's kind and size, then fills it from the rows of a reader of info.FileName; info.Valid tells
// whether one could be opened. A refusal is reported to messages.
void ProbeByOpening(TFileInfo& info, TSourceKind kind, RowOpener open, MessageSink& messages);

// A reader of path whose rows are those info describes; null, after a message, otherwise.
std::unique_ptr<RowReader> OpenAsProbed(const TFileInfo& info, const std::string& path, RowOpener open,
                                        MessageSink& messages);

}  // namespace pyratile
