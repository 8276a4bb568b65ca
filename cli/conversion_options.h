// What `convert` and `plan` share: their command line (every choice of a
// conversion as an option), the settings it makes (from the defaults or a
// saved settings file, the options over them, the attributes that the
// recording's stream says), and the terminal user interface of a run.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/process_state.h"
#include "platform/console_ui.h"

namespace kestrel::cli {

struct ConvertOptions {
  std::optional<std::string> settingsFile;
  std::string input;
  std::string output;  // empty for a plan that names none
  bool help = false;
  bool yes = false;
  bool withoutChapters = false;
  bool deleteOld = false;
  bool acceptDamaged = false;
  bool json = false;        // plan: the plan as JSON
  std::string isoFile;      // convert: also a disc image of the volume
  std::string volumeLabel;  // convert: the disc image's label
  std::optional<uint8_t> prohibitedRegions;  // --regions
  bool menu = false;        // convert: a title menu that the volume opens on; plan: shown
  // Each choice given on the command line; unset ones keep the settings' value.
  std::optional<int32_t> followingFiles, discImage, multipleTitles, playbackMode, chapterMode,
      chapterInterval, wideAspect, resolution, audioFormat;
  // "--aspect auto", "--audio auto": from the recording. Unset: auto, unless a
  // settings file gives the value.
  std::optional<bool> aspectFromStream, audioFromStream;
  std::optional<std::pair<int32_t, int32_t>> cut;
  std::optional<std::vector<int32_t>> programs;  // --programs, ascending
};

enum class ConversionCommand { Convert, Plan };

// False (with a word on standard error) when the command line is not understood.
bool ParseConvertArguments(ConversionCommand command, std::span<char* const> args, ConvertOptions& o);

// The option lines that convert and plan share, for their usage texts.
extern const char* const kConversionOptionsHelp;

// The answers that the options give to the conversion's questions.
platform::ConsoleUserInterface::AnswerPolicy AnswersOf(const ConvertOptions& o);
// What `command` says after a question got No because nothing answered it:
// the option that answers it.
std::function<std::string(platform::QuestionId)> UnansweredNoteOf(const char* command);

// Fills state.settings for a run: the defaults or the settings file, the
// options over them, a folder INPUT replaced by its recording, and the
// attributes from the stream (a choice that contradicts the stream is said
// on standard error, and kept). Nothing when the run goes on; otherwise its
// exit status (the reason was shown).
std::optional<int> PrepareSettings(const char* command, ConvertOptions& o, ProcessState& state);

// Exit status of a run that stopped before the conversion began.
inline constexpr int kExitStoppedBeforeConversion = 65;

// The terminal user interface as a conversion sees it. The bar's speed is
// worked out from the sectors the conversion covers (all following files, or
// the cut range once it is opened), and only for the bar of converted
// sectors; the pointer pass shows its own rate. Once the progress window has
// gone (a Ctrl-C closed it, or the run is over), the next Ctrl-C ends the
// program at once, even while work that a closed window cannot stop goes on.
class ConvertUserInterface : public platform::UserInterface {
 public:
  explicit ConvertUserInterface(platform::ConsoleUserInterface& console) : console_(console) {}
  void Watch(const ConversionProgress& progress) { progress_ = &progress; }

  platform::MessageAnswer ShowMessage(std::string_view caption, std::string_view text, platform::MessageIcon icon,
                                      platform::MessageButtons buttons) override {
    return console_.ShowMessage(caption, text, icon, buttons);
  }
  platform::MessageAnswer Ask(platform::QuestionId question, std::string_view text) override {
    return console_.Ask(question, text);
  }
  void DispatchWaitingMessages() override {
    UpdateWorkSize();
    console_.DispatchWaitingMessages();
  }
  bool StopRequested() override { return console_.StopRequested(); }
  void SetCursor(platform::CursorShape shape) override { console_.SetCursor(shape); }
  std::unique_ptr<platform::ProgressWindow> OpenProgressWindow(std::string_view caption,
                                                               std::function<void()> onClosed) override;

 private:
  void UpdateWorkSize() {
    if (progress_ == nullptr || progress_->sectorsToConvert <= 0) return;
    console_.SetWorkSize(uint64_t(progress_->sectorsToConvert) * kSectorBytes, platform::ProgressWork::ConvertSectors);
  }
  platform::ConsoleUserInterface& console_;
  const ConversionProgress* progress_ = nullptr;
};

}  // namespace kestrel::cli
