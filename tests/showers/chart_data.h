// Small activity data files written by the tests: a measurement file and its
// burst file with the opening header, the starting record and a day header
// after every 24 records that more records follow.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

struct ChartRecord {
  double time_h, reflection, bursts, longest_s;
};

inline void write_chart_data(const std::filesystem::path& folder, const std::string& stem,
                             const std::string& caption, const std::vector<ChartRecord>& records) {
  std::ofstream m(folder / (stem + ".m1"), std::ios::binary);
  std::ofstream b(folder / (stem + ".b1"), std::ios::binary);
  m << "10.08.95 " << caption << ",06:00\r\n";
  b << "10.08.95 " << caption << ",06:00\r\n";
  for (size_t i = 0; i < records.size(); ++i) {
    const ChartRecord& r = records[i];
    m << r.time_h << "," << r.reflection << "," << r.bursts << "\r\n";
    b << r.time_h << "," << r.longest_s << "\r\n";
    if (i > 0 && i % 24 == 0 && i + 1 < records.size()) {
      m << "1" << (i / 24) << ".08.95,06:00\r\n";
      b << "1" << (i / 24) << ".08.95,06:00\r\n";
    }
  }
}

inline std::vector<ChartRecord> hourly_records(int last_hour, double reflection, double bursts,
                                               double longest_s) {
  std::vector<ChartRecord> records;
  for (int t = 0; t <= last_hour; ++t)
    records.push_back({double(t), reflection, bursts, longest_s});
  return records;
}
