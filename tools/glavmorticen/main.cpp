// glavmorticen: converts an RTCM 3 stream (file or standard input) to RINEX observation
// records on standard output and RINEX navigation files.
#include <getopt.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "rtcm3/glavmorticen.h"
#include "time/vykutils.h"

namespace {

constexpr int kMaxGpsWeek = 9999;
constexpr int kWeekSeconds = 604800;
constexpr size_t kReadChunk = 4096;
constexpr int kExitUsage = 2;
constexpr int kExitInput = 1;

// The ranges and defaults are spelled out here and in the error messages, so they must be changed
// together with the limits passed to ParseInt.
const char kUsage[] =
    "Usage: glavmorticen [options] [FILE]\n"
    "Converts an RTCM 3 stream (FILE, or standard input when FILE is missing or \"-\") to\n"
    "RINEX observation records on standard output and RINEX navigation files.\n"
    "\n"
    "Options:\n"
    "  -w, --week WEEK          GPS week of the data (default: from the host clock)\n"
    "  -s, --second SECONDS     GPS seconds of week, 0 to 604799 (default: from the host\n"
    "                           clock, or 0 when only --week is given)\n"
    "  -2, --rinex2             RINEX 2 output (default)\n"
    "  -3, --rinex3             RINEX 3 output\n"
    "  -g, --gps-nav FILE       GPS navigation file to write (RINEX 3: the mixed file)\n"
    "  -r, --glonass-nav FILE   GLONASS navigation file to write (RINEX 3: the mixed file\n"
    "                           when --gps-nav is not given)\n"
    "  -c, --countdown N        hold back the first N observation epochs\n"
    "  -h, --help               show this text and exit\n";

// Accepts a decimal number only when the whole text is used up and it lies within low and high,
// both included. "12a" fails because end stops at the "a", an empty text because end does not
// move, and an overflow through errno. On failure *value keeps its old content.
bool ParseInt(const char* text, long low, long high, int* value) {
  errno = 0;
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
  *value = static_cast<int>(v);
  return true;
}

// The format must hold exactly one %s, which takes the argument. Returns the exit status so that
// main can return it directly.
int UsageError(const char* format, const char* argument) {
  std::fprintf(stderr, "glavmorticen: ");
  std::fprintf(stderr, format, argument);
  std::fprintf(stderr, "\nTry 'glavmorticen --help' for more information.\n");
  return kExitUsage;
}

}  // namespace

// The driver's error sink: every converter message goes to standard error.
void RTCM3Error(const char* message) {
  // Written with fputs, so a percent sign in the message is printed as it stands and no newline is
  // added.
  std::fputs(message, stderr);
}

int main(int argc, char** argv) {
  // With a null flag pointer, getopt_long returns the last column, so long and short spellings
  // reach the same case below.
  static const option kOptions[] = {
      {"week", required_argument, nullptr, 'w'},
      {"second", required_argument, nullptr, 's'},
      {"rinex2", no_argument, nullptr, '2'},
      {"rinex3", no_argument, nullptr, '3'},
      {"gps-nav", required_argument, nullptr, 'g'},
      {"glonass-nav", required_argument, nullptr, 'r'},
      {"countdown", required_argument, nullptr, 'c'},
      {"help", no_argument, nullptr, 'h'},
      {nullptr, 0, nullptr, 0},
  };
  // -1 marks a week or second that was not given; ParseInt never stores it, as the lower limits
  // are 1 and 0.
  int week = -1, second = -1, countdown = 0, rinex3 = 0;
  const char* gpsNav = nullptr;
  const char* glonassNav = nullptr;
  // Silences getopt's own messages. The leading colon in the option string makes a missing
  // argument come back as ':', apart from an unknown option.
  opterr = 0;
  for (;;) {
    const int c = getopt_long(argc, argv, ":w:s:23g:r:c:h", kOptions, nullptr);
    if (c == -1) break;
    switch (c) {
      case 'w':
        if (!ParseInt(optarg, 1, kMaxGpsWeek, &week))
          return UsageError("invalid GPS week '%s' (1 to 9999)", optarg);
        break;
      case 's':
        if (!ParseInt(optarg, 0, kWeekSeconds - 1, &second))
          return UsageError("invalid GPS seconds of week '%s' (0 to 604799)", optarg);
        break;
      case '2':
        rinex3 = 0;
        break;
      case '3':
        rinex3 = 1;
        break;
      case 'g':
        gpsNav = optarg;
        break;
      case 'r':
        glonassNav = optarg;
        break;
      case 'c':
        // The upper limit keeps the count within int when it is negated further down.
        if (!ParseInt(optarg, 0, INT_MAX - 1, &countdown))
          return UsageError("invalid epoch count '%s'", optarg);
        break;
      case 'h':
        std::fputs(kUsage, stdout);
        return 0;
      case ':':
        return UsageError("option '%s' needs an argument", argv[optind - 1]);
      default:
        return UsageError("unknown option '%s'", argv[optind - 1]);
    }
  }
  if (argc - optind > 1)
    return UsageError("more than one input file given ('%s')", argv[optind + 1]);

  const char* inputName = optind < argc ? argv[optind] : "-";
  const bool fromStdin = std::strcmp(inputName, "-") == 0;
  FILE* input = fromStdin ? stdin : std::fopen(inputName, "rb");
  if (!input) {
    std::fprintf(stderr, "glavmorticen: cannot open input file '%s': %s\n", inputName,
                 std::strerror(errno));
    return kExitInput;
  }

  // The clock is read only when something is missing. With neither option both values come from
  // the host, and with only --second the week does. With only --week the second becomes 0, because
  // the host's second belongs to the host's week.
  if (week < 0 || second < 0) {
    int hostWeek = 0;
    double hostSecond = 0.0;
    currentGPSWeeks(hostWeek, hostSecond);
    if (week < 0) {
      week = hostWeek;
      if (second < 0) second = static_cast<int>(std::floor(hostSecond));
    }
    if (second < 0) second = 0;
  }

  // Static storage starts zeroed, so the navigation file pointers are null until a file is opened,
  // which the closing code at the end relies on.
  static ConverterState state;  // zero-filled
  state.CurrentWeek = week;
  state.CurrentSecond = second;
  state.Rinex3 = rinex3;
  state.GpsNavName = gpsNav;
  state.GlonassNavName = glonassNav;
  // Stored negated: a countdown of 5 becomes -5, and the default stays 0.
  state.HeaderCountdown = -countdown;

  unsigned char chunk[kReadChunk];
  int status = 0;
  for (;;) {
    // fread waits for a full chunk, so bytes from a slow pipe are converted only once 4096 have
    // arrived or the input ends.
    const size_t n = std::fread(chunk, 1, sizeof chunk, input);
    for (size_t i = 0; i < n; ++i) HandleByte(&state, chunk[i]);
    // A short chunk means end of input or a read error. Its bytes have been converted by now, and
    // an error only sets the status, so the files below are still closed.
    if (n < sizeof chunk) {
      if (std::ferror(input)) {
        std::fprintf(stderr, "glavmorticen: error reading '%s': %s\n", inputName,
                     std::strerror(errno));
        status = kExitInput;
      }
      break;
    }
  }
  if (!fromStdin) std::fclose(input);
  if (state.GpsNavFile) std::fclose(state.GpsNavFile);
  if (state.GlonassNavFile) std::fclose(state.GlonassNavFile);
  // Buffered records may fail to be written only here, for example on a full disk, and that must
  // show in the exit status.
  if (std::fflush(stdout) != 0) status = kExitInput;
  return status;
}
