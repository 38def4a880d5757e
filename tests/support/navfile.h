// The records of a RINEX 3 navigation file, split by the file's own layout, for tests that
// send whole files: everything up to "END OF HEADER" is the header; a record starts with a line
// whose first column is not blank and takes every following line that begins with a blank.
#ifndef VYK_TESTS_SUPPORT_NAVFILE_H
#define VYK_TESTS_SUPPORT_NAVFILE_H

#include <QString>
#include <QStringList>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ephemeris/ephemeris.h"

namespace vyktest {

struct NavFileRecord {
  std::string prn;                 // the first three columns, e.g. "G05" or "G 5"
  std::vector<std::string> lines;  // with their line feeds
  char system() const { return prn.empty() ? ' ' : prn[0]; }
  // The lines the server reads: 8 of a GPS record, 4 of a GLONASS one (RINEX 3.05 adds a
  // fifth); none of other systems.
  size_t usedLines() const { return system() == 'G' ? 8 : system() == 'R' ? 4 : 0; }
  std::string text(size_t n) const {
    std::string t;
    for (size_t i = 0; i < n && i < lines.size(); ++i) t += lines[i];
    return t;
  }
  std::string text() const { return text(lines.size()); }
};

struct NavFile {
  std::string header;  // with its line feeds
  std::vector<NavFileRecord> records;
  bool empty() const { return header.empty() && records.empty(); }
  std::string text() const {
    std::string t = header;
    for (const NavFileRecord& r : records) t += r.text();
    return t;
  }
};

inline NavFile readNavFile(const std::string& path) {
  NavFile file;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  bool inHeader = true;
  while (std::getline(in, line)) {
    line += '\n';
    if (inHeader) {
      file.header += line;
      inHeader = line.size() < 73 || line.compare(60, 13, "END OF HEADER") != 0;
      continue;
    }
    if (line[0] != ' ' || file.records.empty()) {
      file.records.push_back({line.substr(0, 3), {}});
    }
    file.records.back().lines.push_back(line);
  }
  return file;
}

// The RTCM 3 frame (1019 or 1020) of a GPS or GLONASS record's used lines.
inline std::string frameOf(const NavFileRecord& r) {
  std::unique_ptr<t_eph> eph(r.system() == 'R' ? static_cast<t_eph*>(new t_ephGlo) : new t_ephGPS);
  QStringList lines;
  for (size_t i = 0; i < r.usedLines(); ++i) lines << QString::fromLatin1(r.lines[i].c_str());
  eph->read(lines);
  unsigned char frame[72];  // holds a 1019 (67 bytes) or a 1020 (51 bytes)
  const int n = eph->RTCM3(frame);
  return std::string(reinterpret_cast<char*>(frame), static_cast<size_t>(n));
}

}  // namespace vyktest

#endif  // VYK_TESTS_SUPPORT_NAVFILE_H
