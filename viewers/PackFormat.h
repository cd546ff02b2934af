#pragma once
// The member layout of a viewer pack, with no file access: a pack is members back to back, each
//   directory length (1 byte), directory ("\" between folder names), name length (1), name,
//   uncompressed size (4, little-endian, informative), compressed size (4, signed), zlib stream.

#include <cstddef>
#include <string>
#include <string_view>

namespace pyratile {

struct PackMember {
  std::string directory;  // relative, "\" between folder names, empty for the pack's top folder
  std::string name;
  std::string content;
};

// The member's bytes in the pack. Throws std::runtime_error when its directory or name is longer
// than 255 bytes or is not a safe relative path (see MemberRelativePath).
std::string EncodePackMember(const PackMember& member);

// Decodes the member that starts at offset and moves offset past it. Throws std::runtime_error
// when the pack ends inside the member, the data is not one complete zlib stream, or the member's
// path is unsafe; the path is checked before the data is inflated.
PackMember DecodePackMember(std::string_view pack, std::size_t& offset);

// The member's path below the destination with separator between its parts. Throws
// std::runtime_error unless every folder and the name is a plain, non-empty name: no "." or "..",
// no "/" or "\" inside, no ":" (drive letters, streams) and no NUL byte.
std::string MemberRelativePath(std::string_view directory, std::string_view name, char separator);

}  // namespace pyratile
