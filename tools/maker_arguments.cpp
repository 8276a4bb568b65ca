// Command line of make-dvdvr; tools/README.md describes every option.
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tools/dvdvr_maker.h"

namespace kestrel::tools {

namespace {

// Turns the argument list into MakerOptions. Small parsers check one value each and return false
// on bad text; ParseRecording combines them for the colon-separated recording syntax, and
// ParseMakerArguments walks the options and words the errors that the parsers leave unworded.
// Picture and sound attributes pass the same check whether they are given for all recordings or
// for one. Limits that depend on the finished recording, such as a split beyond its end, are not
// checked here.
std::vector<std::string> SplitText(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  // getline gives no empty part after a final separator. Adding it turns "1,2," into three parts,
  // so the integer list is refused instead of losing its last item unnoticed.
  if (!text.empty() && text.back() == separator) parts.push_back("");
  return parts;
}

// Base 0 lets values be written in hexadecimal, so 0x800 is 2048; it also makes a leading zero
// octal, so 010 is 8. On failure `value` keeps what it had.
bool ParseInteger(const std::string& text, int64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  long long v = std::strtoll(text.c_str(), &end, 0);
  if (*end != '\0') return false;
  value = v;
  return true;
}

// Zero passes, which a chapter mark may need; callers that want a positive length test for it
// themselves. Not-a-number is refused because its comparison with 0 is false.
bool ParseSeconds(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return *end == '\0' && value >= 0;
}

// Clearing first means that a repeated option replaces the earlier list. An empty item, as in
// "3,,5", fails the whole list.
bool ParseIntegerList(const std::string& text, std::vector<int64_t>& values) {
  values.clear();
  for (const std::string& part : SplitText(text, ',')) {
    int64_t v = 0;
    if (!ParseInteger(part, v)) return false;
    values.push_back(v);
  }
  return !values.empty();
}

bool OneOf(const std::string& value, std::initializer_list<const char*> allowed) {
  for (const char* a : allowed) {
    if (value == a) return true;
  }
  return false;
}

// A key other than these three is refused whatever its value, which is how ParseRecording catches
// unknown keys.
bool CheckAttribute(const std::string& key, const std::string& value, std::string& error) {
  bool ok = key == "size"    ? OneOf(value, {"720x480", "352x480", "352x240", "720x576", "352x576", "352x288"})
            : key == "scan"  ? OneOf(value, {"progressive", "interlaced"})
            : key == "audio" ? OneOf(value, {"ac3", "mp2", "lpcm", "none"})
                             : false;
  if (!ok) error = "unknown " + key + " \"" + value + "\"";
  return ok;
}

// SECONDS[@VOBU] of a clock step.
bool ParseClockStep(const std::string& value, double& seconds, int& vobu) {
  const size_t at = value.find('@');
  // Without an "@", substr takes the whole text, and `vobu` keeps the caller's value.
  if (!ParseSeconds(value.substr(0, at), seconds) || seconds <= 0 || seconds > 10) return false;
  if (at == std::string::npos) return true;
  int64_t n = 0;
  if (!ParseInteger(value.substr(at + 1), n) || n < 1 || n > 1000) return false;
  vobu = static_cast<int>(n);
  return true;
}

// SECONDS[:CHAPTER,CHAPTER...][:key=value...]
bool ParseRecording(const std::string& text, RecordingPlan& plan, std::string& error) {
  // Colons separate the fields, so no value can contain one; this is why the time in a date is
  // written without it. A value may contain "=", since each field is cut at its first one.
  std::vector<std::string> fields = SplitText(text, ':');
  if (fields.empty() || !ParseSeconds(fields[0], plan.seconds) || plan.seconds <= 0) {
    error = "a recording needs a length in seconds: \"" + text + "\"";
    return false;
  }
  for (size_t i = 1; i < fields.size(); ++i) {
    const std::string& field = fields[i];
    size_t eq = field.find('=');
    if (eq == std::string::npos) {
      // An empty field gives no marks, so "3::size=352x240" is accepted as a recording without
      // chapters.
      for (const std::string& mark : SplitText(field, ',')) {
        double t = 0;
        if (!ParseSeconds(mark, t)) {
          error = "bad chapter mark \"" + mark + "\" in \"" + text + "\"";
          return false;
        }
        plan.chapters.push_back(t);
      }
      continue;
    }
    std::string key = field.substr(0, eq), value = field.substr(eq + 1);
    if (key == "idle" || key == "pause") {
      // Both steps share one VOBU number. In "4:idle=0.5@2:pause=1" the pause names none and also
      // lies at VOBU 2; if both name one, the later counts.
      if (!ParseClockStep(value, key == "idle" ? plan.idleSeconds : plan.pauseSeconds, plan.stepAtVobu)) {
        error = "bad " + key + " \"" + value + "\" (SECONDS up to 10, then @VOBU from 1)";
        return false;
      }
      continue;
    }
    if (key == "name") {
      plan.name = value;
      continue;
    }
    if (key == "date") {
      RecordingTime t;
      // All five numbers must be read. The width of two splits the time, so T1830 becomes hour 18
      // and minute 30.
      if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d%2d", &t.year, &t.month, &t.day, &t.hour, &t.minute) != 5 ||
          t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour > 23 || t.minute > 59) {
        error = "bad date \"" + value + "\" (YYYY-MM-DDTHHMM)";
        return false;
      }
      plan.recorded = t;
      continue;
    }
    // Once this has passed, the key is size, scan or audio, so the last choice below can only mean
    // audio.
    if (!CheckAttribute(key, value, error)) return false;
    (key == "size" ? plan.size : key == "scan" ? plan.scan : plan.audio) = value;
  }
  return true;
}

}  // namespace

