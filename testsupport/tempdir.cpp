/*
 * Gives tests a folder of their own with helpers to write and read files in it, and finds fixtures
 * under CORVAN_SOURCE_DIR or, without it, the current folder.
 */
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "testsupport/testing.h"

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device random;
  for (;;) {
    fs::path candidate = fs::temp_directory_path() / ("corvan-test-" + std::to_string(random()));
    // False means the name is already taken, so another is drawn; other failures throw.
    if (fs::create_directory(candidate)) {
      path_ = candidate.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports failure instead of throwing, which a destructor must not
  // do.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::string TempDir::File(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string TempDir::Write(const std::string& name, const std::string& contents) const {
  std::string path = File(name);
  // Lets name contain folders, as in "a/b.txt".
  fs::create_directories(fs::path(path).parent_path());
  // The temporary stream closes at the end of this statement, so the file is written out before
  // its path is returned.
  std::ofstream(path, std::ios::binary) << contents;
  return path;
}

std::string TempDir::Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string SourcePath(const std::string& relative) {
  const char* root = getenv("CORVAN_SOURCE_DIR");
  std::string path = std::string(root ? root : ".") + "/" + relative;
#if defined(_WIN32)
  // Under Wine the Unix root is drive Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  for (char& c : path) if (c == '/') c = '\\';
#endif
  return path;
}
