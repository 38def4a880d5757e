// A GPS and a GLONASS navigation record with the values of G01 and R01 of the RINEX 3 format's
// example file (2006-10-01), written short (each line well under 80 bytes), for tests that need
// records the ephemeris client takes: records whose values are no orbit are dropped.
#ifndef VYK_TESTS_SUPPORT_NAVRECORD_H
#define VYK_TESTS_SUPPORT_NAVRECORD_H

#include <string>
#include <vector>

namespace vyktest {

// The lines without line feeds; the first line without its satellite identifier.
inline const std::vector<std::string>& exampleGpsLines() {
  static const std::vector<std::string> lines = {
      " 2006 10 01 00 00 00 7.98045657575E-05 2.27373675443E-12 0.0",
      "     56.0 -7.875 3.75658504827E-09 2.65129935612",
      "     -4.1164457798E-07 6.4015010139E-03 3.81097197533E-06 5153.71852875",
      "     0.0 7.82310962677E-08 0.188667086536 -3.91155481338E-08",
      "     0.989010441512 320.09375 -1.78449589759 -7.75925177541E-09",
      "     8.28605943335E-11 0.0 1395.0 0.0",
      "     2.0 0.0 -3.25962901115E-09 56.0",
      "     -60.0 4.0"};
  return lines;
}

inline const std::vector<std::string>& exampleGlonassLines() {
  static const std::vector<std::string> lines = {
      " 2006 10 01 00 15 00 -1.3766810298E-05 -4.54747350886E-12 90.0",
      "     15759.4921875 -1.45566368103 0.0 0.0",
      "     -8137.11474609 2.05006790161 9.31322574615E-10 7.0",
      "     18341.3398438 2.1538848877 -1.86264514923E-09 1.0"};
  return lines;
}

// The record of the example under the identifier prn ("G05", "R09"), with line feeds.
inline std::string exampleRecord(const std::string& prn) {
  const std::vector<std::string>& lines =
      prn.find('R') != std::string::npos ? exampleGlonassLines() : exampleGpsLines();
  std::string record = prn;
  for (const std::string& l : lines) record += l + "\n";
  return record;
}

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_NAVRECORD_H
