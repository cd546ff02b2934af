/*
 * Checks the viewer pack format and its unpacking into a folder. Packs are built in memory from
 * encoded members, written to a temporary file and extracted beside it, after which the folder is
 * compared with what the pack held. Members are taken in pack order, which the failure tests rely
 * on: those before a damaged or refused member must be on disk, those after it must not. Top-level
 * pages are the exception, as they wait until the other members are written. The last test unpacks
 * the packs made by the build.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TempFolder.h"
#include "files/TextFile.h"
#include "viewers/PackFormat.h"
#include "viewers/ViewerPack.h"

namespace pyratile {
namespace {

using testing::Exists;
using testing::TempFolder;

// A member of the pack format with any directory and name, safe or not, built by hand.
std::string RawMember(const std::string& directory, const std::string& name, const std::string& content) {
  // EncodePackMember throws on unsafe paths, so a harmless member is encoded first and its front
  // replaced. The sizes and compressed data don't depend on the path and can be reused as they
  // are.
  std::string safe = EncodePackMember({"", "x", content});
  const std::string tail = safe.substr(3);  // sizes and zlib stream after "\0" "\1" "x"
  // Each length is a single byte, so the directory and name passed here must stay below 256 bytes.
  return std::string(1, static_cast<char>(directory.size())) + directory +
         std::string(1, static_cast<char>(name.size())) + name + tail;
}

std::string Pack(const std::vector<PackMember>& members) {
  std::string pack;
  for (const auto& member : members) pack += EncodePackMember(member);
  return pack;
}

// Gives each test its own temporary folder, removed when the test ends. The destination is a path
// inside it that isn't created here, so tests can check whether extraction made it. temp has to be
// declared before destination, whose initialiser uses it.
class ViewerPackTest : public ::testing::Test {
 protected:
  TempFolder temp;
  std::string destination = temp.Path("out/");

  // The pack goes beside the destination, not into it, and keeps the same path on each call, so a
  // later pack takes the place of the earlier one.
  std::string WritePack(const std::string& bytes) {
    const std::string path = temp.Path("test.z");
    WriteWholeFile(path, bytes);
    return path;
  }
};

TEST(PackFormat, MembersRoundTripInOrderAndEncodeAsTheLayoutSays) {
  const std::string content(100000, 'a');
  const std::string pack = Pack({{"js\\lib", "a.js", content}, {"", "empty.txt", ""}});

  // First member: lengths, texts, the sizes little-endian, then a zlib stream (0x78 header).
  EXPECT_EQ(pack[0], 6);
  EXPECT_EQ(pack.substr(1, 6), "js\\lib");
  EXPECT_EQ(pack[7], 4);
  EXPECT_EQ(pack.substr(8, 4), "a.js");
  // The first member's header takes 1 + 6 + 1 + 4 = 12 bytes, so the content size is at 12, the
  // compressed size at 16 and the data at 20. The length 4 is passed because the last byte is zero
  // and would otherwise be cut off.
  EXPECT_EQ(pack.substr(12, 4), std::string("\xA0\x86\x01\x00", 4));  // 100000
  EXPECT_EQ(static_cast<unsigned char>(pack[20]), 0x78);

  // Decoding moves offset past the member it read, so the two calls must run in this order, and
  // the offset ends at the pack's size if nothing is left over.
  std::size_t offset = 0;
  const PackMember first = DecodePackMember(pack, offset);
  const PackMember second = DecodePackMember(pack, offset);
  EXPECT_EQ(offset, pack.size());
  EXPECT_EQ(first.directory, "js\\lib");
  EXPECT_EQ(first.name, "a.js");
  EXPECT_EQ(first.content, content);
  EXPECT_EQ(second.name, "empty.txt");
  EXPECT_EQ(second.content, "");
}

// An empty file is a valid pack without members, not a damaged one. Whether the destination gets
// created is left open.
TEST_F(ViewerPackTest, ZeroBytePackUnpacksNothing) {
  ExtractViewerPackFile(WritePack(""), destination);
  EXPECT_TRUE(!Exists(destination) || std::filesystem::is_empty(destination));
}

TEST_F(ViewerPackTest, MembersLandAtTheirPathsFoldersCreatedAndFilesReplaced) {
  std::filesystem::create_directories(destination);
  // The old page is longer than the new one, so a file overwritten without being truncated would
  // keep a tail and fail the comparison.
  WriteWholeFile(destination + "Page.html", "an older, longer page");
  WriteWholeFile(destination + "keep.txt", "not in the pack");

  ExtractViewerPackFile(WritePack(Pack({{"", "Page.html", "new"}, {"js\\lib", "a.js", "script"}})), destination);

  EXPECT_EQ(ReadWholeFile(destination + "Page.html"), "new");
  // Packs separate folders with a backslash; on disk "js\lib" must become two nested folders.
  EXPECT_EQ(ReadWholeFile(destination + "js/lib/a.js"), "script");
  EXPECT_EQ(ReadWholeFile(destination + "keep.txt"), "not in the pack");
}

// The callback gets the content by reference, and what it leaves there is what lands on disk.
TEST_F(ViewerPackTest, PagesComeLastAndFilledIn) {
  const std::string pack = WritePack(Pack({{"", "Page.html", "@title@"},
                                           {"js", "a.js", "script"},
                                           {"help", "inner.html", "not a page of the pack's top"},
                                           {"", "z.txt", "last in the pack"}}));
  std::vector<std::string> filled;
  ExtractViewerPackFile(pack, destination, [&](const std::string& name, std::string& content) {
    // z.txt comes after the page in the pack but must exist by now, while the page itself must
    // not. A page is thus never on disk before the files packed with it.
    EXPECT_TRUE(Exists(destination + "z.txt")) << "filling " << name;
    EXPECT_FALSE(Exists(destination + name));
    filled.push_back(name);
    content = "<h1>pano</h1>";
  });
  // help/inner.html isn't handed to the callback, because it lies in a folder rather than at the
  // top of the pack.
  EXPECT_EQ(filled, std::vector<std::string>{"Page.html"});
  EXPECT_EQ(ReadWholeFile(destination + "Page.html"), "<h1>pano</h1>");
  EXPECT_EQ(ReadWholeFile(destination + "help/inner.html"), "not a page of the pack's top");
}

TEST_F(ViewerPackTest, LaterMemberOfTheSameNameWins) {
  ExtractViewerPackFile(WritePack(Pack({{"", "a.txt", "first"}, {"", "a.txt", "second"}})), destination);
  EXPECT_EQ(ReadWholeFile(destination + "a.txt"), "second");
}

TEST_F(ViewerPackTest, MissingPackFailsNamingIt) {
  try {
    // This overload takes a pack's name rather than a path. The failure has to come before the
    // destination is created.
    ExtractViewerPack("no-such-pack.z", destination);
    FAIL() << "no error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("no-such-pack.z"), std::string::npos) << error.what();
  }
  EXPECT_FALSE(Exists(destination));
}

TEST_F(ViewerPackTest, DamagedPacksFailKeepingTheMembersBefore) {
  const std::string good = Pack({{"", "good.txt", "fine"}});
  std::string noise(5000, '\0');
  uint32_t state = 1;
  // A fixed seed gives the same bytes on each run. The unsigned state wraps on overflow, and its
  // top byte is used.
  for (char& c : noise) c = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  const std::string next = EncodePackMember({"js", "next.js", noise});  // the data barely compresses
  std::string badZlib = next;
  // Because the noise stays close to 5000 bytes when packed, 100 bytes before the end is still
  // compressed data, ahead of the 4-byte zlib checksum.
  badZlib[next.size() - 100] ^= 0x55;  // inside the deflate data
  std::string negativeSize = next;
  // Skips the directory (1 + 2), the name (1 + 7) and the content size (4) to reach the compressed
  // size at offset 15. Four 0xFF bytes read as -1 when signed.
  negativeSize.replace(1 + 2 + 1 + 7 + 4, 4, std::string("\xFF\xFF\xFF\xFF", 4));

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"ends in the name", good + next.substr(0, 5)},
      {"ends in the sizes", good + next.substr(0, 12)},
      {"ends in the data", good + next.substr(0, next.size() - 1)},
      {"bad zlib data", good + badZlib},
      {"data that is not zlib", good + next.substr(0, 19) + std::string(next.size() - 19, 'z')},
      {"negative compressed size", good + negativeSize},
  };
  // The cuts follow from the same layout: the sizes fill bytes 11 to 18 and the data starts at 19.
  // Cutting at 5 leaves one letter of the name, cutting at 12 one byte of the sizes, and the
  // non-zlib case keeps the first 19 bytes intact.
  for (const auto& damaged : cases) {
    SCOPED_TRACE(damaged.what);
    // Without this, good.txt from the previous case would satisfy the check below.
    std::filesystem::remove_all(destination);
    const std::string pack = WritePack(damaged.bytes);
    try {
      ExtractViewerPackFile(pack, destination);
      ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(pack), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadWholeFile(destination + "good.txt"), "fine");
    // A member that fails to decode must not leave a partial file behind.
    EXPECT_FALSE(Exists(destination + "js/next.js"));
  }
}

// Both slash and backslash count as separators, so ".." is refused between either, and a name may
// contain neither. Drive prefixes, absolute paths, embedded NULs, empty names and empty folder
// parts, as in "js\\lib" with a doubled backslash, are refused as well.
TEST_F(ViewerPackTest, MembersThatWouldLeaveTheDestinationAreRefusedBeforeAnythingIsWritten) {
  const struct {
    std::string directory;
    std::string name;
  } cases[] = {
      {"", "../escape.txt"},
      {"..", "escape.txt"},
      {"js\\..\\..", "escape.txt"},
      {"\\tmp", "escape.txt"},
      {"/tmp", "escape.txt"},
      {"", "/tmp/escape.txt"},
      {"C:", "escape.txt"},
      {"C:\\Windows", "escape.txt"},
      {"", "C:escape.txt"},
      {"", ""},
      {"", ".."},
      {"", "."},
      {"js", "a\\b.txt"},
      {"js", "a/b.txt"},
      {"js\\\\lib", "a.txt"},
      {"js\\", "a.txt"},
      {std::string("js\0x", 4), "a.txt"},
      {"", std::string("a\0.txt", 6)},
      {"js/../..", "escape.txt"},
  };
  for (const auto& unsafe : cases) {
    SCOPED_TRACE("directory \"" + unsafe.directory + "\" name \"" + unsafe.name + "\"");
    std::filesystem::remove_all(temp.Path("out"));
    // The unsafe member sits between two good ones, showing that extraction stops there: the first
    // stays, the last is never written.
    const std::string pack =
        WritePack(Pack({{"", "first.txt", "kept"}}) + RawMember(unsafe.directory, unsafe.name, "evil") +
                  Pack({{"", "after.txt", "never"}}));
    EXPECT_THROW(ExtractViewerPackFile(pack, destination), std::runtime_error);
    EXPECT_EQ(ReadWholeFile(destination + "first.txt"), "kept");
    EXPECT_FALSE(Exists(destination + "after.txt"));

    // Nothing but the first member, anywhere: not in the destination and not beside it.
    std::vector<std::string> written;
    // The walk starts one level above the destination, where "../escape.txt" would have landed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.Path())) {
      if (entry.is_regular_file()) written.push_back(entry.path().lexically_relative(temp.Path()).string());
    }
    // Directory iteration has no fixed order, so the names are sorted before the comparison.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{"out/first.txt", "test.z"}));
  }
}

TEST(PackFormat, BuilderRefusesWhatTheReaderWouldRefuse) {
  EXPECT_THROW(EncodePackMember({"..", "a.txt", ""}), std::runtime_error);
  // A length of 256 doesn't fit in the single length byte; 255 is the longest a name can be.
  EXPECT_THROW(EncodePackMember({"", std::string(256, 'a'), ""}), std::runtime_error);
}

TEST_F(ViewerPackTest, TheBuiltPacksHoldTheirPagesAndOpenSeadragon) {
  const struct {
    const char* pack;
    const char* page;
  } packs[] = {{"panojs.z", "PanoJS.html"}, {"openzoom.z", "OpenZoom.html"}, {"deepzoom.z", "DeepZoom.html"}};
  for (const auto& viewer : packs) {
    SCOPED_TRACE(viewer.pack);
    // Separate folders keep one pack's scripts from satisfying the checks for the next.
    const std::string output = temp.Path(std::string(viewer.pack) + "-out/");
    ExtractViewerPack(viewer.pack, output);
    EXPECT_TRUE(Exists(output + viewer.page));
    EXPECT_TRUE(Exists(output + "js/openseadragon.min.js"));
    EXPECT_TRUE(Exists(output + "js/pyratile-viewer.js"));
    // The pages draw their own controls: OpenSeadragon's button images are not shipped.
    EXPECT_FALSE(Exists(output + "js/images"));
  }
}

}  // namespace
}  // namespace pyratile
