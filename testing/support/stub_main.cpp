// A stand-in for an external program in tests: records its arguments and standard
// input under $QUARVEL_STUB_DIR and answers with the canned output set up there.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

std::string slurp(std::istream& in) {
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A missing file reads as empty, so a stub without canned files prints nothing and exits with 0.
std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return in ? slurp(in) : std::string();
}

}  // namespace

int main(int argc, char** argv) {
  const char* dir_env = std::getenv("QUARVEL_STUB_DIR");
  if (dir_env == nullptr) {
    std::fprintf(stderr, "stub: QUARVEL_STUB_DIR is not set\n");
    return 127;
  }
  const std::string dir = dir_env;
  std::string name = argv[0];
  // The name it was called by selects the canned files, so one program can serve many stubs
  // through links.
  if (auto slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);

  // Lengths go before the bytes so that arguments may hold blanks and newlines: "-v" and "a b" are
  // recorded as "2\n2\n-v3\na b".
  std::string record = std::to_string(argc - 1) + "\n";
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    record += std::to_string(arg.size()) + "\n" + arg;
  }
  // This reads to the end of input, so the stub answers only after its caller has closed that
  // side.
  record += slurp(std::cin);

  for (int n = 0;; ++n) {
    const std::string file = dir + "/" + name + ".call." + std::to_string(n);
    // O_EXCL makes taking a number atomic: stubs running at the same time get different files, and
    // a number in use leads to the next.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return 126;
    }
    if (::write(fd, record.data(), record.size()) < 0) return 126;
    ::close(fd);
    break;
  }
  std::cout << slurp_file(dir + "/" + name + ".stdout") << std::flush;
  std::cerr << slurp_file(dir + "/" + name + ".stderr") << std::flush;
  return std::atoi(slurp_file(dir + "/" + name + ".exit").c_str());
}
