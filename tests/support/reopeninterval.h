// The pause between open attempts of the server's output files, set for one scope: the
// process-wide seam of vykOutputFile goes back to its normal pause when the guard ends, also
// when the test ends early on a failure.
#ifndef VYK_TESTS_SUPPORT_REOPENINTERVAL_H
#define VYK_TESTS_SUPPORT_REOPENINTERVAL_H

#include "app/vykoutputfile.h"

namespace vyktest {

class ReopenInterval {
 public:
  explicit ReopenInterval(int msecs) { vykOutputFile::setReopenInterval(msecs); }
  ~ReopenInterval() { vykOutputFile::setReopenInterval(-1); }
  ReopenInterval(const ReopenInterval&) = delete;
  ReopenInterval& operator=(const ReopenInterval&) = delete;
};

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_REOPENINTERVAL_H
