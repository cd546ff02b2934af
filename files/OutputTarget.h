#pragma once
// Where a run's files go. The run hands every tile, descriptor, page and pack member to one target by
// its path below the output folder, and the target decides what a file is there: a file of its own in
// a folder, or an entry of an archive. Layouts, encoders and the level loop name files; only the target
// touches the disk for them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pyratile {

class OutputTarget {
 public:
  virtual ~OutputTarget() = default;

  // Puts the whole file at path, replacing what was there; no reader ever sees a part of it. Safe on
  // several threads at once. Throws std::runtime_error naming the path and the reason.
  virtual void Write(const std::string& path, std::string_view bytes) = 0;
  // Takes the whole file open at fd, which this run made with no name (OpenScratchBeside) in the
  // target's ScratchFolder, in as path; fd stays open. Throws std::runtime_error as Write does.
  virtual void Take(int fd, const std::string& path) = 0;
  // Makes the folder (its path ending in a separator or not) where its files will go, when the folder
  // above it is there; a failure is left to the first file written into it.
  virtual void MakeFolder(const std::string& folder) = 0;
  // The bytes of the file this run put at path; nothing when none is there.
  virtual std::optional<std::string> Read(const std::string& path) const = 0;
  // Takes the file at path away, where there is one.
  virtual void Remove(const std::string& path) = 0;

  // The one file the target makes in the output folder, where all of it goes into one; empty where
  // every path is a file of its own, as named.
  virtual std::string SingleFile() const { return {}; }
  // The bytes of every file put so far, where the target holds only this run's files (an archive);
  // nothing where files of earlier runs may lie beside them.
  virtual std::optional<int64_t> HeldBytes() const { return std::nullopt; }
  // The folder a run may keep unnamed temporary files in while it writes path: a folder on the disk,
  // ending in a separator (empty: the working directory).
  virtual std::string ScratchFolder(const std::string& path) const = 0;
  // Makes what was put public: an archive is linked into place. Nothing is public of a target
  // destroyed before. Throws std::runtime_error naming what cannot be written.
  virtual void Finish() {}
};

// Every path a file of its own, written whole or not at all (WriteFileAtomically), never through a link
// planted at its name: the folder a run writes into. Holds no state.
class FolderTarget final : public OutputTarget {
 public:
  void Write(const std::string& path, std::string_view bytes) override;
  void Take(int fd, const std::string& path) override;
  void MakeFolder(const std::string& folder) override;
  std::optional<std::string> Read(const std::string& path) const override;
  void Remove(const std::string& path) override;
  std::string ScratchFolder(const std::string& path) const override;
};

// The folder target that serves every caller that names no target.
OutputTarget& FilesAsNamed();

// The target given, or files as named where none is.
inline OutputTarget& TargetOf(OutputTarget* target) { return target ? *target : FilesAsNamed(); }

}  // namespace pyratile