// Recordings and image inserts add up when repeated; for other options the last value counts.
// After a failure `options` may be partly filled.
int ParseMakerArguments(const std::vector<std::string>& args, MakerOptions& options, std::string& error) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h") return 2;
    if (option == "--keep-vro") {
      options.keepVro = true;
      continue;
    }
    if (option == "--entry-at-start") {
      options.entryPointAtStart = true;
      continue;
    }
    // Names are not compared until a value has been taken, so an unknown option at the very end is
    // reported here, too.
    if (i + 1 >= args.size()) {
      error = "option " + option + " needs a value (or is unknown)";
      return 1;
    }
    const std::string& value = args[++i];
    int64_t n = 0;
    // The branches below may store a value even when it is out of range; the check after them then
    // ends the parse.
    bool ok = true;
    if (option == "--out") {
      options.outFolder = value;
    } else if (option == "--recording") {
      RecordingPlan plan;
      if (!ParseRecording(value, plan, error)) return 1;
      options.recordings.push_back(plan);
    } else if (option == "--size" || option == "--scan" || option == "--audio") {
      std::string key = option.substr(2);
      if (!CheckAttribute(key, value, error)) return 1;
      (key == "size" ? options.size : key == "scan" ? options.scan : options.audio) = value;
    } else if (option == "--aspect") {
      ok = OneOf(value, {"4:3", "16:9"});
      options.aspect = value;
    } else if (option == "--mux") {
      ok = OneOf(value, {"dvd", "vob"});
      options.mux = value;
    } else if (option == "--video-kbps") {
      ok = ParseInteger(value, n) && n >= 100 && n <= 9000;
      options.videoKbps = static_cast<int>(n);
    } else if (option == "--gop") {
      ok = ParseInteger(value, n) && n >= 1 && n <= 36;
      options.gopFrames = static_cast<int>(n);
    } else if (option == "--seed") {
      ok = ParseInteger(value, n) && n >= 0 && n <= 0xFFFFFFFFLL;
      options.seed = static_cast<uint32_t>(n);
    } else if (option == "--ffmpeg") {
      options.ffmpeg = value;
    } else if (option == "--vro-name") {
      ok = !value.empty() && value.find('/') == std::string::npos;
      options.vroName = value;
    } else if (option == "--ifo") {
      ok = OneOf(value, {"beside", "image", "both", "none"});
      // The last choice also catches unknown words, which `ok` has already marked as bad. kDefault
      // remains when the option is not given.
      options.ifo = value == "beside"  ? IfoPlace::kBeside
                    : value == "image" ? IfoPlace::kImage
                    : value == "both"  ? IfoPlace::kBoth
                                       : IfoPlace::kNone;
    } else if (option == "--programs") {
      ok = ParseInteger(value, n) && n >= 1 && n <= 256;
      options.programCount = static_cast<int>(n);
    } else if (option == "--table-offset") {
      ok = ParseInteger(value, n) && n >= 0x108 && n <= 0x100000;
      options.tableOffset = static_cast<uint32_t>(n);
    } else if (option == "--damage") {
      ok = ParseIntegerList(value, options.damagedSectors);
    } else if (option == "--split-at") {
      ok = ParseIntegerList(value, options.splitAt);
    } else if (option == "--pieces") {
      // Nine is as many names as a final digit running from 1 to 9 can give.
      ok = ParseInteger(value, n) && n >= 1 && n <= 9;
      options.pieces = static_cast<int>(n);
    } else if (option == "--piece-name") {
      ok = !value.empty() && value.find('/') == std::string::npos;
      options.pieceName = value;
    } else if (option == "--image") {
      ok = !value.empty() && value.find('/') == std::string::npos;
      options.imageName = value;
    } else if (option == "--image-ifo-at") {
      ok = ParseInteger(value, n) && n >= 0;
      options.imageIfoAt = n;
    } else if (option == "--image-gap") {
      ok = ParseInteger(value, n) && n >= 0;
      options.imageGap = n;
    } else if (option == "--image-tail") {
      ok = ParseInteger(value, n) && n >= 0;
      options.imageTail = n;
    } else if (option == "--image-insert") {
      // "30:2" asks for two non-pack sectors in front of VRO sector 30. "30:2:" splits into three
      // parts and is refused.
      std::vector<std::string> parts = SplitText(value, ':');
      int64_t at = 0, count = 0;
      ok = parts.size() == 2 && ParseInteger(parts[0], at) && ParseInteger(parts[1], count) && at >= 0 &&
           count >= 1;
      options.imageInserts.push_back({at, count});
    } else if (option == "--image-split-at") {
      ok = ParseIntegerList(value, options.imageSplitAt);
    } else if (option == "--image-pieces") {
      ok = ParseInteger(value, n) && n >= 1 && n <= 9;
      options.imagePieces = static_cast<int>(n);
    } else {
      error = "unknown option " + option;
      return 1;
    }
    if (!ok) {
      error = "bad value \"" + value + "\" for " + option;
      return 1;
    }
  }
  // Checked after the loop because the options may come in any order.
  if (options.outFolder.empty()) {
    error = "--out FOLDER is required";
    return 1;
  }
  // With no --recording, one is made with the plan's own defaults: 3 seconds, no chapters, and
  // attributes taken from the options.
  if (options.recordings.empty()) options.recordings.push_back(RecordingPlan{});
  return 0;
}

}  // namespace kestrel::tools
