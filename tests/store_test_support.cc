/*
 * Lists a directory's entry names without the dot entries, sorted so tests can compare listings
 * whatever order readdir returns.
 */
#include "store_test_support.h"

#include <dirent.h>

#include <algorithm>

namespace sorvik::store_test {

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  // A directory that cannot be opened yields an empty list, not an error.
  if (d == nullptr) return out;
  while (const dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != "..") out.push_back(name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace sorvik::store_test
