// The shape of the source tree, read from the sources and build files themselves: a program
// group leans on no other group; a source that only the tests use says so in its name
// (..._test_reference for a second implementation the tests compare with, test_... or
// ..._test_support for their helpers) and goes into test targets only; the benchmarks' README
// names every benchmark program.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const std::vector<std::string> kProgramGroups = {"terrain", "simulation", "utilities"};
const std::vector<std::string> kAllFolders = {"framework", "terrain", "simulation", "utilities",
                                              "tests",     "bench",   "tools"};

struct Source {
  std::string path;  // relative to the top of the tree, with '/'
  std::vector<std::string> includes;
};

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string first_component(const std::string& path) { return path.substr(0, path.find('/')); }

// A test, a file under tests/, or a name that says it serves the tests: "test" as a word of
// the name (test_grids.hpp, pit_removal_test.cpp, clip_test_reference.hpp).
bool serves_tests(const std::string& path) {
  const std::string name = "_" + fs::path(path).filename().string();
  return first_component(path) == "tests" || name.find("_test_") != std::string::npos ||
         name.find("_test.") != std::string::npos;
}

bool in_program_group(const std::string& path) {
  return std::find(kProgramGroups.begin(), kProgramGroups.end(), first_component(path)) != kProgramGroups.end();
}

const std::vector<Source>& all_sources() {
  static const std::vector<Source> sources = [] {
    std::vector<Source> out;
    const fs::path root = HS_SOURCE_DIR;
    for (const std::string& folder : kAllFolders) {
      if (!fs::exists(root / folder)) continue;
      for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".hpp")) continue;
        Source s{entry.path().lexically_relative(root).generic_string(), {}};
        std::istringstream lines(read_text(entry.path()));
        for (std::string line; std::getline(lines, line);) {  // #include "path"
          const std::size_t open = line.find('"');
          if (line.rfind("#include", 0) == 0 && open != std::string::npos)
            s.includes.push_back(line.substr(open + 1, line.find('"', open + 1) - open - 1));
        }
        out.push_back(std::move(s));
      }
    }
    std::sort(out.begin(), out.end(), [](const Source& a, const Source& b) { return a.path < b.path; });
    return out;
  }();
  return sources;
}

std::vector<std::string> includers_of(const std::string& header) {
  std::vector<std::string> out;
  for (const Source& s : all_sources())
    if (std::find(s.includes.begin(), s.includes.end(), header) != s.includes.end()) out.push_back(s.path);
  return out;
}

// The build-file commands that name a source of the folder: for each file name, the names of
// the commands (add_library, hs_add_test, set, ...) whose arguments hold it.
std::map<std::string, std::set<std::string>> commands_naming_sources(const fs::path& folder) {
  std::map<std::string, std::set<std::string>> out;
  std::string text, code;  // the file without its comments
  for (std::istringstream lines(read_text(folder / "CMakeLists.txt")); std::getline(lines, text);)
    code += text.substr(0, text.find('#')) + '\n';
  // A command is a name followed by '(' and its arguments up to the matching ')'.
  auto name_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  for (std::size_t open = code.find('('); open != std::string::npos; open = code.find('(', open + 1)) {
    std::size_t begin = open;
    while (begin > 0 && code[begin - 1] == ' ') --begin;
    const std::size_t name_end = begin;
    while (begin > 0 && name_char(code[begin - 1])) --begin;
    if (begin == name_end) continue;
    std::size_t close = open + 1;
    for (int depth = 1; close < code.size(); ++close) {
      depth += code[close] == '(' ? 1 : code[close] == ')' ? -1 : 0;
      if (depth == 0) break;
    }
    const std::string name = code.substr(begin, name_end - begin);
    std::istringstream args(code.substr(open + 1, close - open - 1));
    for (std::string arg; args >> arg;) out[fs::path(arg).filename().string()].insert(name);
    open = close;
  }
  return out;
}

std::string listed(const std::vector<std::string>& items) {
  std::string s;
  for (const std::string& i : items) s += "\n  " + i;
  return s;
}

