#pragma once
// How the engine reaches the person using it: the window shows modal boxes and dialogs,
// the command-line twin prints and answers from its options, the tests record.

#include <cstdint>
#include <optional>
#include <string>

namespace pyratile {

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  // One problem report with a fixed text; returns once the user has acknowledged it.
  virtual void ShowMessage(const std::string& text) = 0;
};

struct RawDimensions {
  int32_t Width = 0;
  int32_t Height = 0;
  bool EightBit = true;
};

class RawDimensionsPrompt {
 public:
  virtual ~RawDimensionsPrompt() = default;
  // Asks for the dimensions of a headerless RAW file of fileSize bytes, with the dialog placed at
  // (left, top). Empty when the user cancelled.
  virtual std::optional<RawDimensions> AskRawDimensions(int64_t fileSize, int left, int top) = 0;
};

// Answers with dimensions known beforehand, as the command line gives them.
class KnownRawDimensions : public RawDimensionsPrompt {
 public:
  explicit KnownRawDimensions(RawDimensions dimensions) : dimensions_(dimensions) {}
  std::optional<RawDimensions> AskRawDimensions(int64_t, int, int) override { return dimensions_; }

 private:
  RawDimensions dimensions_;
};

}  // namespace pyratile
