// A private PostgreSQL cluster for the SQL benchmarks: a temporary folder,
// the test cluster started in it and the ODBC settings pointed at its data
// sources; stopped and removed again at the end.
#pragma once
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// Starts the cluster; false (with what was made kept in dir/state for the
// stop) when it cannot be started.
inline bool benchClusterStart(std::string& dir, std::string& state) {
  char folder[] = "/tmp/vxbench.XXXXXX";
  if (!mkdtemp(folder)) return false;
  dir = folder;
  state = dir + "/odbc";
  std::string start = "bash " VX_SOURCE_DIR "/tests/support/pgcluster start " + state + " " VX_LIB_DIR " >/dev/null";
  if (std::system(start.c_str()) != 0) return false;
  setenv("ODBCSYSINI", state.c_str(), 1);
  setenv("ODBCINI", (state + "/user-odbc.ini").c_str(), 1);
  return true;
}

inline void benchClusterStop(const std::string& dir, const std::string& state) {
  if (!state.empty()) std::system(("bash " VX_SOURCE_DIR "/tests/support/pgcluster stop " + state).c_str());
  if (!dir.empty()) std::filesystem::remove_all(dir);
}