// No source of a program group, other than the tests, includes a header of another group:
// what two groups share lives in the framework.
TEST(SourceLayout, ProgramGroupsLeanOnNoOtherGroup) {
  std::vector<std::string> crossings;
  for (const Source& s : all_sources()) {
    if (!in_program_group(s.path) || serves_tests(s.path)) continue;
    for (const std::string& inc : s.includes)
      if (in_program_group(inc) && first_component(inc) != first_component(s.path))
        crossings.push_back(s.path + " includes " + inc);
  }
  EXPECT_TRUE(crossings.empty()) << listed(crossings);
}

// In every folder (the framework's and the programs' shared folders too) a source that goes
// only into test targets, or a header that only tests include, is named as serving the tests.
TEST(SourceLayout, SourcesOnlyTestsUseSaySoInTheirName) {
  std::vector<std::string> unnamed;
  std::map<std::string, std::map<std::string, std::set<std::string>>> commands;  // by folder
  for (const Source& s : all_sources()) {
    if (serves_tests(s.path)) continue;
    if (s.path.ends_with(".cpp")) {
      const fs::path folder = fs::path(HS_SOURCE_DIR) / fs::path(s.path).parent_path();
      auto [it, made] = commands.try_emplace(folder.string());
      if (made) it->second = commands_naming_sources(folder);
      const std::set<std::string>& by = it->second[fs::path(s.path).filename().string()];
      if (by == std::set<std::string>{"hs_add_test"}) unnamed.push_back(s.path + " (compiled only into tests)");
    } else {
      const std::vector<std::string> users = includers_of(s.path);
      if (!users.empty() && std::all_of(users.begin(), users.end(), serves_tests))
        unnamed.push_back(s.path + " (included only by tests)");
    }
  }
  EXPECT_TRUE(unnamed.empty()) << listed(unnamed);
}

// What is named as a test reference is compiled into test targets and included by tests only,
// so that no program carries it.
TEST(SourceLayout, TestReferencesGoIntoTestsOnly) {
  std::vector<std::string> misplaced;
  int references = 0;
  for (const Source& s : all_sources()) {
    if (!s.path.ends_with("_test_reference.cpp") && !s.path.ends_with("_test_reference.hpp")) continue;
    ++references;
    for (const std::string& user : includers_of(s.path))
      if (!serves_tests(user)) misplaced.push_back(s.path + " included by " + user);
    if (s.path.ends_with(".cpp")) {
      const auto commands = commands_naming_sources(fs::path(HS_SOURCE_DIR) / fs::path(s.path).parent_path());
      const auto it = commands.find(fs::path(s.path).filename().string());
      if (it == commands.end() || it->second != std::set<std::string>{"hs_add_test"})
        misplaced.push_back(s.path + " not compiled into tests alone");
    }
  }
  EXPECT_GT(references, 0);
  EXPECT_TRUE(misplaced.empty()) << listed(misplaced);
}

// Every program the benchmark build makes is described in bench/README.md.
TEST(BenchReadme, NamesEveryBenchmarkProgram) {
  const fs::path bench = fs::path(HS_SOURCE_DIR) / "bench";
  const std::string readme = read_text(bench / "README.md");
  std::vector<std::string> programs, missing;
  for (const auto& entry : fs::directory_iterator(bench)) {
    if (entry.path().extension() != ".cmake") continue;
    const std::string text = read_text(entry.path());
    for (std::size_t at = text.find("add_executable("); at != std::string::npos;
         at = text.find("add_executable(", at + 1)) {
      const std::size_t begin = at + std::string("add_executable(").size();
      programs.push_back(text.substr(begin, text.find_first_of(" )\n", begin) - begin));
    }
  }
  for (const std::string& p : programs)
    if (readme.find("`" + p + " ") == std::string::npos && readme.find("`" + p + "`") == std::string::npos)
      missing.push_back(p);
  EXPECT_GE(programs.size(), 10u);
  EXPECT_TRUE(missing.empty()) << listed(missing);
}

}  // namespace
