/*
 * Helpers for tests that run the tool, in the manner of the files' own comments below. TempDir
 * makes a fresh directory under the system temporary path and removes it on destruction. RunZolk
 * starts the tool in a given directory with standard input from the null device. It gathers
 * standard output through a pipe and standard error from a file in its own TempDir. The POSIX
 * overload forks and execs directly so that it can set resource limits, a 60-second alarm and an
 * optional delayed kill. RunInspect runs the inspection tool through std::system, and MakeScript
 * assembles a complete script in a fixed section order.
 */
#include "support/test_util.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace zolk::test {

// The generator is seeded once and shared by every TempDir. Up to 100 random names are tried
// before the constructor throws.
TempDir::TempDir() {
  static std::mt19937_64 random{std::random_device{}()};
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "zolk-test-%016llx",
                  static_cast<unsigned long long>(random()));
    // create_directory is false when the name is taken: try another one.
    if (std::filesystem::create_directory(base / name)) {
      path_ = (base / name).string();
      return;
    }
  }
  throw std::runtime_error("no temporary directory could be created");
}

// The error_code overload keeps the destructor from throwing when removal fails.
TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// A file that cannot be opened gives an empty result, the same as an empty file.
synth::Bytes ReadFile(const std::string& path) {
  synth::Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  std::uint8_t chunk[65536];
  std::size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
    bytes.insert(bytes.end(), chunk, chunk + got);
  std::fclose(file);
  return bytes;
}

bool Exists(const std::string& path) { return std::filesystem::exists(path); }

// ZOLK_TEST_EXE overrides the built-in ZOLK_EXE path only when it is set and not empty.
std::string ZolkUnderTest() {
  const char* program = std::getenv("ZOLK_TEST_EXE");
  return program != nullptr && *program != '\0' ? program : ZOLK_EXE;
}

bool TestingWindowsBuild() {
  const char* target = std::getenv("ZOLK_TEST_TARGET");
  return target != nullptr && std::string(target) == "windows";
}

// exit_code stays -1 on POSIX when the child did not exit normally. On Windows the _pclose result
// is stored as it is.
RunResult RunZolk(const std::string& dir, const std::vector<std::string>& args) {
  RunResult result{-1, ""};
  char chunk[4096];
  std::size_t got;
  // Standard error goes to a file outside the workspace, so that the files
  // a run leaves stay the workspace's own.
  TempDir streams;
  const std::string errors = streams / "err";
#if defined(_WIN32)
  std::string arguments;
  for (const std::string& arg : args) arguments += " \"" + arg + "\"";
  std::string command = "cd /d \"" + dir + "\" && \"" + ZolkUnderTest() + "\"" + arguments +
                        " <NUL 2>\"" + errors + "\"";
  std::FILE* pipe = _popen(command.c_str(), "rb");
  if (pipe == nullptr) throw std::runtime_error("_popen failed");
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  result.exit_code = _pclose(pipe);
#else
  // The tests' arguments hold no quote.
  std::string arguments;
  // Each argument is wrapped in single quotes for the shell.
  for (const std::string& arg : args) arguments += " '" + arg + "'";
  std::string command = "cd '" + dir + "' && '" + ZolkUnderTest() + "'" + arguments +
                        " </dev/null 2>'" + errors + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) throw std::runtime_error("popen failed");
  while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) result.output.append(chunk, got);
  int status = pclose(pipe);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
#endif
  const synth::Bytes error_bytes = ReadFile(errors);
  result.errors.assign(error_bytes.begin(), error_bytes.end());
  return result;
}

#if !defined(_WIN32)
RunResult RunZolk(const std::string& dir, const Faults& faults) {
  TempDir streams;
  const std::string errors = streams / "err";
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    close(pipe_ends[0]);
    int null = open("/dev/null", O_RDONLY);
    int error_file = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Distinct exit codes (99 here, 97 for a limit, 98 for exec) tell which step in the child
    // failed before the tool ran.
    if (null < 0 || error_file < 0 || chdir(dir.c_str()) != 0) _exit(99);
    dup2(null, 0);
    dup2(pipe_ends[1], 1);
    dup2(error_file, 2);
    if (faults.file_size_limit >= 0) {
      // As a shell's `ulimit -f` leaves it: the signal at its default action
      // (ending the process) unless the tool ignores it.
      std::signal(SIGXFSZ, SIG_DFL);
      const auto limit = static_cast<rlim_t>(faults.file_size_limit);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_FSIZE, &rl) != 0) _exit(97);
    }
    if (faults.address_space_limit >= 0) {
      const auto limit = static_cast<rlim_t>(faults.address_space_limit);
      struct rlimit rl = {limit, limit};
      if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(97);
    }
    // The alarm survives exec, so a tool still running after 60 seconds is ended by SIGALRM's
    // default action.
    alarm(60);
    // This overload always runs ZOLK_EXE with no arguments, not ZolkUnderTest.
    execl(ZOLK_EXE, "zolk", static_cast<char*>(nullptr));
    _exit(98);
  }
  close(pipe_ends[1]);
  // The kill is sent after the delay but before any output is read. Reading then drains whatever
  // the tool wrote up to end-of-file.
  if (faults.kill_after_us >= 0) {
    usleep(static_cast<useconds_t>(faults.kill_after_us));
    kill(pid, SIGKILL);
  }
  RunResult result{-1, ""};
  char chunk[4096];
  ssize_t got;
  while ((got = read(pipe_ends[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_ends[0]);
  int status = 0;
  // waitpid is retried on EINTR so that status holds the real exit or the signal that ended the
  // tool.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  const synth::Bytes error_bytes = ReadFile(errors);
  result.errors.assign(error_bytes.begin(), error_bytes.end());
  return result;
}
#endif

namespace {

// `text` as one word for the shell.
std::string ShellQuoted(const std::string& text) {
  // Each quote becomes '\'', which closes the quoted word, adds an escaped quote and reopens it.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string ReadText(const std::string& path) {
  const synth::Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace

InspectResult RunInspect(const std::vector<std::string>& args) {
  TempDir streams;
  std::string command = ShellQuoted(ZOLK_INSPECT_EXE);
  for (const std::string& arg : args) command += " " + ShellQuoted(arg);
  command += " </dev/null >" + ShellQuoted(streams / "out") + " 2>" + ShellQuoted(streams / "err");
  const int status = std::system(command.c_str());
  // Output and error text are read back from the files whatever the status. exit_code is set only
  // when the shell returned a normal exit.
  InspectResult result{-1, ReadText(streams / "out"), ReadText(streams / "err")};
#if defined(_WIN32)
  if (status != -1) result.exit_code = status;
#else
  if (status != -1 && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
#endif
  return result;
}

// Sections appear in a fixed order: GODWALK holding mode, ITEMS, a bare HUESTART line followed by
// hues, TILES, GUMPS, SCRIPTINFO, then EOF. Each piece must end with its own '\n' because "}" or
// the next header is appended directly.
std::string MakeScript(int mode, const std::string& items, const std::string& hues,
                       const std::string& tiles, const std::string& gumps,
                       const std::string& info) {
  return "SECTION GODWALK\n{\n" + std::to_string(mode) + "\n}\n" + "SECTION ITEMS\n{\n" + items +
         "}\n" + "HUESTART\n" + hues + "SECTION TILES\n{\n" + tiles + "}\n" + "SECTION GUMPS\n{\n" +
         gumps + "}\n" + "SECTION SCRIPTINFO\n{\n" + info + "}\n" + "EOF\n";
}

}  // namespace zolk::test
