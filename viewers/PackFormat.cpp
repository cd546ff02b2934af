/*
 * Turns viewer-pack members into bytes and back, in memory alone. EncodePackMember and
 * DecodePackMember mirror each other field by field, so a change of order or width in one belongs
 * in the other too. Both check the path through MemberRelativePath before they touch the content.
 * Decoding moves the caller's offset as it reads, so calls in a row walk the pack; after a throw
 * the offset stays where reading had got to.
 */
#include "viewers/PackFormat.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>

namespace pyratile {
namespace {

// The most a one-byte length can hold.
constexpr std::size_t kMaxFieldLength = 255;

// The explicit length 4 keeps the NUL in the searched set; a view made from the bare literal would
// end before it.
void CheckPlainName(std::string_view part, std::string_view directory, std::string_view name) {
  const bool plain = !part.empty() && part != "." && part != ".." &&
                     part.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
  if (!plain)
    throw std::runtime_error("unsafe member path \"" + std::string(directory) + "\" + \"" + std::string(name) +
                             "\" would leave the destination");
}

void AppendLittleEndian32(std::string& out, uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((value >> shift) & 0xFF);
}

// Holds the offset by reference, so each Take moves the caller's own. The views it returns point
// into the pack's bytes and last no longer than they do.
class Reader {
 public:
  Reader(std::string_view pack, std::size_t& offset) : pack_(pack), offset_(offset) {}

  std::string_view Take(std::size_t count) {
    // Subtracting avoids the wrap that offset_ + count could have; it needs an offset no greater
    // than the pack's size.
    if (pack_.size() - offset_ < count) throw std::runtime_error("the pack ends inside a member");
    const std::string_view bytes = pack_.substr(offset_, count);
    offset_ += count;
    return bytes;
  }
  // Without the cast a length byte of 200 would be -56 where char is signed, and then a huge
  // count.
  std::string_view TakeField() { return Take(static_cast<unsigned char>(Take(1)[0])); }
  uint32_t TakeLittleEndian32() {
    const std::string_view bytes = Take(4);
    uint32_t value = 0;
    // Starts at the last byte, the highest: 2C 01 00 00 in hex gives 0x12C, 300.
    for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return value;
  }

 private:
  std::string_view pack_;
  std::size_t& offset_;
};

std::string Deflate(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    throw std::runtime_error("zlib could not compress a member");
  // compress2 has set size to the bytes really written, so this cuts off what compressBound
  // allowed for the worst case.
  out.resize(size);
  return out;
}

struct InflateEnd {
  void operator()(z_stream* stream) const { inflateEnd(stream); }
};

// The stored size is only a hint: the output grows as the stream says.
std::string Inflate(std::string_view data, uint32_t sizeHint) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::runtime_error("zlib could not start inflating");
  const std::unique_ptr<z_stream, InflateEnd> guard(&stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());

  std::string out;
  // The hint is read from the pack, so it may reserve 64 MiB at most; a larger member still
  // unpacks, with out growing as it goes.
  out.reserve(std::min<std::size_t>(sizeHint, std::size_t{1} << 26));
  char chunk[65536];
  int status = Z_OK;
  // Z_OK means there is more to do. Input that runs out early ends the loop too, as inflate then
  // reports that it can make no progress.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  // Bytes left over after the stream's end are refused as well, so the compressed size must fit
  // the stream exactly.
  if (status != Z_STREAM_END || stream.avail_in != 0)
    throw std::runtime_error(std::string("bad zlib data: ") + (stream.msg ? stream.msg : "incomplete stream"));
  return out;
}

}  // namespace

// "css\img" and "a.png" with '/' give "css/img/a.png". A leading, doubled or trailing "\" makes an
// empty part and throws. For the last part end is npos, and substr takes the rest.
std::string MemberRelativePath(std::string_view directory, std::string_view name, char separator) {
  std::string path;
  if (!directory.empty()) {
    std::size_t start = 0;
    while (true) {
      const std::size_t end = directory.find('\\', start);
      const std::string_view part = directory.substr(start, end - start);
      CheckPlainName(part, directory, name);
      path.append(part).push_back(separator);
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
  }
  CheckPlainName(name, directory, name);
  return path.append(name);
}

std::string EncodePackMember(const PackMember& member) {
  if (member.directory.size() > kMaxFieldLength || member.name.size() > kMaxFieldLength)
    throw std::runtime_error("member path longer than 255 bytes: " + member.directory + "\\" + member.name);
  // Called for its check alone; the path is dropped.
  MemberRelativePath(member.directory, member.name, '\\');
  const std::string data = Deflate(member.content);

  std::string out;
  out += static_cast<char>(member.directory.size());
  out += member.directory;
  out += static_cast<char>(member.name.size());
  out += member.name;
  AppendLittleEndian32(out, static_cast<uint32_t>(member.content.size()));
  AppendLittleEndian32(out, static_cast<uint32_t>(data.size()));
  return out + data;
}

PackMember DecodePackMember(std::string_view pack, std::size_t& offset) {
  Reader reader(pack, offset);
  PackMember member;
  member.directory = reader.TakeField();
  member.name = reader.TakeField();
  MemberRelativePath(member.directory, member.name, '\\');
  const uint32_t sizeHint = reader.TakeLittleEndian32();
  // Read as signed, sizes from 2^31 up turn negative and are refused together with 0.
  const auto compressedSize = static_cast<int32_t>(reader.TakeLittleEndian32());
  if (compressedSize <= 0)
    throw std::runtime_error("bad zlib data: member of " + std::to_string(compressedSize) + " bytes");
  member.content = Inflate(reader.Take(static_cast<std::size_t>(compressedSize)), sizeHint);
  return member;
}

}  // namespace pyratile
